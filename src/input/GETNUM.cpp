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

constexpr const char *fail_open = "\r getnum: fail to open the input file\n";
constexpr const char *fail_allele = "\r getnum: fail to get the number of alleles\n";
constexpr const char *fail_locus = "\r getnum: fail to get the locus title\n";
constexpr const char *fail_mono = "\r getnum: fail to get the number of monomorphic loci\n";
constexpr const char *fail_population = "\r getnum: fail to get the number of populations\n";
constexpr const char *incomplete = "\r getnum: incomplete data for locus\n";
constexpr const char *smalla = "\r getnum: found #a. Use #A to specify the number of alleles\n";
constexpr const char *smallm =
    "\r getnum: found #m. Use #M to specify the number of monomorphic loci\n";
constexpr const char *smallp = "\r getnum: found #p. Use #P to specify the number of populations\n";
constexpr const char *smalll = "\r getnum: found @l. Use @L to start data for a locus\n";
constexpr const char *noend = "\r getnum: no end of comment\n";
constexpr const char *fail_read = "\r getnum: fail to read the input file\n";
// Counts beyond what the 16-bit counts of the records can hold are refused
// rather than wrapped.
constexpr const char *big_number = "\r getnum: a number above 65535 in a directive\n";
constexpr const char *long_list = "\r getnum: a list of 32767 or more characters\n";
constexpr const char *too_many_loci = "\r getnum: more than 65535 loci\n";

#define MISSING(code) (DIAG_ERROR_HERE(), (code))

int fail(const char *message, int code) {
  diag::error(message);
  return code;
}

// A value getn could not read: the two limits have their own messages and
// codes, every other failure is the directive's own.
int value_failure(int result, const char *message, int code) {
  if (result == reading::number_too_big) return fail(big_number, 17);
  if (result == reading::list_too_long) return fail(long_list, 18);
  return fail(message, code);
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
      if (code != 0) {
        if (input_trace != nullptr) input_trace->failed_at = std::max(0L, std::ftell(file) - 1);
        return code;
      }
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
      case 'a': diag::warning(smalla); return 0;
      case 'm': diag::warning(smallm); return 0;
      case 'p': diag::warning(smallp); return 0;
      default: return 0;  // examined again as text, so "##P" is a "#P"
    }
  }

  int alleles() {
    if (!locus_open) return fail(fail_locus, 13);
    Count number_alleles = 0;
    const int result = getn(file, &number_alleles);
    if (result < 0) return value_failure(result, fail_allele, 12);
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
    if (result < 0) return value_failure(result, fail_mono, 14);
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
    if (result < 0) return value_failure(result, fail_population, 15);
    *size_population_names = static_cast<Count>(result);
    c = reading::next(file);
    return 0;
  }

  int comment() {
    c = reading::pass_comment(file, noend);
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
      if (locus_open) return fail(incomplete, 16);
      if (*number_registered_loci == reading::largest_count) return fail(too_many_loci, 19);
      locus_open = true;
      ++*number_registered_loci;
      do c = reading::next(file);
      while (c != '\n' && c != EOF);
    } else if (c == 'l') {
      diag::warning(smalll);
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
  if (scan.locus_open) diag::warning(incomplete);
  const unsigned loci = unsigned{*number_registered_loci} + scan.monomorphic;
  if (loci > reading::largest_count) return fail(too_many_loci, 19);
  *number_loci = static_cast<Count>(loci);
  return 0;
}
