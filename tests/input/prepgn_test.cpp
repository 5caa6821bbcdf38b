/*
 * Checks the loading pass of the input stage, which reads a data file a second time into records
 * sized by an earlier scan. Load runs that chain: getnum counts, the records are allocated from
 * the counts, and prepgn fills them while its return code, progress output and messages are kept
 * for the tests. Results are compared bit for bit with sums worked out here, so the order of
 * additions is part of what is tested. The failure tests hand prepgn another file than the scanned
 * one, take pointers away or alter sizes, and expect a distinct code or exit. The last two groups
 * call getnp and rgsnp directly on small hand-built blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "diag.h"
#include "input.h"
#include "memory.h"
#include "support.h"

namespace {

// Three populations make 3 * 2 / 2 = 3 pairs per locus, the pair size that the death test at the
// end relies on.
const std::string example = PELMOR_FIXTURES "/three_populations_two_loci.dat";

std::string prepgn_error(const std::string &message) { return error_of("\r prepgn: " + message); }

// A file scanned by getnum, its records allocated by prepmm, then loaded
// by prepgn from `loaded` (the scanned file unless a test changes it
// between the passes).
struct Load {
  // Filled by getnum and then handed on unchanged, both to the allocation and to prepgn, which
  // checks the records against them.
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  RunRecords run;
  // A start value that no test expects, so it cannot pass for a result of prepgn.
  int code = -100;
  std::string output;
  std::string messages;

  // Uses EXPECT and not ASSERT, because a fatal assertion returns from its function and gtest does
  // not allow that in a constructor. After a failed scan or allocation the constructor therefore
  // goes on, and the test reports what follows as well.
  explicit Load(const std::string &scanned, const char *loaded = nullptr) {
    {
      // Lives in a block of its own, so that what the scan writes ends with it and `messages`
      // holds the text of prepgn alone.
      Messages scan_messages;
      EXPECT_EQ(getnum(scanned.c_str(), &alleles, &loci, &populations, &registered, &names), 0);
    }
    EXPECT_EQ(run.allocate(loci, populations, registered, names), 0);
    Messages load_messages;
    // gtest allows one capture of the standard output at a time, so each start needs its
    // GetCapturedStdout, here right after the call.
    testing::internal::CaptureStdout();
    code = prepgn(loaded != nullptr ? loaded : scanned.c_str(), &run.loci, &run.poplist, alleles,
                  populations, registered, names);
    output = testing::internal::GetCapturedStdout();
    messages = load_messages.text();
  }

  std::vector<std::string> population_names() const {
    std::vector<std::string> stored;
    // Building a std::string from a null pointer is undefined, so a slot without a name is shown
    // as "(null)" and the comparison fails readably.
    for (Count i = 0; i < run.poplist.size; ++i)
      stored.emplace_back(run.poplist.name[i] == nullptr ? "(null)" : run.poplist.name[i]);
    return stored;
  }
  const Locdata &locus(int record) const { return run.loci.locus[record]; }
};

// The sums of one population and one pair, taken in allele order as the
// definitions read.
double sum_square(const std::vector<double> &x) {
  // Floating-point addition is not associative. The results are compared with EXPECT_EQ, so adding
  // the same terms in another order could differ in the last bit and fail.
  double sum = 0;
  for (double value : x) sum += value * value;
  return sum;
}
double sum_cubic(const std::vector<double> &x) {
  double sum = 0;
  // Groups as (value * value) * value, the same as the products written out in the two-population
  // test; another grouping may round differently.
  for (double value : x) sum += value * value * value;
  return sum;
}
double sum_product(const std::vector<double> &x, const std::vector<double> &y) {
  double sum = 0;
  // Runs over the size of x, so y must hold at least as many alleles.
  for (std::size_t j = 0; j < x.size(); ++j) sum += x[j] * y[j];
  return sum;
}
double sum_root(const std::vector<double> &x, const std::vector<double> &y) {
  double sum = 0;
  // Takes the root of the product, not the product of two roots, which can round to another last
  // bit.
  for (std::size_t j = 0; j < x.size(); ++j) sum += std::sqrt(x[j] * y[j]);
  return sum;
}

// Each row holds the allele frequencies of one population, and `sizes` its sample size at the same
// index, so both need one entry per population.
void expect_sums(const Locdata &locus, const std::vector<std::vector<double>> &rows,
                 const std::vector<double> &sizes) {
  const std::size_t populations = rows.size();
  for (std::size_t i = 0; i < populations; ++i) {
    const Popdata &sums = locus.population[i];
    EXPECT_EQ(sums.sum_square, sum_square(rows[i])) << "population " << i;
    EXPECT_EQ(sums.sum_cubic, sum_cubic(rows[i])) << "population " << i;
    // For frequencies 0.60 and 0.40 and a sample of 100 the square sum is 0.52, and this gives (52
    // - 1) / 99, about 0.515. A size of 1 would divide by zero; the loader refuses sizes below 2
    // with code 23.
    EXPECT_EQ(sums.unbiased_estimate_sum_square,
              (sizes[i] * sum_square(rows[i]) - 1) / (sizes[i] - 1))
        << "population " << i;
  }
  // Position in the pairwise arrays, which go row by row: with three populations (0,1) is 0, (0,2)
  // is 1 and (1,2) is 2. It must advance together with b, across all rows.
  std::size_t pair = 0;
  for (std::size_t a = 0; a < populations; ++a)
    for (std::size_t b = a + 1; b < populations; ++b, ++pair) {
      EXPECT_EQ(pairwise_of(*locus.sum_product)[pair], sum_product(rows[a], rows[b]))
          << a << "," << b;
      EXPECT_EQ(pairwise_of(*locus.sum_square_root_product)[pair], sum_root(rows[a], rows[b]))
          << a << "," << b;
    }
}

TEST(Prepgn, ExampleFileLoadsItsNamesAndExactSums) {
  const Load load(example);
  ASSERT_EQ(load.code, 0);
  EXPECT_EQ(load.messages, "");
  // Each locus is announced once, in file order, with its title line as it stands in the file, the
  // "@L" included.
  EXPECT_EQ(load.output, "\r prepgn: reading @L ADA\n\r prepgn: reading @L PGM1\n");
  EXPECT_EQ(load.population_names(), (std::vector<std::string>{"North", "South", "East"}));

  // ADA: Hs takes its squares down the columns, allele by allele.
  const Locdata &ada = load.locus(0);
  // Frequencies of one allele summed over the populations, 1.85 and 1.15. The division by 9 below
  // is the number of populations squared: 1 - (3.4225 + 1.3225) / 9, about 0.473.
  const double ada_first = 0.60 + 0.55 + 0.70, ada_second = 0.40 + 0.45 + 0.30;
  EXPECT_EQ(ada.size, 3);
  EXPECT_EQ(ada.diversity, 1 - (ada_first * ada_first + ada_second * ada_second) / 9);
  // The squares add up to 1.605, so the value is about 1 - 1.605 / 3 = 0.465. Listing them
  // population by population would be equal on paper but might not be bit for bit.
  EXPECT_EQ(ada.mean_diversity, 1 - (0.60 * 0.60 + 0.55 * 0.55 + 0.70 * 0.70 + 0.40 * 0.40 +
                                     0.45 * 0.45 + 0.30 * 0.30) /
                                        3);
  expect_sums(ada, {{0.60, 0.40}, {0.55, 0.45}, {0.70, 0.30}}, {100, 80, 120});

  const Locdata &pgm1 = load.locus(1);
  // Three alleles where ADA has two, so the load must take the allele count afresh for each locus.
  // The sums are 1.35, 1.05 and 0.60, which gives a diversity of about 0.635.
  const double pgm_first = 0.50 + 0.45 + 0.40, pgm_second = 0.30 + 0.35 + 0.40,
               pgm_third = 0.20 + 0.20 + 0.20;
  EXPECT_EQ(pgm1.diversity,
            1 - (pgm_first * pgm_first + pgm_second * pgm_second + pgm_third * pgm_third) / 9);
  EXPECT_EQ(pgm1.mean_diversity,
            1 - (0.50 * 0.50 + 0.45 * 0.45 + 0.40 * 0.40 + 0.30 * 0.30 + 0.35 * 0.35 + 0.40 * 0.40 +
                 0.20 * 0.20 + 0.20 * 0.20 + 0.20 * 0.20) /
                    3);
  expect_sums(pgm1, {{0.50, 0.30, 0.20}, {0.45, 0.35, 0.20}, {0.40, 0.40, 0.20}}, {50, 60, 40});
}

TEST(Prepgn, TwoPopulationsGiveTheSumsBitForBit) {
  const Load load(PELMOR_FIXTURES "/two_populations_one_locus.dat");
  ASSERT_EQ(load.code, 0);
  const Locdata &locus = load.locus(0);
  // Column sums first, and the squares of Hs in the same walk down the
  // columns: x(0,0), x(1,0), x(0,1), x(1,1).
  const double s0 = 0.6 + 0.2, s1 = 0.4 + 0.8;
  EXPECT_EQ(locus.diversity, 1 - (s0 * s0 + s1 * s1) / 4);
  EXPECT_EQ(locus.mean_diversity, 1 - (0.6 * 0.6 + 0.2 * 0.2 + 0.4 * 0.4 + 0.8 * 0.8) / 2);
  // The exact comparisons pin the order of operations; these decimals, allowed a few units in the
  // last place, pin the formulas: 1 - (0.64 + 1.44) / 4 = 0.48 and 1 - 1.2 / 2 = 0.4.
  EXPECT_DOUBLE_EQ(locus.diversity, 0.48);
  EXPECT_DOUBLE_EQ(locus.mean_diversity, 0.4);

  const double square1 = 0.6 * 0.6 + 0.4 * 0.4, square2 = 0.2 * 0.2 + 0.8 * 0.8;
  const Popdata &first = locus.population[0], &second = locus.population[1];
  EXPECT_EQ(first.sum_square, square1);
  EXPECT_EQ(second.sum_square, square2);
  EXPECT_EQ(first.sum_cubic, 0.6 * 0.6 * 0.6 + 0.4 * 0.4 * 0.4);
  EXPECT_EQ(second.sum_cubic, 0.2 * 0.2 * 0.2 + 0.8 * 0.8 * 0.8);
  EXPECT_EQ(first.unbiased_estimate_sum_square, (10 * square1 - 1) / (10 - 1.0));
  EXPECT_EQ(second.unbiased_estimate_sum_square, (20 * square2 - 1) / (20 - 1.0));
  EXPECT_DOUBLE_EQ(first.sum_square, 0.52);
  // The same 0.52 as the first population's square sum is a coincidence of the numbers: 0.008 +
  // 0.512 here, 0.36 + 0.16 there.
  EXPECT_DOUBLE_EQ(second.sum_cubic, 0.52);

  // Two populations have a single pair, at index 0: 0.12 + 0.32 = 0.44.
  EXPECT_EQ(pairwise_of(*locus.sum_product)[0], 0.6 * 0.2 + 0.4 * 0.8);
  EXPECT_EQ(pairwise_of(*locus.sum_square_root_product)[0],
            std::sqrt(0.6 * 0.2) + std::sqrt(0.4 * 0.8));
  EXPECT_DOUBLE_EQ(pairwise_of(*locus.sum_product)[0], 0.44);
  // For this file the name pointers inside the locus records stay null after a successful load, so
  // a reader of the records has to allow for that.
  EXPECT_EQ(first.population_name, nullptr);
  EXPECT_EQ(locus.locus_name, nullptr);
}

TEST(Prepgn, NameListInsideAFrequencyBlock) {
  // The list stands between the allele count and the frequencies and is broken by a line feed. The
  // line feed must not become part of "y", and the block must go on with the numbers after it.
  DataFile file("@L a\n#A = 2\n#P = (x,\ny)\n0.5 0.5 10\n0.25 0.75 20\n");
  const Load load(file.path());
  ASSERT_EQ(load.code, 0);
  EXPECT_EQ(load.population_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(load.locus(0).population[1].sum_square, 0.25 * 0.25 + 0.75 * 0.75);
}

TEST(Prepgn, PopulationsWithoutLocusGetNumericNames) {
  // A count instead of a list gives no names, so the load has to make them up, and it must do so
  // even though no locus follows.
  DataFile file("#P = 12\n");
  const Load load(file.path());
  ASSERT_EQ(load.code, 0);
  EXPECT_EQ(load.messages, warning_of("\r prepgn: no registered locus available\n"));
  const std::vector<std::string> names = load.population_names();
  EXPECT_EQ(names.front(), "1");
  EXPECT_EQ(names[8], "9");
  EXPECT_EQ(names.back(), "12");
  // One after another in the block: nine names of 2 bytes, three of 3.
  EXPECT_EQ(load.run.poplist.name[11] - load.run.poplist.name[0], 24);
}

TEST(Prepgn, OnePopulationHasNoPairs) {
  // One population gives 1 * 0 / 2 = 0 pairs, and the load must still succeed. The diversity
  // divides by 1 squared.
  DataFile file("#P = (solo)\n@L a\n#A = 2\n0.3 0.7 20\n");
  const Load load(file.path());
  ASSERT_EQ(load.code, 0);
  EXPECT_EQ(load.locus(0).diversity, 1 - (0.3 * 0.3 + 0.7 * 0.7) / 1);
  EXPECT_EQ(load.population_names(), (std::vector<std::string>{"solo"}));
}

TEST(Prepgn, NoPopulationReadsNothing) {
  // Without populations the load returns 0 with a warning before it announces the locus, hence the
  // empty output.
  DataFile file("@L a\n#A = 2\n");
  const Load load(file.path());
  EXPECT_EQ(load.code, 0);
  EXPECT_EQ(load.messages, warning_of("\r prepgn: no population available\n"));
  EXPECT_EQ(load.output, "");
}

TEST(Prepgn, UnendedCommentEndsTheLoadNormally) {
  // The locus is complete before the comment opens, so reaching the end of the file inside it
  // brings a warning and code 0, not a failure.
  DataFile file("#P = 1\n@L a\n#A = 1\n1 5\n/* #A = 2");
  const Load load(file.path());
  EXPECT_EQ(load.code, 0);
  EXPECT_EQ(load.messages, warning_of("\r prepgn: no end of comment\n"));
}

TEST(Prepgn, BlockEndingTheFileIsLoaded) {
  // The file stops right after the 7, with no line feed, and that last number must still count as
  // the second sample size: (7 * 1 - 1) / 6 = 1.
  DataFile file("#P = 2\n@L a\n#A = 1\n1 5 1 7");
  const Load load(file.path());
  EXPECT_EQ(load.code, 0);
  EXPECT_EQ(load.locus(0).population[1].unbiased_estimate_sum_square, (7 * 1.0 - 1) / 6);
}

TEST(Prepgn, FailureInTheThirdLocusKeepsTheFirstTwo) {
  // The third locus has a frequency of 1.2 in its second population, which the summary step
  // refuses. Each locus is stored as soon as its block is read, so the sums of a and b are already
  // in place: 0.25 + 0.25 = 0.5 and 1.
  DataFile file(
      "#P = 2\n"
      "@L a\n#A = 2\n0.5 0.5 5 1 0 5\n"
      "@L b\n#A = 1\n1 5 1 5\n"
      "@L c\n#A = 1\n1 5 1.2 5\n");
  const Load load(file.path());
  EXPECT_EQ(load.code, 23);
  EXPECT_EQ(load.messages,
            "\r estss: sum of allele frequencies above upper bound at 2 population\n" +
                prepgn_error("fail to estimate summary statistics\n"));
  EXPECT_EQ(load.locus(0).population[0].sum_square, 0.5);
  EXPECT_EQ(load.locus(1).population[0].sum_square, 1.0);
  EXPECT_EQ(load.locus(2).population[0].sum_square, 0.0);  // as allocated
}

// Each failure of the loading pass. The file scanned is `scanned`; the one
// loaded is `loaded` when given: a file that changed between the passes.
struct FailureCase {
  // Becomes part of the gtest name through the lambda of the table, so it must be unique there and
  // made of letters, digits or underscores.
  const char *name;
  std::string scanned;
  // Empty means that the scanned text is loaded too, for faults that the scan lets pass.
  std::string loaded;
  int code;
  // The whole text expected on the standard error: first the message of the inner step, where it
  // writes one, then that of prepgn.
  std::string messages;
};

class PrepgnFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PrepgnFailure, ReturnsItsCodeWithItsMessage) {
  const FailureCase &row = GetParam();
  DataFile scanned(row.scanned);
  DataFile loaded(row.loaded.empty() ? row.scanned : row.loaded);
  const Load load(scanned.path(), loaded.path());
  EXPECT_EQ(load.code, row.code);
  EXPECT_EQ(load.messages, row.messages);
}

const std::string one_locus = "#P = (a,b)\n@L one\n#A = 1\n1 5 1 5\n";
// Built from one_locus and so defined after it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const std::string two_loci = one_locus + "@L two\n#A = 1\n1 5 1 5\n";

// Codes 23 to 33 tell the faults apart. Where `loaded` is given, the second text no longer fits
// the counts of the first. The names a and b take 4 bytes with their closing NULs; "(a,bc)" needs
// 5, while "(,,)" needs just 3 bytes but three slots, so both limits have to be checked. A locus
// without alleles gives 29 when another title follows and 30 when the file ends.
INSTANTIATE_TEST_SUITE_P(
    Table, PrepgnFailure,
    testing::Values(
        FailureCase{"FrequencyBlockCutByTheNextLocus",
                    "#P = 2\n@L a\n#A = 1\n1 5 1\n@L b\n#A = 1\n1 5 1 5\n", "", 24,
                    error_of("\r getgf: incomplete data for a locus\n") +
                        prepgn_error("fail to get allele frequency data\n")},
        FailureCase{"NumberTooLongInTheBlock",
                    "#P = 1\n@L a\n#A = 1\n1" + std::string(140, '0') + " 5\n", "", 24,
                    error_of("\r getgf: a number of more than 131 characters\n") +
                        prepgn_error("fail to get allele frequency data\n")},
        FailureCase{"SampleSizeBelowTwoNamesItsLocus", two_loci,
                    one_locus + "@L two\n#A = 1\n1 1.5 1 5\n", 23,
                    "\r estss: sample size below 2 at 1 population\n" +
                        prepgn_error("sample size below 2 at registered locus 2\n") +
                        prepgn_error("fail to estimate summary statistics\n")},
        FailureCase{"MoreAllelesThanScanned", one_locus, "#P = (a,b)\n@L one\n#A = 2\n", 25,
                    prepgn_error("the number of alleles is more than maximum limit\n")},
        FailureCase{"AlleleValueUnreadable", one_locus, "#P = (a,b)\n@L one\n#A = x\n", 26,
                    prepgn_error("fail to get the number of alleles\n")},
        FailureCase{"AllelesWithoutLocus", one_locus, "#P = (a,b)\n#A = 1\n1 5 1 5\n", 27,
                    prepgn_error("fail to get the locus title\n")},
        FailureCase{"FewerNamesThanScanned", one_locus, "#P = (ab)\n@L one\n#A = 1\n1 5 1 5\n", 28,
                    prepgn_error("fail to get the names of populations\n")},
        FailureCase{"NumberWhereNamesWereScanned", one_locus, "#P = 2\n@L one\n#A=1\n1 5 1 5\n", 28,
                    prepgn_error("fail to get the names of populations\n")},
        FailureCase{"TitleWhileALocusLacksItsAlleles", two_loci,
                    "#P = (a,b)\n@L one\n@L two\n#A = 1\n1 5 1 5\n", 29,
                    prepgn_error("incomplete data for a locus\n")},
        FailureCase{"LastLocusWithoutAlleles", one_locus + "@L two\n", "", 30,
                    warning_of("\r prepgn: incomplete data for a locus\n") +
                        prepgn_error("incomplete data for a locus\n")},
        FailureCase{"FewerLociThanScanned", two_loci, one_locus, 30,
                    prepgn_error("incomplete data for a locus\n")},
        FailureCase{"MoreLociThanScanned", one_locus, two_loci, 31,
                    prepgn_error("more locus blocks than the scan counted\n")},
        FailureCase{"LongerNamesThanScanned", one_locus, "#P = (a,bc)\n@L one\n#A=1\n1 5 1 5\n", 28,
                    prepgn_error("fail to get the names of populations\n")},
        FailureCase{"MoreNamesThanScanned", one_locus, "#P = (,,)\n@L one\n#A=1\n1 5 1 5\n", 28,
                    prepgn_error("fail to get the names of populations\n")},
        FailureCase{"NoNamesAtAll", one_locus, "@L one\n#A = 1\n1 5 1 5\n", 33,
                    prepgn_error("the populations were given no names\n")}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST(Prepgn, FileThatCannotBeOpened) {
  // The scan gets a good file, so that the counts and the records are in order and the failed
  // opening is the one fault left.
  const Load load(example, "/nonexistent/pelmor.dat");
  EXPECT_EQ(load.code, 21);
  EXPECT_EQ(load.messages, prepgn_error("fail to open the input file\n"));
}

TEST(Prepgn, WorkArrayThatCannotBeHad) {
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  ASSERT_EQ(getnum(example.c_str(), &alleles, &loci, &populations, &registered, &names), 0);
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, populations, registered, names), 0);
  Messages messages;
  // Set after the records are allocated, so that the failure hits the allocation inside prepgn. It
  // goes back to -1 straight after the call, or it would carry over into later tests.
  mem::fail_countdown = 0;
  EXPECT_EQ(prepgn(example.c_str(), &run.loci, &run.poplist, alleles, populations, registered,
                   names),
            22);
  mem::fail_countdown = -1;
  EXPECT_EQ(messages.text(), "\n Run-Time Error: Memory overflow\n");
}

TEST(Prepgn, TitleAtTheEndOfTheFileIsShownWhole) {
  // The title ends with the file and not with a line feed. It must be printed without losing its
  // last letter, although the load then fails with 30 for want of alleles.
  DataFile file("#P = 1\n@L last one");
  const Load load(file.path());
  EXPECT_EQ(load.output, "\r prepgn: reading @L last one\n");
  EXPECT_EQ(load.code, 30);
}

// A missing record or array: the code of its check and the file-and-line
// report. Each case takes one pointer away and gives back what puts it again.
TEST(Prepgn, MissingRecordsAreReportedWithTheirCodes) {
  using Restore = std::function<void()>;
  struct Missing {
    int code;
    std::function<Restore(RunRecords &)> remove;
  };
  // Takes the pointer by reference and returns a function that refers to the same member, so the
  // records must still exist when that function is called.
  auto away = [](auto &pointer) -> Restore {
    auto kept = pointer;
    pointer = nullptr;
    return [&pointer, kept] { pointer = kept; };
  };
  // Cases 1 and 8 remove nothing, because there the argument itself is passed as null in the loop
  // below. Cases 3 to 7 damage the second locus, which shows that the checks go beyond the first
  // record.
  const Missing cases[] = {
      {1, [&](RunRecords &) -> Restore { return [] {}; }},
      {2, [&](RunRecords &run) { return away(run.loci.locus); }},
      {3, [&](RunRecords &run) { return away(run.loci.locus[1].sum_product); }},
      {4, [&](RunRecords &run) { return away(run.loci.locus[1].sum_product->data); }},
      {5, [&](RunRecords &run) { return away(run.loci.locus[1].sum_square_root_product); }},
      {6, [&](RunRecords &run) { return away(run.loci.locus[1].sum_square_root_product->data); }},
      {7, [&](RunRecords &run) { return away(run.loci.locus[1].population); }},
      {8, [&](RunRecords &) -> Restore { return [] {}; }},
      {9, [&](RunRecords &run) { return away(run.poplist.name); }},
      {10, [&](RunRecords &run) { return away(run.poplist.name[0]); }},
  };
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  ASSERT_EQ(getnum(example.c_str(), &alleles, &loci, &populations, &registered, &names), 0);
  for (const Missing &row : cases) {
    RunRecords run;
    ASSERT_EQ(run.allocate(loci, populations, registered, names), 0);
    const Restore restore = row.remove(run);
    Messages messages;
    EXPECT_EQ(prepgn(example.c_str(), row.code == 1 ? nullptr : &run.loci,
                     row.code == 8 ? nullptr : &run.poplist, alleles, populations, registered,
                     names),
              row.code);
    // The form of the report is checked but not the line number, so prepgn can gain or lose lines
    // without breaking this test.
    EXPECT_TRUE(is_file_line_error(messages.text(), "PREPGN")) << messages.text();
    // Has to come before the end of the loop body, where `run` and the member that the function
    // refers to are destroyed.
    restore();
  }
}

TEST(PrepgnDeathTest, SizesThatDisagreeWithTheCountsEndTheProgram) {
  // In this style gtest starts the test program anew for each death test and runs this test again
  // up to the statement, so the scan and the allocation above are repeated in the child.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  ASSERT_EQ(getnum(example.c_str(), &alleles, &loci, &populations, &registered, &names), 0);
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, populations, registered, names), 0);
  // Varies just the count of registered loci; the other disagreements are made by changing `run`,
  // which the lambda sees by reference.
  auto load = [&](Count registered_loci) {
    return prepgn(example.c_str(), &run.loci, &run.poplist, alleles, populations, registered_loci,
                  names);
  };
  EXPECT_EXIT(diag::ending_on_failure([&] {
                load(1);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: loci->size == number_registered_loci, file PREPGN, line "
              "[0-9]+\n$");
  // Three populations need three pairs, so 2 disagrees with number_comparisons. The change stands
  // outside EXPECT_EXIT and thus remains in the parent process as well.
  run.loci.locus[1].sum_product->size = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                load(registered);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: \\(locus->sum_product->size\\) == number_comparisons, file "
              "PREPGN, line [0-9]+\n$");
  // Put right before the next size is changed; otherwise the pair check would have a fault too,
  // and the test could not tell which assertion it reached.
  run.loci.locus[1].sum_product->size = 3;
  run.poplist.size = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                load(registered);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: poplist->size == number_populations, file PREPGN, line "
              "[0-9]+\n$");
  run.poplist.size = 3;
}

// ---------------------------------------------------------------- getnp

struct NamesCase {
  const char *name;
  const char *text;  // just after the "P"
  // Number of names the scan is supposed to have counted, which is the size of the list.
  Count slots;
  // Bytes for all names with their closing NULs: "a" and " b" take 2 + 3 = 5.
  Count size;
  int result;
  std::vector<std::string> names;  // checked on success
};

class Getnp : public testing::TestWithParam<NamesCase> {};

TEST_P(Getnp, StoresTheNamesAsWritten) {
  const NamesCase &row = GetParam();
  // Exactly as large as the scan's counts: a sanitizer build sees any
  // byte written past them.
  std::vector<char> block(row.size);
  // All slots start null and just the first gets the block below; getnp must point the others at
  // their names itself.
  std::vector<String> slots(row.slots, nullptr);
  if (row.slots > 0) slots[0] = block.data();
  Otulist poplist{row.slots, slots.data(), nullptr};
  Stream stream(row.text);
  EXPECT_EQ(getnp(stream.get(), &poplist, row.size), row.result);
  // After a failure the slots may still be null, so the names are read on success alone.
  if (row.result == 0) {
    std::vector<std::string> names(slots.begin(), slots.end());
    EXPECT_EQ(names, row.names);
  }
}

// Results: -2 a comment before "=" does not end, -3 no "=", -4 the list does not end, -5 the names
// differ from the counts, -6 a stray slash after "=", -7 the text ends before a list starts, -8
// something other than a list. Too few bytes are refused like too many: "(a,b)" fills 4 and fails
// with a size of 5. "(a,b,c" gives -4 and not -5, so the missing end decides even when the names
// no longer fit.
INSTANTIATE_TEST_SUITE_P(
    Table, Getnp,
    testing::Values(
        NamesCase{"LeadingBlankIsKept", " = (a, b)", 2, 5, 0, {"a", " b"}},
        NamesCase{"TabIsKept", " = (a,\tb )", 2, 6, 0, {"a", "\tb "}},
        NamesCase{"LineFeedIsDropped", " = (North,\nSouth)", 2, 12, 0, {"North", "South"}},
        NamesCase{"EmptyName", " = (,z)", 2, 3, 0, {"", "z"}},
        NamesCase{"SlashEqualsAndComments", " /* = */ /= /* (x) */\n(a,b)", 2, 4, 0, {"a", "b"}},
        NamesCase{"CommentIsPartOfAName", " = (/*,*/)", 2, 6, 0, {"/*", "*/"}},
        NamesCase{"NumberIsNotAList", " = 3", 3, 6, -8, {}},
        NamesCase{"CommentBeforeEqualsDoesNotEnd", " /* =", 2, 4, -2, {}},
        NamesCase{"NoEquals", " (a,b)", 2, 4, -3, {}},
        NamesCase{"ListDoesNotEnd", " = (a,b", 2, 4, -4, {}},
        NamesCase{"OneNameLess", " = (ab)", 2, 4, -5, {}},
        NamesCase{"ShorterNames", " = (a,b)", 2, 5, -5, {}},
        NamesCase{"SlashAfterEquals", " = /(a,b)", 2, 4, -6, {}},
        NamesCase{"CommentAfterEqualsDoesNotEnd", " = /* (a,b)", 2, 4, -7, {}},
        NamesCase{"EndAfterEquals", " = ", 2, 4, -7, {}},
        NamesCase{"OneNameMore", " = (a,b,c)", 2, 4, -5, {}},
        NamesCase{"LongerNames", " = (abc,d)", 2, 4, -5, {}},
        NamesCase{"LongerByTheClosingNul", " = (a,bc)", 2, 4, -5, {}},
        NamesCase{"ChangedListNeverEnds", " = (a,b,c", 2, 4, -4, {}}),
    [](const testing::TestParamInfo<NamesCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rgsnp

TEST(Rgsnp, NamesThePopulationsByTheirNumbers) {
  // One count for each width of the largest number, with 10 and 100 the first to need another
  // digit.
  for (Count populations : {Count{3}, Count{10}, Count{100}}) {
    const std::size_t digits = populations < 10 ? 1 : populations < 100 ? 2 : 3;
    // Room for every name at the widest number, which is more than needed: 100 populations get 400
    // bytes and use 9 * 2 + 90 * 3 + 4 = 292. The last check in the loop shows that the names are
    // packed without using that spare room.
    std::vector<char> block(populations * (digits + 1));
    std::vector<String> slots(populations, nullptr);
    slots[0] = block.data();
    Otulist poplist{populations, slots.data(), nullptr};
    EXPECT_EQ(rgsnp(&poplist), 0);
    for (Count k = 0; k < populations; ++k) EXPECT_EQ(std::string(slots[k]), std::to_string(k + 1));
    // No fill: each name starts right after the NUL of the one before.
    EXPECT_EQ(slots[populations - 1] + std::to_string(populations).size() + 1,
              slots[0] + (populations < 10    ? 2 * populations
                          : populations < 100 ? 18 + 3 * (populations - 9)
                                              : 18 + 270 + 4 * (populations - 99)));
  }
}

}  // namespace
