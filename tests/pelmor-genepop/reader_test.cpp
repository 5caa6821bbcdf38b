// Reading GENEPOP text: the tallies of typed genes, and every fault reported
// at its line and field.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "genepop.h"

namespace {

using genepop::Genotypes;
using genepop::read_genepop;

// The typed genes of one population at one locus, as code -> count, plus
// their total.
struct Genes {
  // A code that is present with count 0 would differ from an absent one in a comparison, so the
  // cases list only alleles that were seen.
  std::map<int, int> alleles;
  std::uint64_t total = 0;
  // Compares the map and the total, so a wrong total fails even when the counts per allele are
  // right.
  bool operator==(const Genes &) const = default;
};

// Copies one tally into a form that compares and prints easily. The total comes from the tally's
// own `genes`, not from adding up the counts, so the two are checked independently. at() throws on
// an index out of range, which fails the test instead of reading past the end.
Genes genes_of(const Genotypes &data, std::size_t population, std::size_t locus) {
  Genes genes;
  const genepop::Locus_tally &tally = data.populations.at(population).loci.at(locus);
  for (const genepop::Allele_count &allele : tally.alleles)
    genes.alleles[allele.code] += static_cast<int>(allele.count);
  genes.total = tally.genes;
  return genes;
}

// GoogleTest finds this by its name and argument type and uses it in failure messages. Alleles 01
// once and 02 three times print as "1:1 2:3 total 4".
void PrintTo(const Genes &genes, std::ostream *out) {
  for (auto [code, count] : genes.alleles) *out << code << ":" << count << " ";
  *out << "total " << genes.total;
}

struct Tally_case {
  // Becomes the suffix of the test's name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char *name;
  const char *text;
  // Both count from 0 in file order: population 1 is the one opened by the second Pop line.
  std::size_t population, locus;
  Genes expected;
};

class GenepopTallies : public ::testing::TestWithParam<Tally_case> {};

// Reads the whole text but compares a single population and locus, so each case picks the cell its
// rule shows up in.
TEST_P(GenepopTallies, CountTypedGenesPerAllele) {
  const Tally_case &c = GetParam();
  Genotypes data = read_genepop(c.text);
  EXPECT_EQ(genes_of(data, c.population, c.locus), c.expected);
}

// The number of digits decides the reading: 4 or 6 are two genes of 2 or 3 digits, 2 or 3 are a
// single gene. A gene of all zeros is missing and adds neither an allele nor to the total: 0012
// and 1200 each give one gene 12, so the tally is {12: 2} with total 2. Genes are pooled over
// individuals: 0102 and 0202 give one 01 and three 02, total 4. The later cases vary the layout of
// the text and must leave the tallies as they are.
INSTANTIATE_TEST_SUITE_P(
    Genotypes, GenepopTallies,
    ::testing::Values(
        Tally_case{
            "diploid_four_digits", "t\nL1\nPop\na, 0102\nb, 0202\n", 0, 0, {{{1, 1}, {2, 3}}, 4}},
        Tally_case{"diploid_six_digits",
                   "t\nL1\nPop\na, 120118\nb, 118118\n",
                   0,
                   0,
                   {{{118, 3}, {120, 1}}, 4}},
        Tally_case{
            "haploid_two_digits", "t\nL1\nPop\na, 07\nb, 07\nc, 09\n", 0, 0, {{{7, 2}, {9, 1}}, 3}},
        Tally_case{"haploid_three_digits",
                   "t\nL1\nPop\na, 107\nb, 999\n",
                   0,
                   0,
                   {{{107, 1}, {999, 1}}, 2}},
        Tally_case{"missing_diploid_counts_nothing",
                   "t\nL1\nL2\nPop\na, 0000 000000\nb, 0000 000000\n",
                   0,
                   1,
                   {{}, 0}},
        Tally_case{"one_missing_gene_counts_the_other",
                   "t\nL1\nPop\na, 0012\nb, 1200\n",
                   0,
                   0,
                   {{{12, 2}}, 2}},
        Tally_case{
            "one_missing_gene_three_digits", "t\nL1\nPop\na, 000120\n", 0, 0, {{{120, 1}}, 1}},
        Tally_case{"missing_haploid", "t\nL1\nL2\nPop\na, 00 000\nb, 00 000\n", 0, 1, {{}, 0}},
        Tally_case{"pop_in_any_case_opens_populations",
                   "t\nL1\npOp\na, 0101\n  POP \t\nb, 0202\n",
                   1,
                   0,
                   {{{2, 2}}, 2}},
        Tally_case{"second_locus_of_comma_separated_header",
                   "t\nL1, L2,L3\nPop\na, 0101 0203 0404\n",
                   0,
                   1,
                   {{{2, 1}, {3, 1}}, 2}},
        Tally_case{"header_continued_after_trailing_comma",
                   "t\nL1,\nL2\nPop\na, 0101 0203\n",
                   0,
                   1,
                   {{{2, 1}, {3, 1}}, 2}},
        Tally_case{"tabs_and_blanks_between_genotypes",
                   "t\nL1\nL2\nPop\na ,\t0101  \t 0203 \n",
                   0,
                   1,
                   {{{2, 1}, {3, 1}}, 2}},
        Tally_case{"crlf_line_ends", "t\r\nL1\r\nPop\r\na, 0102\r\n", 0, 0, {{{1, 1}, {2, 1}}, 2}},
        Tally_case{"lone_cr_line_ends",
                   "t\rL1\rPop\ra, 0102\rb, 0303",
                   0,
                   0,
                   {{{1, 1}, {2, 1}, {3, 2}}, 4}},
        Tally_case{"blank_lines_are_skipped",
                   "t\n\nL1\n\nPop\n\na, 0102\n\n",
                   0,
                   0,
                   {{{1, 1}, {2, 1}}, 2}},
        Tally_case{"locus_width_is_per_locus",
                   "t\nL1\nL2\nPop\na, 0102 101\nb, 0101 102\n",
                   0,
                   1,
                   {{{101, 1}, {102, 1}}, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GenepopReader, KeepsNamesLinesAndTitle) {
  Genotypes data = read_genepop(
      "My title, with a comma\nLoc one\nLoc2\nPop\n  first one , 0101 02\nsecond,0101 02\n"
      "pop\nthird ,0202 01\n");
  // The comma does not split the title, although commas separate names on the locus lines.
  EXPECT_EQ(data.title, "My title, with a comma");
  ASSERT_EQ(data.loci.size(), 2u);
  EXPECT_EQ(data.loci[0].name, "Loc one");
  // The width is the number of digits of a whole genotype, not of one gene, and each locus has its
  // own: 4 for 0101, 2 for 02.
  EXPECT_EQ(data.loci[0].width, 4);
  EXPECT_EQ(data.loci[1].width, 2);
  EXPECT_EQ(data.loci[1].width_line, 5u);
  ASSERT_EQ(data.populations.size(), 2u);
  // The blanks around the name are trimmed and the one inside it is kept.
  EXPECT_EQ(data.populations[0].first_individual, "first one");
  EXPECT_EQ(data.populations[0].first_line, 5u);
  EXPECT_EQ(data.populations[0].individuals, 2u);
  EXPECT_EQ(data.populations[1].pop_line, 7u);
  EXPECT_EQ(data.populations[1].first_individual, "third");
}

// The message is compared as a whole, so a change to any wording, line number or field in
// describe() has to be made in these cases too.
struct Fault_case {
  const char *name;
  const char *text;
  const char *message;  // describe() of the error
};

// In the messages, lines count from 1 and include blank ones, and a CR LF pair ends one line.
// Fields count genotypes from 1 after the comma, with the individual's name apart as the "name
// field"; on a line of locus names they count the names.
class GenepopFaults : public ::testing::TestWithParam<Fault_case> {};

// Each text must make the reader throw. If it returns, FAIL() ends the test with an error. Only
// Input_error is caught here; an exception of another type is left to GoogleTest, which reports it
// as a failure.
TEST_P(GenepopFaults, NameTheLineAndField) {
  const Fault_case &c = GetParam();
  try {
    read_genepop(c.text);
    FAIL() << "read without an error";
  } catch (const genepop::Input_error &error) {
    EXPECT_EQ(genepop::describe(error), c.message);
  }
}

// Which message wins depends on what the locus has already fixed. Three digits are valid in a
// first genotype, but after 0101 they are reported as an odd number, and after the haploid 01 as a
// wrong width. Once a width is fixed the message cites its line; before that it lists the widths
// allowed. A count that does not match the header is placed at the first field missing or in
// excess: 2 genotypes for 3 loci give field 3. An empty population is reported at its own Pop
// line, not at the line that reveals it.
INSTANTIATE_TEST_SUITE_P(
    Genotypes, GenepopFaults,
    ::testing::Values(
        Fault_case{"wrong_width_eight_digits", "t\nL1\nL2\nPop\na, 0101 0102\nb, 0101 01020304\n",
                   "line 6, field 2 (locus L2): genotype \"01020304\" has the wrong width (8 "
                   "digits); the genotypes "
                   "of locus L2 have 4 digits, as on line 5"},
        Fault_case{"wrong_width_six_after_four", "t\nL1\nPop\na, 0101\nb, 010101\n",
                   "line 5, field 1 (locus L1): genotype \"010101\" has the wrong width (6 "
                   "digits); the genotypes "
                   "of locus L1 have 4 digits, as on line 4"},
        Fault_case{"wrong_width_in_first_genotype", "t\nL1\nPop\na, 01010101\n",
                   "line 4, field 1 (locus L1): genotype \"01010101\" has the wrong width (8 "
                   "digits); a genotype has "
                   "4 or 6 digits (diploid, 2 or 3 per gene) or 2 or 3 digits (haploid)"},
        Fault_case{"haploid_three_after_two", "t\nL1\nPop\na, 01\nb, 011\n",
                   "line 5, field 1 (locus L1): genotype \"011\" has the wrong width (3 digits); "
                   "the genotypes of "
                   "locus L1 have 2 digits, as on line 4"},
        Fault_case{"odd_five_digits", "t\nL1\nPop\na, 01010\n",
                   "line 4, field 1 (locus L1): genotype \"01010\" has an odd number of digits "
                   "(5); a genotype has "
                   "4 or 6 digits (diploid, 2 or 3 per gene) or 2 or 3 digits (haploid)"},
        Fault_case{"odd_three_in_diploid_locus", "t\nL1\nPop\na, 0101\nb, 010\n",
                   "line 5, field 1 (locus L1): genotype \"010\" has an odd number of digits (3); "
                   "the genotypes of "
                   "locus L1 have 4 digits, as on line 4"},
        Fault_case{"odd_one_digit", "t\nL1\nPop\na, 1\n",
                   "line 4, field 1 (locus L1): genotype \"1\" has an odd number of digits (1); a "
                   "genotype has 4 or "
                   "6 digits (diploid, 2 or 3 per gene) or 2 or 3 digits (haploid)"},
        Fault_case{"not_digits", "t\nL1\nL2\nPop\na, 0101 01-2\n",
                   "line 5, field 2 (locus L2): genotype \"01-2\" is not written in digits only"},
        Fault_case{"long_genotype_shown_cut", "t\nL1\nPop\na, 0101010101010101010101010101\n",
                   "line 4, field 1 (locus L1): genotype \"010101010101010101010101...\" has the "
                   "wrong width (28 "
                   "digits); a genotype has 4 or 6 digits (diploid, 2 or 3 per gene) or 2 or 3 "
                   "digits (haploid)"},
        Fault_case{"one_genotype_missing", "t\nL1\nL2\nL3\nPop\na, 0101 0101 0101\nb, 0101 0101\n",
                   "line 7, field 3 (locus L3): missing genotype: the line has 2 genotypes where "
                   "the header names 3 "
                   "loci"},
        Fault_case{"no_genotype_after_comma", "t\nL1\nPop\na,\n",
                   "line 4, field 1 (locus L1): missing genotype: the line has 0 genotypes where "
                   "the header names 1 "
                   "locus"},
        Fault_case{"one_genotype_too_many", "t\nL1\nL2\nPop\na, 0101 0101 0101\n",
                   "line 5, field 3: one genotype too many: the line has 3 genotypes where the "
                   "header names 2 loci"},
        Fault_case{"no_comma", "t\nL1\nPop\na 0101\n",
                   "line 4, name field: no comma after the individual's name (an individual's line "
                   "reads: name , "
                   "genotype genotype ...)"},
        Fault_case{"empty_file", "",
                   "line 1: the file is empty (a GENEPOP file begins with a title line)"},
        Fault_case{"no_pop_line", "t\nL1\nL2\n",
                   "line 3: end of file without a Pop line (the populations of a GENEPOP file "
                   "begin with a line "
                   "that reads Pop)"},
        Fault_case{"title_only", "t",
                   "line 1: end of file without a Pop line (the populations of a GENEPOP file "
                   "begin with a line "
                   "that reads Pop)"},
        Fault_case{
            "no_locus_names", "t\n\nPop\na, 0101\n",
            "line 3: Pop line before any locus name (the locus names follow the title line)"},
        Fault_case{"empty_population_between", "t\nL1\nPop\na, 0101\nPop\n\nPop\nb, 0101\n",
                   "line 5: empty population: this Pop line is followed by the Pop line on line 7 "
                   "without an "
                   "individual"},
        Fault_case{
            "empty_population_at_end", "t\nL1\nPop\na, 0101\nPop\n",
            "line 5: empty population: this Pop line is followed by the end of the file without an "
            "individual"},
        Fault_case{"empty_locus_name", "t\nL1,,L3\nPop\na, 0101 0101 0101\n",
                   "line 2, field 2: empty locus name in the list of locus names"},
        Fault_case{"crlf_does_not_shift_line_numbers", "t\r\nL1\r\nPop\r\na, 0101\r\nb, 01\r\n",
                   "line 5, field 1 (locus L1): genotype \"01\" has the wrong width (2 digits); "
                   "the genotypes of "
                   "locus L1 have 4 digits, as on line 4"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Which lines open a population, and the name each gives.
TEST(GenepopReader, PopLinesNamedOrBare) {
  // A Pop line is the word in any case, alone or followed by a blank or tab and a name. "Pop1" and
  // "Population 1" run on without that gap. In "Pop x , 0101" the comma makes the line an
  // individual named "Pop x".
  const struct {
    const char *line;
    bool pop;
    // The name expected from the Pop line, trimmed at both ends; empty for a bare Pop and for
    // lines that open no population.
    const char *name;
  } cases[] = {
      {"Pop", true, ""},
      {"  pOP \t", true, ""},
      {"Pop Borgou", true, "Borgou"},
      {"POP\tBorgou  ", true, "Borgou"},
      {"pop  Lake Tana ", true, "Lake Tana"},
      {"Pop1", false, ""},
      {"Popeye", false, ""},
      {"Pop x , 0101", false, ""},
      {"Population 1", false, ""},
  };
  for (const auto &c : cases) {
    // Adds the line under test to any failure message, as all cases share the same checks.
    SCOPED_TRACE(c.line);
    // The line under test comes fifth, after a first population that already has an individual,
    // and b follows it. A Pop line there thus opens a second population without leaving either of
    // them empty, so an error could not come from that rule.
    const std::string text = std::string("t\nL1\nPop\na, 0101\n") + c.line + "\nb, 0102\n";
    if (!c.pop) {
      // Not a Pop line: it is read as an individual of the first population
      // (or fails as one without a comma), never as a new population.
      try {
        Genotypes data = read_genepop(text);
        // Reached by "Pop x , 0101", whose genotype fits the locus. "Pop1", "Popeye" and
        // "Population 1" have no comma and end in the handler below, which accepts the error
        // whatever its message.
        EXPECT_EQ(data.populations.size(), 1u);
      } catch (const genepop::Input_error &) {
      }
      continue;
    }
    Genotypes data = read_genepop(text);
    // ASSERT rather than EXPECT, because the checks that follow index the second population.
    ASSERT_EQ(data.populations.size(), 2u);
    EXPECT_EQ(data.populations[1].name, c.name);
    // The name on the Pop line is stored beside the first individual's and does not replace it, so
    // b is expected for named and bare lines alike.
    EXPECT_EQ(data.populations[1].first_individual, "b");
  }
}

}  // namespace
