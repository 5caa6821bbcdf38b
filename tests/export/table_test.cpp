// Tables for R and pandas: numbers that read back to the same double, names
// as UTF-8, fields that both readers take whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "export.h"

namespace {

// The shorter of plain and exponent notation wins and a tie goes to plain: 0.0001 takes six
// characters against five for 1e-04, while 0.001 and 1e-03 both take five. Negative zero keeps its
// sign, but NaN of either sign gives the same text.
TEST(NumberText, ShortestDecimalOrTheSpecialValues) {
  const struct {
    double value;
    const char *text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},
      {100.0, "100"},
      {1e-5, "1e-05"},
      {0.0001, "1e-04"},
      {0.001, "0.001"},
      {1e21, "1e+21"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-0.003651, "-0.003651"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
  };
  for (const auto &c : cases) EXPECT_EQ(exports::number_text(c.value), c.text) << c.text;
}

// Random bit patterns reach the whole span of exponents, and the fixed seed repeats the same
// values on every run. The bound of 24 characters is a sign, 17 digits, a point and an exponent
// such as e-308: 1 + 17 + 1 + 5.
TEST(NumberText, EveryTextReadsBackToItsDouble) {
  std::mt19937_64 random(20261223);
  for (int k = 0; k < 100000; ++k) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN compares unequal even to itself, so the comparison below would fail for it.
    if (!std::isfinite(value)) continue;
    const std::string text = exports::number_text(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // Never more digits than the 17 that any double needs.
    EXPECT_LE(text.size(), 24u) << text;
  }
}

// The fallback inputs break UTF-8 in different ways: 0x81 is a continuation byte without a lead,
// 0xF1 a lead byte with nothing after it, and 0xE0 is followed by another lead byte.
TEST(Utf8Name, Utf8KeptOtherBytesReadAsCodePage437) {
  EXPECT_EQ(exports::utf8_name("Lake Biwa"), "Lake Biwa");
  EXPECT_EQ(exports::utf8_name("Z\xC3\xBCrich"), "Z\xC3\xBCrich");    // UTF-8 already
  EXPECT_EQ(exports::utf8_name("Z\x81rich"), "Z\xC3\xBCrich");        // 0x81 is u-umlaut in 437
  EXPECT_EQ(exports::utf8_name("\xF1"), "\xC2\xB1");                  // the plus-minus sign
  EXPECT_EQ(exports::utf8_name("\xE0\xE1"), "\xCE\xB1\xC3\x9F");      // alpha, sharp s
  EXPECT_EQ(exports::utf8_name("\xC0\x80"), "\xE2\x94\x94\xC3\x87");  // overlong: not UTF-8
}

TEST(TableField, QuotedOnlyWhenAReaderWouldSplitIt) {
  EXPECT_EQ(exports::table_field("Oak Hill"), "Oak Hill");
  EXPECT_EQ(exports::table_field("Oak\tHill"), "\"Oak\tHill\"");
  // Inner quotes are doubled, so the result ends in three: two for the quote after hi and one
  // closing the field.
  EXPECT_EQ(exports::table_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(exports::table_field("two\nlines"), "\"two\nlines\"");
}

// A packed value fills two mirrored cells: -0.125, the pair (1,2), stands in row B under C and in
// row C under B.
TEST(SquareTable, FullMatrixWithZeroDiagonalFromPackedPairs) {
  // Pairs (0,1), (0,2), (1,2) of three populations.
  double packed[] = {0.5, 1.25, -0.125};
  const Utmtx matrix{3, packed, 3, nullptr};
  const auto table = exports::square_table({"A", "B", "C"}, matrix, "population");
  EXPECT_EQ(exports::table_text(table),
            "population\tA\tB\tC\n"
            "A\t0\t0.5\t1.25\n"
            "B\t0.5\t0\t-0.125\n"
            "C\t1.25\t-0.125\t0\n");
}

}  // namespace
