// From tallies to a pelmor data file: what is left out and why, which loci
// are monomorphic, pelmor's limits, and numbers pelmor can read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "genepop.h"
#include "pelmor_file.h"

namespace {

using pelmor_file::Options;
using pelmor_file::Plan;

// Splits on newlines. A final newline adds no empty last element, so the rows under a heading can
// be reached by their offset from it.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the whole chain of reading, planning and writing on one set of tallies, so an exception
// from any of the steps reaches the calling test. "in.gen" is just the input name handed to the
// writer; no file is opened.
std::string convert(const std::string &genepop_text, Options options = {}) {
  genepop::Genotypes data = genepop::read_genepop(genepop_text);
  return pelmor_file::write_pelmor(data, pelmor_file::plan_conversion(data, options), "in.gen");
}

// Stops after the plan: the notes are built from the tallies and the plan, with nothing written.
std::vector<std::string> notes_of(const std::string &genepop_text, Options options = {}) {
  genepop::Genotypes data = genepop::read_genepop(genepop_text);
  return pelmor_file::notes(data, pelmor_file::plan_conversion(data, options));
}

// Everything after the comment block: the directives and the blocks.
std::string body_of(const std::string &pelmor_text) {
  return pelmor_text.substr(pelmor_text.find("*/\n") + 3);
}

// A population typed at a single gene gives pelmor's unbiased estimate
// (n * sum - 1) / (n - 1) a zero denominator: such a sample counts as missing.
const char one_gene[] =
    "t\nL1\nL2\nPop\na, 0102 0101\nb, 0201 0102\nPop\nc, 0100 0202\nd, 0000 0201\n";

// At L1 population 2 has the single typed gene 01 from c (0100) and none from d (0000). By default
// the locus goes and both populations stay. At L2 population 1 has three genes 01 and one 02,
// which gives the row "0.75 0.25 4": the frequencies, then the number of typed genes.
TEST(GenepopPlan, OneTypedGeneLeavesOutTheLocus) {
  EXPECT_EQ(notes_of(one_gene),
            std::vector<std::string>{"locus L1 left out: only 1 typed gene (pelmor needs 2) in "
                                     "population 2 (c, Pop on line 7)"});
  EXPECT_EQ(body_of(convert(one_gene)),
            "#P = (a,c)\n#M = 0\n@L L2\n#A = (01,02)\n0.75 0.25 4\n0.25 0.75 4\n");
}

// With drop_population the same shortfall costs the population instead. L1 comes back with the row
// of population 1 alone, two genes of each allele out of 4, and the note names the population
// first and the locus last.
TEST(GenepopPlan, OneTypedGeneLeavesOutThePopulationOnRequest) {
  Options drop;
  drop.drop_population = true;
  EXPECT_EQ(notes_of(one_gene, drop),
            std::vector<std::string>{"population 2 (c, Pop on line 7) left out: only 1 typed gene "
                                     "(pelmor needs 2) at locus L1"});
  EXPECT_EQ(body_of(convert(one_gene, drop)),
            "#P = (a)\n#M = 0\n@L L1\n#A = (01,02)\n0.5 0.5 4\n@L L2\n#A = (01,02)\n0.75 0.25 4\n");
}

// At L1 population a has one typed gene and b has none. No choice of populations could keep this
// locus, so it goes even when drop_population is set; dropping by population first would remove
// both a and b and leave nothing to write.
TEST(GenepopPlan, LocusShortEverywhereIsLeftOutInBothModes) {
  const char text[] = "t\nL1\nL2\nPop\na, 0100 0101\nPop\nb, 0000 0102\n";
  for (bool drop_population : {false, true}) {
    Options options;
    options.drop_population = drop_population;
    EXPECT_EQ(notes_of(text, options),
              std::vector<std::string>{
                  "locus L1 left out: fewer than 2 typed genes in every population"});
    EXPECT_EQ(body_of(convert(text, options)),
              "#P = (a,b)\n#M = 0\n@L L2\n#A = (01,02)\n1 0 2\n0.5 0.5 2\n");
  }
}

TEST(GenepopPlan, LongListsOfShortfallsAreCounted) {
  std::string text = "t\nL1\nL2\n";
  for (int p = 0; p < 12; ++p) text += "Pop\ni" + std::to_string(p) + ", 0000 0102\n";
  text += "Pop\nlast, 0101 0102\n";
  std::vector<std::string> notes = notes_of(text);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("in population 10 (i9, Pop on line 22); and 2 more"), std::string::npos)
      << notes[0];
}

// The four genes are 200, 050, 150 and 200, so the row is 1/4, 1/4, 2/4. The frequencies follow
// the order of the codes in #A, and 050 keeps its leading zero because the locus is written with
// three digits per gene.
TEST(GenepopPlan, AllelesInIncreasingCodeOrderWithTheirDigits) {
  EXPECT_EQ(body_of(convert("t\nL1\nPop\na, 200050\nb, 150200\n")),
            "#P = (a)\n#M = 0\n@L L1\n#A = (050,150,200)\n0.25 0.25 0.5 4\n");
}

TEST(GenepopPlan, MonomorphicLociAreOnlyCounted) {
  // L2 carries one allele everywhere; L3 one allele per population but two
  // in all, so it is polymorphic.
  EXPECT_EQ(body_of(convert("t\nL1\nL2\nL3\nPop\na, 0102 0303 0101\nPop\nb, 0101 0303 0202\n")),
            "#P = (a,b)\n#M = 1\n@L L1\n#A = (01,02)\n0.5 0.5 2\n1 0 2\n@L L3\n#A = (01,02)\n1 0 "
            "2\n0 1 2\n");
}

// The four typed genes all carry allele 01, so the locus is counted in #M and gets no @L block.
// The #P and #M lines are still written.
TEST(GenepopPlan, OnlyMonomorphicLociGiveNoBlock) {
  EXPECT_EQ(body_of(convert("t\nL1\nPop\na, 0101\nb, 0101\n")), "#P = (a)\n#M = 1\n");
}

// Each population is untyped at one locus and typed at the other. Neither locus is short
// everywhere, so the rule that would drop a locus first does not apply, and both populations go.
TEST(GenepopPlan, NoPopulationLeftIsAnError) {
  Options drop;
  drop.drop_population = true;
  EXPECT_THROW(convert("t\nL1\nL2\nPop\na, 0000 0101\nPop\nb, 0101 0000\n", drop),
               pelmor_file::Limit_error);
}

// Populations named by their first individuals, each name `length`
// characters long and ending in its population's number.
std::string populations_file(int populations, std::size_t length) {
  std::string text = "t\nL1\n";
  for (int p = 0; p < populations; ++p) {
    std::string number = std::to_string(p + 1);
    // Pads on the left with 'n' up to the wanted length. `length` must be at least the number of
    // digits of the largest population number, as the subtraction is unsigned. The number at the
    // end keeps the names distinct, and genotype 0102 gives two typed genes and two alleles, so
    // nothing is left out before the limits are tested.
    text += "Pop\n" + std::string(length - number.size(), 'n') + number + ", 0102\n";
  }
  return text;
}

// With names of 3 characters the list is only about 1450 characters long, so it is the number of
// populations that decides between 362 and 363.
TEST(GenepopPlan, PelmorLimitsAreRefused) {
  EXPECT_NO_THROW(convert(populations_file(362, 3)));
  EXPECT_THROW(convert(populations_file(363, 3)), pelmor_file::Limit_error);
  // 362 names of 89 characters and 361 commas stay within 32766 characters;
  // of 90 characters they do not.
  EXPECT_NO_THROW(convert(populations_file(362, 89)));
  // 362 * 90 + 361 = 32941 characters, over the limit, where 89 characters per name give 32579.
  EXPECT_THROW(convert(populations_file(362, 90)), pelmor_file::Limit_error);
}

// Blanks around a name are trimmed, then each parenthesis, tab or other control character becomes
// one underscore, so "a(b)\tc)" keeps its length. An empty name falls back to "pop" and the
// population's number counted from 1. A blank inside a name stays.
TEST(GenepopNames, CharactersThatBreakTheListAreReplaced) {
  const char text[] = "t\nL1\nPop\n  a(b)\tc) , 0102\nPop\n , 0101\nPop\nx y\x0b, 0202\n";
  genepop::Genotypes data = genepop::read_genepop(text);
  EXPECT_EQ(pelmor_file::population_name(data, 0), "a_b__c_");
  EXPECT_EQ(pelmor_file::population_name(data, 1), "pop2");
  EXPECT_EQ(pelmor_file::population_name(data, 2), "x y_");
}

// Searching with the leading newline finds the directive only at the start of a line, not a "#P =
// (" inside a title; the + 1 then steps over that newline.
std::string populations_line(const std::string &pelmor_text) {
  std::size_t at = pelmor_text.find("\n#P = (") + 1;
  return pelmor_text.substr(at, pelmor_text.find('\n', at) - at);
}

// The bare "pop" line takes the name b from its first individual. The parentheses in "Lake (Tana)"
// are replaced as they are in individuals' names. The comment block tells where the names came
// from, with a wording of its own when every Pop line has a name.
TEST(GenepopNames, PopLinesNameTheirPopulationsAndBareOnesTheFirstIndividual) {
  const std::string text =
      convert("t\nL1\nPop Borgou\na, 0102\npop\nb, 0101\nPOP  Lake (Tana) \nc, 0202\n");
  EXPECT_EQ(populations_line(text), "#P = (Borgou,b,Lake _Tana_)");
  EXPECT_NE(text.find("2 named on their Pop lines, the others after their first individual"),
            std::string::npos)
      << text;
  EXPECT_NE(convert("t\nL1\nPop n\na, 0102\nPop s\nb, 0101\n").find("each named on its Pop line"),
            std::string::npos);
}

TEST(GenepopNames, RepeatedNamesGetASuffixAndANote) {
  // A suffix never takes a name that stands in the file: the third
  // population keeps its own "north_2", so the repeats become north_3 and
  // north_4.
  const std::string gen =
      "t\nL1\nPop north\na, 0102\nPop\nnorth, 0101\nPop north_2\nb, 0202\nPop north\nc, 0102\n";
  genepop::Genotypes data = genepop::read_genepop(gen);
  // `names` has one entry per population in file order, while `renamed` holds a sentence only for
  // those whose name changed. So renamed[0] is about population 2 and renamed[1] about population
  // 4.
  Plan plan = pelmor_file::plan_conversion(data, {});
  EXPECT_EQ(plan.names, (std::vector<std::string>{"north", "north_3", "north_2", "north_4"}));
  ASSERT_EQ(plan.renamed.size(), 2u);
  EXPECT_EQ(plan.renamed[0],
            "population 2 (north, Pop on line 5) renamed north_3: the name north is taken by an "
            "earlier population");
  const std::string text = pelmor_file::write_pelmor(data, plan, "in.gen");
  EXPECT_EQ(populations_line(text), "#P = (north,north_3,north_2,north_4)");
  EXPECT_NE(text.find("   " + plan.renamed[1] + "\n"), std::string::npos) << text;
}

TEST(GenepopNames, NothingFromTheInputClosesTheCommentBlock) {
  // A title, a locus name and a population name that each carry "*/".
  const std::string text = convert(
      "title */ with #P = 9\nL*/1\nL2\nL3\nPop\np*/, 0000 0102 0000\nPop\nq, 0000 0101 0102\n");
  const std::size_t end = text.find("*/");
  EXPECT_EQ(text.substr(end, 9), "*/\n#P = (") << text;
  EXPECT_NE(text.find("GENEPOP title: title * / with #P = 9\n"), std::string::npos) << text;
  EXPECT_NE(text.find("locus L* /1 left out"), std::string::npos) << text;
  EXPECT_NE(text.find("(p* /, Pop on line 5)"), std::string::npos) << text;
}

// The expected texts are the shortest decimals that read back as the same double: 1/7 needs 17
// digits, 1/3 only 16. Whole values have no point, and one in a million is written out rather than
// as 1e-06.
TEST(GenepopFrequencies, TextIsTheDoubleOfTheRatio) {
  const struct {
    std::uint64_t count, genes;
    const char *text;
  } cases[] = {{0, 5, "0"},
               {5, 5, "1"},
               {1, 8, "0.125"},
               {3, 4, "0.75"},
               {1, 3, "0.3333333333333333"},
               {2, 3, "0.6666666666666666"},
               {1, 1000000, "0.000001"},
               {1, 7, "0.14285714285714285"},
               {3, 5, "0.6"}};
  for (const auto &c : cases) EXPECT_EQ(data_file::frequency_text(c.count, c.genes), c.text);
}

// Accepts digits with at most one point that has digits on both sides: "0" and "0.125" pass, while
// "1e-06", "-1", ".5", "5." and "nan" do not. The test for an empty token comes first because
// front() and back() need a character.
bool plain_number(const std::string &token) {
  std::size_t dots = 0;
  for (char c : token) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return !token.empty() && dots <= 1 && token.front() != '.' && token.back() != '.';
}

// A random file with many alleles at a locus and missing genes: every number
// written is plain, reads back as count / genes exactly, and the
// frequencies of every population add up to 1 within 1e-9.
TEST(GenepopFrequencies, ManyAllelesReadBackExactlyAndSumToOne) {
  // The seed is fixed, but how a distribution maps the engine's output is left to each standard
  // library. The expected values are therefore tallied from the genes drawn, not written down.
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<int> allele(0, 999);  // 0: not typed
  const int populations = 4, individuals = 700;
  std::string text = "random\nBig\nSmall\n";
  std::map<int, std::map<int, int>> counts;  // population -> code -> genes, at Big
  std::vector<int> typed(populations);
  for (int p = 0; p < populations; ++p) {
    text += "Pop\n";
    for (int i = 0; i < individuals; ++i) {
      // The remainder crowds the second gene into codes 0 to 39, so some alleles are common and
      // others rare. It is 0 for 25 of the 1000 values, which yields genotypes with one missing
      // gene.
      int a = allele(random), b = allele(random) % 40;
      char genotype[16];
      std::snprintf(genotype, sizeof genotype, "%03d%03d", a, b);
      text += "i, " + std::string(genotype) + " 0102\n";
      for (int code : {a, b})
        if (code != 0) ++counts[p][code], ++typed[p];
    }
  }
  std::vector<std::string> lines = lines_of(convert(text));
  // Everything below is found relative to this heading: header[1] is the allele list and header[2
  // + p] the row of population p. That holds because no population is left out.
  auto header = std::find(lines.begin(), lines.end(), "@L Big");
  ASSERT_NE(header, lines.end());
  std::string codes_list = header[1].substr(std::string("#A = (").size());
  std::vector<int> codes;
  // The last code still has the closing parenthesis attached, and atoi stops at it. Reading up to
  // the end of the string without meeting a comma sets eof and ends the loop.
  for (std::istringstream in(codes_list); !in.eof();) {
    std::string code;
    std::getline(in, code, ',');
    codes.push_back(std::atoi(code.c_str()));
  }
  // The first gene alone is drawn 2800 times from 1000 codes, which leaves about 6 in 100 unseen.
  // This guards against a list so short that the checks below would prove little.
  ASSERT_GT(codes.size(), 900u);
  for (int p = 0; p < populations; ++p) {
    std::istringstream row(header[2 + p]);
    std::vector<std::string> tokens;
    for (std::string token; row >> token;) tokens.push_back(token);
    ASSERT_EQ(tokens.size(), codes.size() + 1);
    double sum = 0;
    for (std::size_t a = 0; a < codes.size(); ++a) {
      ASSERT_TRUE(plain_number(tokens[a])) << tokens[a];
      double read = std::strtod(tokens[a].c_str(), nullptr);
      // Exact equality is meant: the text must read back as the very double of the division. For
      // an allele absent from this population, counts[p] gains a zero entry and the expected
      // frequency is 0.
      EXPECT_EQ(read, static_cast<double>(counts[p][codes[a]]) / typed[p]) << "allele " << codes[a];
      sum += read;
    }
    EXPECT_NEAR(sum, 1.0, 1e-9);
    EXPECT_EQ(tokens.back(), std::to_string(typed[p]));
  }
}

}  // namespace
