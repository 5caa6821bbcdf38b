// PREPGN: the loading pass, the second pass over the data file. It stores
// the population names and condenses every locus block, through getgf and
// estss, into the sums of its locus record; after it the frequencies are
// gone. The pairwise sums, nearly all the work, go to helper threads on the
// other usable CPUs while the pass reads on; the checks and their messages
// stay here, in file order. Beside it live the two readers of the
// population names.
#include <algorithm>
#include <cstdio>

#include "diag.h"
#include "input.h"
#include "memory.h"
#include "pairwise.h"
#include "pool.h"
#include "reading.h"

namespace {

constexpr char MODULE[] = "PREPGN";

constexpr diag::Message no_population{diag::Code::no_population,
                                      "\r prepgn: no population available\n"};
constexpr diag::Message no_locus{diag::Code::no_registered_locus,
                                 "\r prepgn: no registered locus available\n"};
constexpr diag::Message fail_open{diag::Code::open_failed,
                                  "\r prepgn: fail to open the input file\n"};
constexpr diag::Message fail_est{diag::Code::summary_failed,
                                 "\r prepgn: fail to estimate summary statistics\n"};
constexpr diag::Message fail_gf{diag::Code::frequencies_unreadable,
                                "\r prepgn: fail to get allele frequency data\n"};
constexpr diag::Message fail_max{diag::Code::alleles_above_scan,
                                 "\r prepgn: the number of alleles is more than maximum limit\n"};
constexpr diag::Message fail_allele{diag::Code::allele_count_unreadable,
                                    "\r prepgn: fail to get the number of alleles\n"};
constexpr diag::Message fail_locus{diag::Code::locus_title_missing,
                                   "\r prepgn: fail to get the locus title\n"};
constexpr diag::Message fail_population{diag::Code::names_unreadable,
                                        "\r prepgn: fail to get the names of populations\n"};
constexpr diag::Message incomplete{diag::Code::locus_incomplete,
                                   "\r prepgn: incomplete data for a locus\n"};
constexpr diag::Message noend{diag::Code::comment_unended, "\r prepgn: no end of comment\n"};
constexpr diag::Message fail_read{diag::Code::read_failed,
                                  "\r prepgn: fail to read the input file\n"};
// A file that changed since the scan must not be written past the records
// or the name block that were allocated for the scan's counts.
constexpr diag::Message more_loci{diag::Code::more_loci_than_scanned,
                                  "\r prepgn: more locus blocks than the scan counted\n"};
constexpr diag::Message no_names{diag::Code::populations_unnamed,
                                 "\r prepgn: the populations were given no names\n"};
constexpr diag::Message small_sample_locus{
    diag::Code::small_sample_locus, "\r prepgn: sample size below 2 at registered locus %u\n"};

#define MISSING(code) (DIAG_ERROR_HERE(), (code))

int fail(const diag::Message &message, int code) {
  DIAG_ERROR(message);
  return code;
}

int check_locus(const Locdata *locus, Count number_populations, std::size_t number_comparisons) {
  // An empty array (one population has no pairs) is null and not missing.
  DIAG_ASSERT(locus->size == number_populations);
  if (locus->sum_product == nullptr) return MISSING(3);
  DIAG_ASSERT((locus->sum_product->size) == number_comparisons);
  if (number_comparisons > 0 && locus->sum_product->data == nullptr) return MISSING(4);
  if (locus->sum_square_root_product == nullptr) return MISSING(5);
  DIAG_ASSERT((locus->sum_square_root_product->size) == number_comparisons);
  if (number_comparisons > 0 && locus->sum_square_root_product->data == nullptr) return MISSING(6);
  if (number_populations > 0 && locus->population == nullptr) return MISSING(7);
  return 0;
}

int check_records(const Loclist *loci, const Otulist *poplist, Count number_populations,
                  Count number_registered_loci) {
  const std::size_t number_comparisons =
      (std::size_t{number_populations} * number_populations - number_populations) / 2;
  if (loci == nullptr) return MISSING(1);
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (number_registered_loci > 0 && loci->locus == nullptr) return MISSING(2);
  for (Count record = 0; record < number_registered_loci; ++record)
    if (int code = check_locus(&loci->locus[record], number_populations, number_comparisons))
      return code;
  if (poplist == nullptr) return MISSING(8);
  DIAG_ASSERT(poplist->size == number_populations);
  if (number_populations > 0 && poplist->name == nullptr) return MISSING(9);
  if (number_populations > 0 && poplist->name[0] == nullptr) return MISSING(10);
  return 0;
}

struct InputFile {
  std::FILE *file;
  explicit InputFile(const char *name) : file(reading::open_data_file(name)) {}
  ~InputFile() {
    if (file != nullptr) std::fclose(file);
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
};

// The second pass. The m-th locus block fills record m.
struct Pass {
  std::FILE *file;
  Loclist *loci;
  Otulist *poplist;
  size_r *gf;
  pairwise::Summing *summing;
  Count max_alleles;
  Count number_populations;
  Count number_registered_loci;
  Count size_population_names;
  bool reading_locus = false;  // an "@L" whose "#A" has not come yet
  bool end_file = false;
  Count count = 0;  // loci loaded so far
  int c = 0;

  // Each construct returns 0 to go on (with `c` the character to examine
  // next, or `end_file` set) or the code of the failure.
  int run() {
    c = reading::next(file);
    while (!end_file) {
      int code = 0;
      switch (c) {
        case EOF: end_file = true; break;
        case '#': code = (end_leftover(), directive()); break;
        case '/': code = comment(); break;
        case '@': code = (end_leftover(), locus_mark()); break;
        default: note_leftover(); c = reading::next(file);
      }
      if (code != 0) return code;
    }
    end_leftover();
    return 0;
  }

  // The locus being read, from 1: the last whose "@L" the pass has passed.
  unsigned locus_number() const { return count + (reading_locus ? 1u : 0u); }
  long position() const { return reading::position(file); }

  // A record of the pass, where it stands in the file and at its locus.
  diag::Record at_locus(diag::Code code, diag::Form form, std::string text) const {
    diag::Record record = note(code, form, std::move(text));
    record.position = position();
    return record;
  }

  // A note of every locus, at its locus only: asking the stream where it
  // stands costs a call into the system.
  diag::Record note(diag::Code code, diag::Form form, std::string text) const {
    diag::Record record = diag::record_of(MODULE, code, form, std::move(text));
    record.locus = locus_number();
    return record;
  }

  int fail_here(const diag::Message &message, int code) {
    diag::report(at_locus(message.code, diag::Form::error, message.text));
    return code;
  }

  // Numbers between a locus block and the next directive, which the pass
  // passes over as text: told as a note.
  bool after_block = false;
  bool in_number = false;
  long leftover_at = -1;
  unsigned leftover_numbers = 0;

  void note_leftover() {
    if (!after_block) return;
    if (!reading::is_digit(c)) {
      in_number = in_number && c == '.';
      return;
    }
    if (!in_number && leftover_numbers++ == 0) leftover_at = std::ftell(file) - 1;
    in_number = true;
  }

  void end_leftover() {
    if (leftover_numbers > 0) {
      diag::Record record =
          diag::record_of(MODULE, diag::Code::numbers_left_over, diag::Form::silent, {});
      record.locus = count;
      record.value = leftover_numbers;
      record.position = leftover_at;
      diag::report(std::move(record));
    }
    leftover_at = -1;
    leftover_numbers = 0;
    after_block = in_number = false;
  }

  // "#M" counts only in the scan: here it is ordinary text.
  int directive() {
    c = reading::next(file);
    switch (c) {
      case EOF: end_file = true; return 0;
      case 'A': return locus_block();
      case 'P': return names();
      default: return 0;
    }
  }

  int locus_block() {
    if (!reading_locus) return fail_here(fail_locus, 27);
    Count number_alleles = 0;
    if (getn(file, &number_alleles) < 0) return fail_here(fail_allele, 26);
    if (number_alleles > max_alleles) return fail_here(fail_max, 25);
    diag::Record alleles = note(diag::Code::locus_alleles, diag::Form::silent, {});
    alleles.value = number_alleles;
    diag::report(std::move(alleles));
    const long block_at = std::ftell(file);
    int read;
    {
      // getgf's records at the locus it reads.
      Filling filling(locus_number());
      read = getgf(file, poplist, gf, number_populations, number_alleles, size_population_names);
    }
    if (read < -1) return fail_here(fail_gf, 24);
    const int estimated = estimate(&loci->locus[count], number_alleles, block_at);
    if (estimated == reading::sample_size_below_two) name_locus(small_sample_locus, count + 1u);
    if (estimated != 0) return fail_here(fail_est, 23);
    reading_locus = false;
    ++count;
    after_block = true;
    if (read == -1)
      end_file = true;
    else
      c = reading::next(file);
    return 0;
  }

  // The records of a stage the pass calls, with the locus where they lack
  // one, handed on to the sink of the pass.
  class Filling : public diag::Sink {
   public:
    explicit Filling(unsigned locus) : to_(diag::sink()), locus_(locus), reporting_(*this) {}
    void report(diag::Record record) override {
      if (record.locus == 0) record.locus = locus_;
      to_.report(std::move(record));
    }

   private:
    diag::Sink &to_;
    unsigned locus_;
    diag::Reporting reporting_;
  };

  // estss, with the pairwise sums handed to the helpers: only the checks
  // print, here and in file order. A population that fails them is placed
  // at its first number in the file: the block read again from its start.
  int estimate(Locdata *locus, Count number_alleles, long block_at) {
    diag::Collect checks;
    int code;
    {
      const diag::Reporting reporting(checks);
      code = reading::check_frequencies(gf, number_populations, number_alleles);
    }
    if (code != 0) place_rows(checks.records, number_alleles, block_at);
    for (diag::Record &record : checks.records) {
      if (record.locus == 0) record.locus = locus_number();
      diag::report(std::move(record));
    }
    if (code != 0) return code;
    reading::set_locus_sums(locus, gf, number_populations, number_alleles);
    summing->sum(locus, gf, number_alleles);
    return 0;
  }

  void place_rows(std::vector<diag::Record> &records, Count number_alleles, long block_at) {
    const long failed_at = position();
    std::vector<long> rows_at;
    if (block_at >= 0 && std::fseek(file, block_at, SEEK_SET) == 0) {
      diag::Collect again;  // what the block said the first time
      const diag::Reporting reporting(again);
      rows_at = reading::row_positions(file, poplist, gf, number_populations, number_alleles,
                                       size_population_names);
    }
    for (diag::Record &record : records) {
      const unsigned population = record.population;
      record.position =
          population > 0 && population <= rows_at.size() ? rows_at[population - 1] : failed_at;
    }
  }

  // With a number of populations only, the number after "#P" is passed
  // over as text.
  int names() {
    diag::report(at_locus(diag::Code::population_names, diag::Form::silent, {}));
    if (size_population_names == 0) {
      rgsnp(poplist);
    } else {
      if (getnp(file, poplist, size_population_names) != 0) return fail_here(fail_population, 28);
    }
    c = reading::next(file);
    return 0;
  }

  int comment() {
    c = reading::pass_comment(MODULE, file, noend);
    end_file = c == EOF;
    return 0;
  }

  int locus_mark() {
    c = reading::next(file);
    if (c == EOF) {
      end_file = true;
    } else if (c == 'L') {
      if (reading_locus) return fail_here(incomplete, 29);
      if (count == number_registered_loci) return fail_here(more_loci, 31);
      reading_locus = true;
      show_title();
    }
    return 0;
  }

  // The progress line: the title as written, up to its line feed, which is
  // then examined again; a note of the locus with its title after "@L".
  void show_title() {
    diag::Record record =
        note(diag::Code::locus_read, diag::Form::progress, "\r prepgn: reading @");
    record.locus = count + 1u;
    record.text += static_cast<char>(c);
    for (c = reading::next(file); c != '\n' && c != EOF; c = reading::next(file)) {
      record.name += static_cast<char>(c);
      record.text += static_cast<char>(c);
    }
    record.text += '\n';
    diag::report(std::move(record));
  }

  void name_locus(const diag::Message &message, unsigned locus) const {
    diag::Record record =
        at_locus(message.code, diag::Form::error, diag::formatted(message.text, locus));
    record.locus = locus;
    diag::report(std::move(record));
  }
};

// The decimal digits of `number`, most significant first, and a NUL; gives
// the position after the NUL.
char *write_number(char *position, unsigned number) {
  unsigned number_degit = 1;
  unsigned power = 1;  // 10^(number_degit - 1)
  while (number / power >= 10) {
    power *= 10;
    ++number_degit;
  }
  for (; power > 0; power /= 10) *position++ = static_cast<char>('0' + number / power % 10);
  *position++ = '\0';
  return position;
}

}  // namespace

int prepgn(const char *infile, Loclist *loci, Otulist *poplist, Count max_alleles,
           Count number_populations, Count number_registered_loci, Count size_population_names) {
  if (int code = check_records(loci, poplist, number_populations, number_registered_loci))
    return code;
  if (number_populations == 0) {
    DIAG_WARNING(no_population);
    return 0;
  }
  if (number_registered_loci == 0) DIAG_WARNING(no_locus);

  InputFile input(infile);
  if (input.file == nullptr) return fail(fail_open, 21);
  // The frequencies of one locus at a time, room for the largest locus.
  mem::Block<size_r> gf;
  if (!gf.allocate((std::size_t{max_alleles} + 1) * number_populations)) {
    DIAG_MEMORY();
    return 22;
  }

  // The reading thread is one of the CPUs; the helpers are the others, and
  // no more of them than the loci that can be summed while one is read.
  const unsigned helpers =
      std::min(pool::usable_cpus() - 1, std::max(1u, unsigned{number_registered_loci}) - 1);
  pairwise::Summing summing(number_populations, max_alleles, helpers);

  Pass pass{input.file,
            loci,
            poplist,
            gf.get(),
            &summing,
            max_alleles,
            number_populations,
            number_registered_loci,
            size_population_names};
  const int code = pass.run();
  // Every record is complete before the pass returns, whatever it returns.
  summing.wait();
  // A read error ends the stream as its end would.
  if (std::ferror(input.file)) return fail(fail_read, 34);
  if (code != 0) return code;
  if (pass.reading_locus) DIAG_WARNING(incomplete);
  if (pass.count != number_registered_loci) return fail(incomplete, 30);
  // Only a file changed since the scan can lack its "#P"; unnamed
  // populations would leave null names for the report and the trees.
  if (poplist->name[number_populations - 1] == nullptr) return fail(no_names, 33);
  return 0;
}

int getnp(std::FILE *filein, Otulist *poplist, Count size_population_names) {
  if (int skipped = reading::skip_to_equals(filein)) return skipped;
  int c = EOF;
  switch (reading::pass_gap(filein, c)) {
    case reading::Gap::stray_slash: return -6;
    case reading::Gap::unended_comment: return -7;
    case reading::Gap::passed: break;
  }
  if (c == EOF) return -7;
  if (c != '(') return -8;

  // Every name is stored as written, spaces and tabs kept, line breaks
  // dropped, each ended by a NUL. A list with more or longer names than the
  // scan counted (the file changed since) is read to its end but stored no
  // further than the block and the last name slot: another list, -5.
  const Count slots = poplist->size;
  char *block = slots > 0 ? poplist->name[0] : nullptr;
  const std::size_t capacity = block != nullptr ? size_population_names : 0;
  std::size_t used = 0;
  Count names = 1;
  bool overflow = false;
  for (;;) {
    c = reading::next(filein);
    if (c == EOF) return -4;
    if (reading::is_line_break(c)) continue;
    if (used == capacity) overflow = true;
    if (c == ')') {
      if (overflow) return -5;
      block[used] = '\0';
      return names == slots && used + 1 == size_population_names ? 0 : -5;
    }
    if (overflow) continue;
    if (c != ',') {
      block[used++] = static_cast<char>(c);
      continue;
    }
    if (names == slots) {
      overflow = true;
      continue;
    }
    block[used++] = '\0';
    poplist->name[names++] = block + used;
  }
}

int rgsnp(Otulist *poplist) {
  if (poplist->size == 0) return 0;
  char *position = poplist->name[0];
  for (unsigned population = 1; population <= poplist->size; ++population) {
    poplist->name[population - 1] = position;
    position = write_number(position, population);
  }
  return 0;
}
