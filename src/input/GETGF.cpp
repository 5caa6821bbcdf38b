// GETGF: the frequency block of one locus. getgf reads its numbers into the
// work array, population by population (the allele frequencies, then the
// sample size); estss checks them and condenses them into the sums of the
// locus record, from which every statistic is computed, so that neither the
// statistics nor the bootstrap ever revisit the frequencies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "diag.h"
#include "input.h"
#include "pairwise.h"
#include "reading.h"

namespace {

[[maybe_unused]] constexpr char MODULE[] = "GETGF";

constexpr diag::Message incomplete{diag::Code::block_incomplete,
                                   "\r getgf: incomplete data for a locus\n"};
constexpr diag::Message noend{diag::Code::block_comment_unended, "\r getgf: no end of comment\n"};
constexpr diag::Message fail_population{diag::Code::block_names_unreadable,
                                        "\r getgf: fail to get the names of populations\n"};
constexpr diag::Message long_number{diag::Code::number_too_long,
                                    "\r getgf: a number of more than 131 characters\n"};

constexpr diag::Message neg_gf{diag::Code::negative_frequency,
                               "\r estss: negative allele frequency at %u population\n"};
constexpr diag::Message under_gf{
    diag::Code::frequencies_below_one,
    "\r estss: sum of allele frequencies below lower bound at %u population\n"};
constexpr diag::Message over_gf{
    diag::Code::frequencies_above_one,
    "\r estss: sum of allele frequencies above upper bound at %u population\n"};
constexpr diag::Message neg_size{diag::Code::negative_sample_size,
                                 "\r estss: negative sample size at %u population\n"};
// The unbiased estimate divides by n - 1 and needs at least two genes.
constexpr diag::Message small_size{diag::Code::sample_size_below_two,
                                   "\r estss: sample size below 2 at %u population\n"};

// The frequencies of a population may miss 1 by rounding in the data file;
// both bounds are inclusive.
constexpr size_r limitl = 0.9989;
constexpr size_r limith = 1.0011;

// A number token: 131 characters and the NUL.
constexpr std::size_t token_room = 132;
// Not a character: a number token that would pass its room.
constexpr int too_long = -2;

// A failure of the block where the reader stands: at the character it read
// last.
int fail(std::FILE *file, const diag::Message &message, int code) {
  reading::report_here(MODULE, file, diag::Form::error, message);
  return code;
}

// The powers of ten that are exact doubles.
constexpr size_r exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t exact_integers = std::uint64_t{1} << 53;

// The numbers of one block as they are read: a number is finished only by
// the character after it.
//
// A number's value is the one atof gives its token of digits and points.
// Frequencies written to 15 digits or fewer have digits that form an
// integer below 2^53 and at most 22 decimals: both are exact doubles, and
// their one correctly rounded quotient is the correctly rounded value of the
// decimal, as atof's own. The digits are taken as they are read; any other
// token (more digits, a second point) goes to atof.
struct Block {
  size_r *gf;
  std::size_t wanted;  // (alleles + 1) x populations
  std::size_t stored = 0;
  bool collecting = false;
  std::size_t length = 0;
  std::uint64_t digits = 0;
  std::size_t decimals = 0;
  bool point = false;
  bool exact = true;  // digits below 2^53 and at most one point so far
  // The characters as read. Not chars: a store of a char might change
  // anything, the stream's own position included, which would then be
  // loaded again from memory for every character read.
  std::uint16_t token[token_room] = {};

  void start() {
    collecting = true;
    length = 0;
    digits = 0;
    decimals = 0;
    point = false;
    exact = true;
  }

  bool append(int c) {
    if (length == token_room - 1) return false;
    token[length++] = static_cast<std::uint16_t>(c);
    if (c == '.') {
      if (point) exact = false;
      point = true;
      return true;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (digits >= exact_integers) exact = false;
    if (point) ++decimals;
    return true;
  }

  // The run of digits from `c` on, kept in registers while it is read;
  // gives the character after it, or too_long.
  int append_digits(reading::Cursor &input, int c) {
    if (!collecting) start();
    std::size_t count = length;
    std::uint64_t value = digits;
    bool below = exact;
    do {
      if (count == token_room - 1) return too_long;
      token[count++] = static_cast<std::uint16_t>(c);
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value >= exact_integers) below = false;
      c = input.next();
    } while (reading::is_digit(c));
    if (point) decimals += count - length;
    length = count;
    digits = value;
    exact = below;
    return c;
  }

  // '.5' converts as '0.5'; the token keeps the file's own characters, so
  // that the limit of 131 counts only them.
  void start_at_point(int digit) {
    start();
    append('.');
    append(digit);
  }

  size_r value() const {
    if (exact && decimals < std::size(exact_powers_of_ten))
      return static_cast<size_r>(digits) / exact_powers_of_ten[decimals];
    char text[token_room];
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(token[i]);
    text[length] = '\0';
    return std::atof(text);
  }

  // Ends the number being collected; true when the block is then complete.
  bool finish() {
    if (collecting) {
      gf[stored++] = value();
      collecting = false;
    }
    return stored == wanted;
  }
};

// The character after the last number stays for the loading pass.
int complete(reading::Cursor &input, int c) {
  if (c == EOF) return -1;
  std::ungetc(c, input.stream());
  return 0;
}

// A "#P" inside the block names the populations as one outside it does.
int read_names(std::FILE *filein, Otulist *poplist, Count size_population_names) {
  if (size_population_names == 0) {
    Count ignored = 0;
    if (getn(filein, &ignored) < 0) return fail(filein, fail_population, -4);
    rgsnp(poplist);
    return 0;
  }
  if (getnp(filein, poplist, size_population_names) != 0) return fail(filein, fail_population, -4);
  return 0;
}

// estss's message of a population, written as it stands, with the value
// that failed the check.
int report(const diag::Message &message, unsigned population, size_r value, int code) {
  diag::Record record = diag::record_of(MODULE, message.code, diag::Form::plain,
                                        diag::formatted(message.text, population));
  record.population = population;
  record.value = value;
  diag::report(std::move(record));
  return code;
}

// The frequencies of a population (then its sample size) as read, in
// allele order.
int check_population(const size_r *row, Count number_alleles, unsigned population) {
  size_r sum = 0.0;
  for (Count allele = 0; allele < number_alleles; ++allele) {
    if (!(row[allele] >= 0.0)) return report(neg_gf, population, row[allele], 1);
    sum += row[allele];
  }
  if (!(sum >= limitl)) return report(under_gf, population, sum, 2);
  if (!(sum <= limith)) return report(over_gf, population, sum, 3);
  const size_r sample_size = row[number_alleles];
  if (!(sample_size >= 0.0)) return report(neg_size, population, sample_size, 4);
  if (sample_size < 2.0)
    return report(small_size, population, sample_size, reading::sample_size_below_two);
  return 0;
}

// Ht = 1 - sum_j (sum_i x_ij)^2 / P^2 and Hs = 1 - sum_i sum_j x_ij^2 / P.
// Both sums are taken allele by allele, down each column of the work
// array, and the squares of Hs in that same walk: the order fixes the last
// bits that the report prints.
void set_locus_diversities(Locdata *locus, const size_r *gf, std::size_t stride,
                           Count number_populations, Count number_alleles) {
  size_r sum_square_columns = 0.0;
  size_r sum_square_frequencies = 0.0;
  for (Count allele = 0; allele < number_alleles; ++allele) {
    size_r column = 0.0;
    for (Count population = 0; population < number_populations; ++population) {
      const size_r x = gf[stride * population + allele];
      column += x;
      sum_square_frequencies += x * x;
    }
    sum_square_columns += column * column;
  }
  const size_r populations = number_populations;
  locus->diversity = 1.0 - sum_square_columns / (populations * populations);
  locus->mean_diversity = 1.0 - sum_square_frequencies / populations;
}

// Per population: sum_j x^2, sum_j x^3 and the estimate of sum_j p^2
// corrected for a sample of n genes, (n sum_j x^2 - 1) / (n - 1).
void set_population_sums(Locdata *locus, const size_r *gf, std::size_t stride,
                         Count number_populations, Count number_alleles) {
  for (Count population = 0; population < number_populations; ++population) {
    const size_r *row = gf + stride * population;
    size_r sum_square = 0.0;
    size_r sum_cubic = 0.0;
    for (Count allele = 0; allele < number_alleles; ++allele) {
      sum_square += row[allele] * row[allele];
      sum_cubic += row[allele] * row[allele] * row[allele];
    }
    const size_r sample_size = row[number_alleles];
    Popdata &sums = locus->population[population];
    sums.sum_square = sum_square;
    sums.sum_cubic = sum_cubic;
    sums.unbiased_estimate_sum_square = (sample_size * sum_square - 1.0) / (sample_size - 1.0);
  }
}

}  // namespace

namespace {

// getgf, noting in `rows_at` (unless null) where each population's first
// number is.
int read_block(std::FILE *filein, Otulist *poplist, size_r *gf, Count number_populations,
               Count number_alleles, Count size_population_names, std::vector<long> *rows_at) {
  const std::size_t wanted = (std::size_t{number_alleles} + 1) * number_populations;
  if (wanted == 0) return -8;
  Block block{gf, wanted};
  reading::Cursor input(filein);
  int c = input.next();
  const auto note_row = [&] {
    if (rows_at != nullptr && !block.collecting && block.stored % (number_alleles + 1u) == 0)
      rows_at->push_back(std::ftell(input.stream()) - 1);
  };
  for (;;) {
    if (reading::is_digit(c)) {
      note_row();
      c = block.append_digits(input, c);
      if (c == too_long) return fail(input.stream(), long_number, -9);
      continue;
    }
    switch (c) {
      case '.':
        if (block.collecting) {
          // A second '.' is kept too: the conversion stops at it.
          if (!block.append(c)) return fail(input.stream(), long_number, -9);
          c = input.next();
          break;
        }
        c = input.next();
        if (c == EOF) return fail(input.stream(), incomplete, -7);
        if (reading::is_digit(c)) {
          note_row();
          block.start_at_point(c);
          c = input.next();
        }
        break;
      case '/':
        if (block.finish()) return complete(input, c);
        c = input.next();
        if (c == EOF) return fail(input.stream(), incomplete, -2);
        if (c == '*') {
          if (endcom(input.stream()) != 0) {
            reading::report_here(MODULE, input.stream(), diag::Form::warning, noend);
            return fail(input.stream(), incomplete, -2);
          }
          c = input.next();
        }
        break;
      case '#':
        if (block.finish()) return complete(input, c);
        c = input.next();
        if (c == EOF || c == 'A') return fail(input.stream(), incomplete, -3);
        if (c == 'M') {
          Count ignored = 0;
          if (getn(input.stream(), &ignored) < 0) return fail(input.stream(), incomplete, -3);
          c = input.next();
        } else if (c == 'P') {
          if (int code = read_names(input.stream(), poplist, size_population_names)) return code;
          c = input.next();
        }
        break;
      case '@':
        if (block.finish()) return complete(input, c);
        c = input.next();
        if (c == EOF || c == 'L') return fail(input.stream(), incomplete, -5);
        break;
      case EOF:
        if (block.finish()) return complete(input, c);
        return fail(input.stream(), incomplete, -6);
      default:
        // Blanks, letters, signs, commas: separators, so '-0.5' is 0.5 and
        // '1e-3' the two numbers 1 and 3.
        if (block.finish()) return complete(input, c);
        c = input.next();
    }
  }
}

}  // namespace

int getgf(std::FILE *filein, Otulist *poplist, size_r *gf, Count number_populations,
          Count number_alleles, Count size_population_names) {
  return read_block(filein, poplist, gf, number_populations, number_alleles, size_population_names,
                    nullptr);
}

int estss(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles) {
  if (int code = reading::check_frequencies(gf, number_populations, number_alleles)) return code;
  reading::set_locus_sums(locus, gf, number_populations, number_alleles);
  pairwise::set_sums(locus, gf, number_populations, number_alleles);
  return 0;
}

namespace reading {

std::vector<long> row_positions(std::FILE *filein, Otulist *poplist, size_r *gf,
                                Count number_populations, Count number_alleles,
                                Count size_population_names) {
  std::vector<long> rows_at;
  read_block(filein, poplist, gf, number_populations, number_alleles, size_population_names,
             &rows_at);
  return rows_at;
}

int check_frequencies(const size_r *gf, Count number_populations, Count number_alleles) {
  const std::size_t stride = std::size_t{number_alleles} + 1;
  for (Count population = 0; population < number_populations; ++population)
    if (int code = check_population(gf + stride * population, number_alleles, population + 1u))
      return code;
  return 0;
}

void set_locus_sums(Locdata *locus, const size_r *gf, Count number_populations,
                    Count number_alleles) {
  const std::size_t stride = std::size_t{number_alleles} + 1;
  locus->size = number_populations;
  set_locus_diversities(locus, gf, stride, number_populations, number_alleles);
  set_population_sums(locus, gf, stride, number_populations, number_alleles);
}

}  // namespace reading
