/*
 * Checks the two steps that turn the text of one locus into its statistics. getgf reads a block
 * into a flat array, for each population its allele frequencies and then its sample size; estss
 * takes such an array, refuses unsound populations and fills the locus's records. The getgf tests
 * go through read_block, which gathers the result, the stored numbers, the unread text and the
 * messages of one call. The estss tests hand it a Locus whose fields carry marks, so that a
 * written field can be told from an untouched one. getgf reports failure by results from -2
 * downwards, estss by positive codes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "support.h"

namespace {

const std::string incomplete = error_of("\r getgf: incomplete data for a locus\n");

// ---------------------------------------------------------------- getgf

struct Read {
  int result;
  std::vector<double> values;  // the numbers stored, in file order
  std::string rest;            // what the reader left on the stream
  std::string messages;
};

// The block wants (alleles + 1) * populations numbers: two alleles in two populations make 6, and
// no alleles leaves one sample size each. A name list is needed only for text that holds a '#P'
// directive.
Read read_block(const std::string &text, Count populations, Count alleles,
                Otulist *poplist = nullptr, Count size_population_names = 0) {
  Stream stream(text);
  Messages messages;
  const std::size_t wanted = (std::size_t{alleles} + 1) * populations;
  std::vector<double> gf(wanted + 1, -1.0);  // one more: nothing is stored past the block
  const int result =
      getgf(stream.get(), poplist, gf.data(), populations, alleles, size_population_names);
  EXPECT_EQ(gf[wanted], -1.0) << text;
  std::vector<double> values;
  // The first -1.0 marks the end of what was stored. No number read can be mistaken for it,
  // because getgf takes a minus sign as a separator and so stores nothing negative.
  for (std::size_t i = 0; i < wanted && gf[i] != -1.0; ++i) values.push_back(gf[i]);
  return {result, values, stream.rest(), messages.text()};
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters and digits.
struct BlockCase {
  const char *name;
  std::string text;
  Count populations;
  Count alleles;
  int result;
  std::vector<double> values;
  const char *rest;
};

class Getgf : public testing::TestWithParam<BlockCase> {};

// A number ends only at the character behind it, which is pushed back. Result 0 therefore goes
// with text left on the stream, and -1 with a file that ends right after the last number.
TEST_P(Getgf, ReadsTheNumbersOfOneBlock) {
  const BlockCase &row = GetParam();
  const Read read = read_block(row.text, row.populations, row.alleles);
  EXPECT_EQ(read.result, row.result);
  EXPECT_EQ(read.values, row.values);
  EXPECT_EQ(read.rest, row.rest);
  EXPECT_EQ(read.messages, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Getgf,
    testing::Values(
        BlockCase{"LastNumberEndsTheFile", "0.6 0.4 10", 1, 2, -1, {0.6, 0.4, 10}, ""},
        BlockCase{"CharacterAfterTheBlockIsPushedBack",
                  "0.6 0.4 10\n@L",
                  1,
                  2,
                  0,
                  {0.6, 0.4, 10},
                  "\n@L"},
        BlockCase{"PointFirst", ".5 0.5 12", 1, 2, -1, {0.5, 0.5, 12}, ""},
        BlockCase{"PointLast", "5. 3.\n", 1, 1, 0, {5, 3}, "\n"},
        BlockCase{"ExponentIsTwoNumbers", "1e-3", 1, 1, -1, {1, 3}, ""},
        BlockCase{"SignsSeparate", "-0.5+0.5 -10 ", 1, 2, 0, {0.5, 0.5, 10}, " "},
        BlockCase{"SecondPointEndsTheConversion", "1.2.3 4 ", 1, 1, 0, {1.2, 4}, " "},
        BlockCase{"LonePointIsASeparator", ". 5 . 6 ", 1, 1, 0, {5, 6}, " "},
        BlockCase{"LabelsAndCommentsBetweenNumbers",
                  "North 0.6 0.4 10 /* 9 9 */\nEast 0.2,0.8,20;",
                  2,
                  2,
                  0,
                  {0.6, 0.4, 10, 0.2, 0.8, 20},
                  ";"},
        BlockCase{"LabelWithADigitAddsANumber", "Pop1 0.5 0.5", 1, 2, -1, {1, 0.5, 0.5}, ""},
        BlockCase{"SlashWithoutAsteriskSeparates", "0.5/0.5/10/", 1, 2, 0, {0.5, 0.5, 10}, "/"},
        BlockCase{
            "MonomorphicDirectiveInside", "0.5 #M = 3\n0.5 10 ", 1, 2, 0, {0.5, 0.5, 10}, " "},
        BlockCase{"OtherHashIsText", "0.5 #x 0.5 10 ", 1, 2, 0, {0.5, 0.5, 10}, " "},
        BlockCase{"OtherAtIsText", "0.5 @x 0.5 10 ", 1, 2, 0, {0.5, 0.5, 10}, " "},
        BlockCase{"HashRightAfterTheBlock", "0.5 0.5 10#A", 1, 2, 0, {0.5, 0.5, 10}, "#A"},
        BlockCase{"AtRightAfterTheBlock", "0.5 0.5 10@L x", 1, 2, 0, {0.5, 0.5, 10}, "@L x"},
        BlockCase{"SampleSizesOnly", " 10 20 30", 3, 0, -1, {10, 20, 30}, ""},
        BlockCase{"LongestNumber",
                  std::string("0.").append(129, '5') + " 1",
                  1,
                  1,
                  -1,
                  {0.5555555555555556, 1},
                  ""},
        BlockCase{"LongestNumberFromAPoint",
                  std::string(".").append(130, '5') + " 1",
                  1,
                  1,
                  -1,
                  {0.5555555555555556, 1},
                  ""}),
    [](const testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

struct FailureCase {
  const char *name;
  std::string text;
  int result;
  std::string messages;
};

// Each block is one population with two alleles, so three numbers are wanted. The result tells
// where reading stopped: -2 at a slash, -3 at '#', -5 at '@', -7 at a point, -6 at the end of the
// file. A number of 132 characters gives -9 and is refused, not cut short.
TEST(Getgf, EachIncompleteBlockFailsWithItsResult) {
  const FailureCase cases[] = {
      {"SlashAtTheEnd", "0.5 /", -2, incomplete},
      {"CommentDoesNotEnd", "0.5 /* 0.5 10", -2,
       warning_of("\r getgf: no end of comment\n") + incomplete},
      {"HashAtTheEnd", "0.5 #", -3, incomplete},
      {"AllelesInsideTheBlock", "0.5 #A = 2 0.5 10", -3, incomplete},
      {"MonomorphicValueUnreadable", "0.5 #M = x 0.5 10", -3, incomplete},
      {"AtAtTheEnd", "0.5 @", -5, incomplete},
      {"LocusInsideTheBlock", "0.5 0.5\n@L next\n", -5, incomplete},
      {"FileEndsTooSoon", "0.5 0.5 ", -6, incomplete},
      {"FileEndsAfterTheLastNumberButOne", "0.5 0.5", -6, incomplete},
      {"PointAtTheEnd", "0.5 0.5 .", -7, incomplete},
      {"NumberTooLong", std::string("0.").append(130, '5') + " 1", -9,
       error_of("\r getgf: a number of more than 131 characters\n")},
      {"PointFirstNumberTooLong", std::string(".").append(131, '5') + " 1", -9,
       error_of("\r getgf: a number of more than 131 characters\n")},
  };
  for (const FailureCase &row : cases) {
    const Read read = read_block(row.text, 1, 2);
    EXPECT_EQ(read.result, row.result) << row.name;
    EXPECT_EQ(read.messages, row.messages) << row.name;
  }
}

// Every token must convert exactly as the standard decimal conversion does,
// for short frequencies as for tokens with more digits than a double holds.
TEST(Getgf, NumbersConvertExactlyAsTheStandardConversion) {
  std::uint64_t state = 12345;
  // A linear congruential step on a fixed state, so the tokens are the same in each run. The
  // unsigned product is meant to wrap, and the value is taken from bit 33 upwards because the low
  // bits of such a generator repeat after short periods.
  auto next = [&state](int bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and must round to the even one,
  // 9007199254740992. A conversion that gathers digits in a double and then scales them can miss
  // such cases.
  std::vector<std::string> tokens = {"0",
                                     "1",
                                     "100",
                                     "0.1",
                                     "0.3",
                                     "1.",
                                     "0.999999999999999",
                                     "0.1000000000000000055511151231257827",
                                     "9007199254740993",
                                     "9007199254740992.5",
                                     "0.00000000000000000000000123",
                                     "123456789012345678901234"};
  for (int i = 0; i < 5000; ++i) {
    std::string token;
    const int whole = next(4), decimals = next(20);
    for (int d = 0; d < whole; ++d) token += static_cast<char>('0' + next(10));
    token += '.';
    for (int d = 0; d < decimals; ++d) token += static_cast<char>('0' + next(10));
    // With no digit on either side the token is a lone point, which getgf skips as a separator;
    // the block would then be one number short.
    tokens.push_back(token == "." ? "0" : token);
  }
  std::string text;
  // The added zero leaves the value unchanged, so the original token still gives the expected
  // number. The trailing space ends the last number, hence result 0 and not -1.
  for (const std::string &token : tokens) text += (token[0] == '.' ? "0" : "") + token + " ";
  const Read read = read_block(text, static_cast<Count>(tokens.size()), 0);
  ASSERT_EQ(read.result, 0);
  ASSERT_EQ(read.values.size(), tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i)
    EXPECT_EQ(read.values[i], std::strtod(tokens[i].c_str(), nullptr)) << tokens[i];
}

// No populations means no number to wait for, and this has a result of its own.
TEST(Getgf, NothingToReadIsMinusEight) { EXPECT_EQ(read_block("0.5 10", 0, 3).result, -8); }

// The name block and slots of a run with `populations` populations.
struct Names {
  // The list points into the struct's own vectors, so a copy would still refer to the original's
  // storage. Only the first slot is set, to the start of the block; the others begin as null and
  // show as '(null)' until a reader fills them. The 0x7f filling makes a missing terminator
  // visible.
  std::vector<char> block;
  std::vector<String> slots;
  Otulist poplist{};
  Names(Count populations, std::size_t bytes) : block(bytes, '\x7f'), slots(populations) {
    poplist.size = populations;
    poplist.name = slots.data();
    if (populations > 0) slots[0] = block.data();
  }
  std::vector<std::string> stored() const {
    std::vector<std::string> names;
    for (String name : slots) names.emplace_back(name == nullptr ? "(null)" : name);
    return names;
  }
};

TEST(Getgf, NameListInsideTheBlockNamesThePopulations) {
  Names names(2, 4);
  const Read read = read_block("#P = (a,b) 0.6 0.4 10 0.2 0.8 20\n", 2, 2, &names.poplist, 4);
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.values, (std::vector<double>{0.6, 0.4, 10, 0.2, 0.8, 20}));
  EXPECT_EQ(names.stored(), (std::vector<std::string>{"a", "b"}));
}

// The 2 after '#P' is used up by the directive and does not become a frequency. The name size is 0
// because no list was given, yet the block still needs four bytes for '1' and '2' with their
// terminators.
TEST(Getgf, PopulationNumberInsideTheBlockGivesNumericNames) {
  Names names(2, 4);
  const Read read = read_block("0.6 #P = 2 0.4 10 0.2 0.8 20\n", 2, 2, &names.poplist, 0);
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.values, (std::vector<double>{0.6, 0.4, 10, 0.2, 0.8, 20}));
  EXPECT_EQ(names.stored(), (std::vector<std::string>{"1", "2"}));
}

// The list has two slots and four bytes. It is given one name, then a value that is neither number
// nor list, then three names that would need six bytes.
TEST(Getgf, NamesThatCannotBeReadFailWithMinusFour) {
  const std::string fail_population = error_of("\r getgf: fail to get the names of populations\n");
  {
    Names names(2, 4);
    const Read read = read_block("#P = (a) 0.5 0.5 10", 1, 2, &names.poplist, 4);
    EXPECT_EQ(read.result, -4);
    EXPECT_EQ(read.messages, fail_population);
  }
  {
    Names names(2, 4);
    const Read read = read_block("#P = x 0.5 0.5 10", 1, 2, &names.poplist, 0);
    EXPECT_EQ(read.result, -4);
    EXPECT_EQ(read.messages, fail_population);
  }
  {
    Names names(2, 4);
    const Read read = read_block("#P = (a,b,c) 0.5 0.5 10", 1, 2, &names.poplist, 4);
    EXPECT_EQ(read.result, -4);
    EXPECT_EQ(read.messages, fail_population);
  }
}

// ---------------------------------------------------------------- estss

// The records of one locus over `populations` populations, filled with a
// mark so that what estss writes, and what it leaves, shows.
struct Locus {
  // The matrices and the locus point at the vectors beside them, so a Locus must not be copied.
  // products has to be declared before root_products, whose length is taken from it. One
  // population gives no pairs and both stay empty.
  std::vector<Popdata> population;
  std::vector<double> products, root_products;
  Utmtx sum_product{}, sum_square_root_product{};
  Locdata locus{};
  explicit Locus(Count populations)
      : population(populations, Popdata{-7, -7, -7, nullptr, nullptr}),
        products(populations * (populations - 1) / 2 + 0u, -7),
        root_products(products.size(), -7) {
    sum_product = {static_cast<Count>(products.size()), products.data(), populations, nullptr};
    sum_square_root_product = {static_cast<Count>(products.size()), root_products.data(),
                               populations, nullptr};
    locus = {0,      population.data(), -7, -7, nullptr, &sum_product, &sum_square_root_product,
             nullptr};
  }
};

// Adding allele by allele takes 0.05 and 0.25 squared before 0.95 and 0.75 squared. The squares
// total 1.53, and 1 - 1.53 / 2 is 0.235.
TEST(Estss, MeanDiversityTakesItsSquaresDownTheColumns) {
  const double gf[] = {0.05, 0.95, 10, 0.25, 0.75, 10};
  Locus record(2);
  ASSERT_EQ(estss(&record.locus, gf, 2, 2), 0);
  EXPECT_EQ(record.locus.mean_diversity, 0.235);
  // Population by population the sum would end one step higher.
  EXPECT_NE(record.locus.mean_diversity,
            1 - (0.05 * 0.05 + 0.95 * 0.95 + 0.25 * 0.25 + 0.75 * 0.75) / 2);
}

// Four populations make 4 * 3 / 2 = 6 pairs, and (1, 3) stands at index 4.
TEST(Estss, PairsInPackedOrder) {
  // Population i has the single allele i of four: only the pair (1, 3),
  // sharing allele 1 as well, has a product.
  const double gf[] = {1, 0, 0, 0, 5,  //
                       0, 1, 0, 0, 5,  //
                       0, 0, 1, 0, 5,  //
                       0, 1, 0, 0, 5};
  Locus record(4);
  ASSERT_EQ(estss(&record.locus, gf, 4, 4), 0);
  EXPECT_EQ(record.products, (std::vector<double>{0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(record.root_products, (std::vector<double>{0, 0, 0, 0, 1, 0}));
}

// Two genes, the fewest the estimate can be made from: (2 * 0.58 - 1) / 1.
TEST(Estss, SampleSizeOfTwoGivesItsEstimate) {
  const double gf[] = {0.3, 0.7, 2};
  Locus record(1);
  ASSERT_EQ(estss(&record.locus, gf, 1, 2), 0);
  EXPECT_EQ(record.locus.population[0].unbiased_estimate_sum_square,
            2 * (0.3 * 0.3 + 0.7 * 0.7) - 1);
}

struct CheckCase {
  const char *name;
  std::vector<double> second;  // population 2; population 1 is always sound
  int code;
  std::string message;
};

class EstssCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(EstssCheck, RefusesOrKeepsThePopulation) {
  const CheckCase &row = GetParam();
  const Count alleles = static_cast<Count>(row.second.size() - 1);
  std::vector<double> gf(alleles + 1, 0.0);
  // The order of these two writes matters for '#A = 0': alleles is then 0, both go to gf[0], and
  // the sample size must win. Population 1 is left with no frequencies, so its sum of 0 is refused
  // before population 2 is reached.
  gf[0] = 1.0;
  gf[alleles] = 30;
  gf.insert(gf.end(), row.second.begin(), row.second.end());
  Locus record(2);
  Messages messages;
  EXPECT_EQ(estss(&record.locus, gf.data(), 2, alleles), row.code);
  EXPECT_EQ(messages.text(), row.message);
  if (row.code != 0) {  // nothing is written on failure
    EXPECT_EQ(record.locus.size, 0);
    EXPECT_EQ(record.locus.diversity, -7);
    // Population 1 is sound in the rows with alleles, yet its record keeps the mark: the checks
    // must finish for all populations before the first write.
    EXPECT_EQ(record.population[0].sum_square, -7);
    EXPECT_EQ(record.products[0], -7);
  }
}

const std::string over = "\r estss: sum of allele frequencies above upper bound at 2 population\n";
const std::string under = "\r estss: sum of allele frequencies below lower bound at 2 population\n";
const std::string below_two = "\r estss: sample size below 2 at 2 population\n";

// Both bounds are inclusive: 1.0011 and 0.9989 pass, and the next double outside each is refused.
// The order of checks shows in the codes: -0.5 and 0.1 sum to -0.4 but give 1, not 2, and a size
// of -0.5 gives 4, not 5. The frequencies 1.2 and -0.2 sum to 1, so only the sign check can catch
// them. NaN compares false with everything, so a plain test for below zero would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, EstssCheck,
    testing::Values(
        CheckCase{"SumJustBelowTheUpperBound", {0.5, 0.501, 8}, 0, ""},
        CheckCase{"SumAboveTheUpperBound", {0.5, 0.5012, 8}, 3, over},
        CheckCase{"SumJustAboveTheLowerBound", {0.5, 0.499, 8}, 0, ""},
        CheckCase{"SumBelowTheLowerBound", {0.5, 0.4988, 8}, 2, under},
        CheckCase{"SumAtTheUpperBound", {1.0011, 8}, 0, ""},
        CheckCase{"SumAtTheLowerBound", {0.9989, 8}, 0, ""},
        CheckCase{"SumOneStepAboveTheUpperBound", {std::nextafter(1.0011, 2.0), 8}, 3, over},
        CheckCase{"SumOneStepBelowTheLowerBound", {std::nextafter(0.9989, 0.0), 8}, 2, under},
        // '#A = 0': no population can be sound, the first one is refused.
        CheckCase{"NoAlleleSumsToZero",
                  {8},
                  2,
                  "\r estss: sum of allele frequencies below lower bound at 1 population\n"},
        CheckCase{"NegativeFrequency",
                  {1.2, -0.2, 8},
                  1,
                  "\r estss: negative allele frequency at 2 population\n"},
        CheckCase{"NegativeFrequencyBeforeTheSum",
                  {-0.5, 0.1, 8},
                  1,
                  "\r estss: negative allele frequency at 2 population\n"},
        CheckCase{"NegativeSampleSize",
                  {0.5, 0.5, -8},
                  4,
                  "\r estss: negative sample size at 2 population\n"},
        // The unbiased estimate divides by n - 1: fewer than two genes are
        // refused, whatever the fraction.
        CheckCase{"SampleSizeOfZero", {0.5, 0.5, 0}, 5, below_two},
        CheckCase{"SampleSizeOfOne", {0.5, 0.5, 1}, 5, below_two},
        CheckCase{"SampleSizeOfOneAndAHalf", {0.5, 0.5, 1.5}, 5, below_two},
        CheckCase{"SampleSizeJustBelowTwo", {0.5, 0.5, 1.999}, 5, below_two},
        CheckCase{"SampleSizeOneStepBelowTwo", {0.5, 0.5, std::nextafter(2.0, 0.0)}, 5, below_two},
        CheckCase{"SampleSizeOfTwo", {0.5, 0.5, 2}, 0, ""},
        CheckCase{"NegativeSampleSizeBeforeBelowTwo",
                  {0.5, 0.5, -0.5},
                  4,
                  "\r estss: negative sample size at 2 population\n"},
        CheckCase{"NotANumberIsRefused",
                  {0.5, std::nan(""), 8},
                  1,
                  "\r estss: negative allele frequency at 2 population\n"}),
    [](const testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// The checks run population by population. A search for negative frequencies over the whole block
// first would return 1 here.
TEST(Estss, FirstFailingPopulationIsReported) {
  // Population 1 sums too high, population 2 has a negative frequency.
  const double gf[] = {0.6, 0.6, 10, -0.1, 1.1, 10};
  Locus record(2);
  Messages messages;
  EXPECT_EQ(estss(&record.locus, gf, 2, 2), 3);
  EXPECT_EQ(messages.text(),
            "\r estss: sum of allele frequencies above upper bound at 1 population\n");
}

}  // namespace
