// The lexical routines every reader of the data file shares.
#include <gtest/gtest.h>

#include <string>

#include "input.h"
#include "support.h"

namespace {

// ---------------------------------------------------------------- getn

struct GetnCase {
  const char *name;
  const char *text;  // the stream just after a directive letter
  // 0 for a number and -1 for a number that runs into the end of the file, both successes; 1 or
  // more for a list, its kept characters plus one; -2 and below for the failures, a code for each
  // kind.
  int result;
  Count number;      // checked when the result is not a failure
  const char *rest;  // what is left on the stream
};

class Getn : public testing::TestWithParam<GetnCase> {};

TEST_P(Getn, ReadsTheValueAfterTheEqualsSign) {
  const GetnCase &row = GetParam();
  Stream stream(row.text);
  // A start value that no row expects, so a success that leaves the output unwritten fails the
  // comparison.
  Count number = 4321;
  EXPECT_EQ(getn(stream.get(), &number), row.result);
  if (row.result >= -1) {
    EXPECT_EQ(number, row.number);
  }
  // A result of -1 has already met the end of the file, and after a failure the position in the
  // stream is not part of what is tested.
  if (row.result >= 0) {
    EXPECT_EQ(stream.rest(), row.rest);
  }
}

// List results count the commas and the kept spaces: "North,South,East" is 5 + 5 + 4 letters and 2
// commas, 16 characters, so 17 with 3 elements. Elements are the commas plus one, which makes "()"
// one empty element with the result 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Getn,
    testing::Values(GetnCase{"NumberPushesBackItsEnd", " = 12x", 0, 12, "x"},
                    GetnCase{"NumberAtTheEndOfTheFile", "=12", -1, 12, ""},
                    GetnCase{"TextBeforeTheEqualsIsSkipped", " pops: 4 = 7;", 0, 7, ";"},
                    GetnCase{"EqualsInsideACommentDoesNotCount", " /* = 3 */ = 5 ", 0, 5, " "},
                    GetnCase{"SlashEqualsCountsAsEquals", " /= 5\n", 0, 5, "\n"},
                    GetnCase{"SlashBeforeOtherTextIsText", " / x = 6\n", 0, 6, "\n"},
                    GetnCase{"BlanksAndCommentsAfterEquals", " = /* c */\n\t\v\f\r 9 ", 0, 9, " "},
                    GetnCase{"LeadingZeros", " = 00012,", 0, 12, ","},
                    GetnCase{"LargestNumber", " = 65535 ", 0, 65535, " "},
                    GetnCase{"ListCountsElementsAndSize", " = (North,South,East) #", 17, 3, " #"},
                    GetnCase{"ListKeepsSpacesDropsLineBreaks", " = (a, b\r\n\v\f)", 5, 2, ""},
                    GetnCase{"EmptyList", " = ()", 1, 1, ""},
                    GetnCase{"EmptyElements", " = (,)", 2, 2, ""},
                    GetnCase{"CommentIsNotRecognisedInAList", " = (/*,*/)", 6, 2, ""},
                    GetnCase{"NoEqualsBeforeTheEnd", " 4", -3, 0, ""},
                    GetnCase{"CommentBeforeEqualsDoesNotEnd", " /* = 4", -2, 0, ""},
                    GetnCase{"ListDoesNotEnd", " = (a,b", -4, 0, ""},
                    GetnCase{"SlashWithoutAsteriskAfterEquals", " = /4", -5, 0, ""},
                    GetnCase{"CommentAfterEqualsDoesNotEnd", " = /* 4", -6, 0, ""},
                    GetnCase{"EndOfFileAfterEquals", " = \n", -7, 0, ""},
                    GetnCase{"SignIsNotAValue", " = -1", -8, 0, ""},
                    GetnCase{"WordIsNotAValue", " = four", -8, 0, ""},
                    GetnCase{"NumberAbove65535", " = 65536", -9, 0, ""},
                    GetnCase{"NumberFarAbove65535", " = 4294967297 ", -9, 0, ""}),
    [](const testing::TestParamInfo<GetnCase> &info) { return std::string(info.param.name); });

// 32766 characters plus one give 32767, the largest value of a signed 16-bit integer; one more
// character turns the result into the failure -10.
TEST(Getn, ListOf32766CharactersIsTheLongest) {
  const std::string longest = " = (" + std::string(32766, 'x') + ")";
  Stream fits(longest);
  Count number = 0;
  EXPECT_EQ(getn(fits.get(), &number), 32767);
  EXPECT_EQ(number, 1);

  const std::string too_long = " = (" + std::string(32767, 'x') + ")";
  Stream refused(too_long);
  EXPECT_EQ(getn(refused.get(), &number), -10);
}

// ---------------------------------------------------------------- endcom

struct EndcomCase {
  const char *text;  // just after "/*"
  // 0 when the comment closes, 1 when the stream ends first.
  int result;
  const char *rest;
};

TEST(Endcom, ClosesAtTheFirstAsteriskSlash) {
  const EndcomCase cases[] = {
      {" plain */rest", 0, "rest"}, {" a /* b */ d */", 0, " d */"},  // comments do not nest
      {" stars **/x", 0, "x"},      {" * / *\n/ */y", 0, "y"},       {"*/", 0, ""},
      {" never closed", 1, ""},     {" ends on a star *", 1, ""},
  };
  for (const EndcomCase &row : cases) {
    Stream stream(row.text);
    EXPECT_EQ(endcom(stream.get()), row.result) << row.text;
    // Checked for the unclosed comments too, where an empty rest shows that the stream was read to
    // its end.
    EXPECT_EQ(stream.rest(), row.rest) << row.text;
  }
}

}  // namespace
