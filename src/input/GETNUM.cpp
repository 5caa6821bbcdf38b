// GETNUM: the parameter scan, the first pass over the data file. It counts
// what the data store must hold (populations, loci, registered loci, the
// largest number of alleles and the size of the population-name list).
#include <algorithm>
#include <cstdio>

#include "diag.h"
#include "input.h"
#include "lexis.h"
#include "reading.h"

namespace {

constexpr char MODULE[] = "GETNUM";

constexpr diag::Message fail_open{diag::Code::open_failed,
                                  "\r getnum: fail to open the input file\n"};
constexpr diag::Message fail_allele{diag::Code::allele_count_unreadable,
                                    "\r getnum: fail to get the number of alleles\n"};
constexpr diag::Message fail_locus{diag::Code::locus_title_missing,
                                   "\r getnum: fail to get the locus title\n"};
constexpr diag::Message fail_mono{diag::Code::monomorphic_count_unreadable,
                                  "\r getnum: fail to get the number of monomorphic loci\n"};
constexpr diag::Message fail_population{diag::Code::population_count_unreadable,
                                        "\r getnum: fail to get the number of populations\n"};
constexpr diag::Message incomplete{diag::Code::locus_without_alleles,
                                   "\r getnum: incomplete data for locus\n"};
constexpr diag::Message smalla{diag::Code::lowercase_directive,
                               "\r getnum: found #a. Use #A to specify the number of alleles\n"};
constexpr diag::Message smallm{
    diag::Code::lowercase_directive,
    "\r getnum: found #m. Use #M to specify the number of monomorphic loci\n"};
constexpr diag::Message smallp{
    diag::Code::lowercase_directive,
    "\r getnum: found #p. Use #P to specify the number of populations\n"};
constexpr diag::Message smalll{diag::Code::lowercase_directive,
                               "\r getnum: found @l. Use @L to start data for a locus\n"};
constexpr diag::Message noend{diag::Code::comment_unended, "\r getnum: no end of comment\n"};
constexpr diag::Message fail_read{diag::Code::read_failed,
                                  "\r getnum: fail to read the input file\n"};
// Counts beyond what the 16-bit counts of the records can hold are refused
// rather than wrapped.
constexpr diag::Message big_number{diag::Code::number_too_large,
                                   "\r getnum: a number above 65535 in a directive\n"};
constexpr diag::Message long_list{diag::Code::list_too_long,
                                  "\r getnum: a list of 32767 or more characters\n"};
constexpr diag::Message too_many_loci{diag::Code::too_many_loci,
                                      "\r getnum: more than 65535 loci\n"};

#define MISSING(code) (DIAG_ERROR_HERE(), (code))

int fail(const diag::Message &message, int code) {
  DIAG_ERROR(message);
  return code;
}

// A failure of the scan where it stands in the file: at the character it
// read last.
int fail(std::FILE *file, const diag::Message &message, int code) {
  reading::report_here(MODULE, file, diag::Form::error, message);
  return code;
}

// A value getn could not read: the two limits have their own messages and
// codes, every other failure is the directive's own.
int value_failure(std::FILE *file, int result, const diag::Message &message, int code) {
  if (result == reading::number_too_big) return fail(file, big_number, 17);
  if (result == reading::list_too_long) return fail(file, long_list, 18);
  return fail(file, message, code);
}

// One pass over the file; the outputs are counted in place.
struct Scan {
  std::FILE *file;
  Count *max_alleles;
  Count *number_populations;
  Count *number_registered_loci;
  Count *size_population_names;
  Count monomorphic = 0;
  bool locus_open = false;  // an "@L" whose "#A" has not come yet
  bool done = false;
  int c = 0;

  // Each construct returns 0 to go on (with `c` the character to examine
  // next, or `done` set) or the code of the failure.
  int run() {
    c = reading::next(file);
    while (!done) {
      int code = 0;
      switch (c) {
        case EOF: done = true; break;
        case '#': code = directive(); break;
        case '/': code = comment(); break;
        case '@': code = locus_mark(); break;
        default: c = reading::next(file);
      }
      if (code != 0) return code;
    }
    return 0;
  }

  int directive() {
    c = reading::next(file);
    switch (c) {
      case EOF: done = true; return 0;
      case 'A': return alleles();
      case 'M': return monomorphic_loci();
      case 'P': return populations();
      case 'a': DIAG_WARNING(smalla); return 0;
      case 'm': DIAG_WARNING(smallm); return 0;
      case 'p': DIAG_WARNING(smallp); return 0;
      default: return 0;  // examined again as text, so "##P" is a "#P"
    }
  }

  int alleles() {
    if (!locus_open) return fail(file, fail_locus, 13);
    Count number_alleles = 0;
    const int result = getn(file, &number_alleles);
    if (result < 0) return value_failure(file, result, fail_allele, 12);
    if (number_alleles > *max_alleles) *max_alleles = number_alleles;
    locus_open = false;
    c = reading::next(file);
    return 0;
  }

  int monomorphic_loci() {
    const int result = getn(file, &monomorphic);
    if (result == -1) {
      done = true;
      return 0;
    }
    if (result < 0) return value_failure(file, result, fail_mono, 14);
    c = reading::next(file);
    return 0;
  }

  int populations() {
    const int result = getn(file, number_populations);
    if (result == -1) {
      *size_population_names = 0;
      done = true;
      return 0;
    }
    if (result < 0) return value_failure(file, result, fail_population, 15);
    *size_population_names = static_cast<Count>(result);
    c = reading::next(file);
    return 0;
  }

  int comment() {
    c = reading::pass_comment(MODULE, file, noend);
    done = c == EOF;
    return 0;
  }

  // The title of a locus runs to the end of its line; nothing in it is a
  // directive or a comment.
  int locus_mark() {
    c = reading::next(file);
    if (c == EOF) {
      done = true;
    } else if (c == 'L') {
      if (locus_open) return fail(file, incomplete, 16);
      if (*number_registered_loci == reading::largest_count) return fail(file, too_many_loci, 19);
      locus_open = true;
      ++*number_registered_loci;
      do c = reading::next(file);
      while (c != '\n' && c != EOF);
    } else if (c == 'l') {
      DIAG_WARNING(smalll);
    }
    return 0;
  }
};

struct OpenFile {
  std::FILE *file;
  explicit OpenFile(const char *name) : file(reading::open_data_file(name)) {}
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
};

}  // namespace

int getnum(const char *infile, Count *max_alleles, Count *number_loci, Count *number_populations,
           Count *number_registered_loci, Count *size_population_names) {
  if (max_alleles == nullptr) return MISSING(1);
  if (number_loci == nullptr) return MISSING(2);
  if (number_populations == nullptr) return MISSING(3);
  if (number_registered_loci == nullptr) return MISSING(4);
  if (size_population_names == nullptr) return MISSING(5);

  OpenFile input(infile);
  if (input.file == nullptr) return fail(fail_open, 11);
  *max_alleles = *number_loci = *number_populations = 0;
  *number_registered_loci = *size_population_names = 0;

  Scan scan{input.file, max_alleles, number_populations, number_registered_loci,
            size_population_names};
  const int code = scan.run();
  // A read error also ends the stream as its end would: the counts would be
  // those of a shorter file.
  if (std::ferror(input.file)) return fail(fail_read, 20);
  if (code != 0) return code;

  // The locus stays counted: the loading pass will fail on it.
  if (scan.locus_open) DIAG_WARNING(incomplete);
  const unsigned loci = unsigned{*number_registered_loci} + scan.monomorphic;
  if (loci > reading::largest_count) return fail(too_many_loci, 19);
  *number_loci = static_cast<Count>(loci);
  return 0;
}
