// PHYLIP square matrices and the ten-character names PHYLIP's programs need.
#include <gtest/gtest.h>

#include "export.h"

namespace {

// Covers both ways of making names fit for PHYLIP, and the square matrix they label. Strict names
// are cut to ten bytes and kept unique: a clash gives up its tail for a number, so the second
// Stony_Poin becomes Stony_Po_2, or _3 if another name's own cut is already Stony_Po_2. A two-byte
// character that would straddle the limit is dropped whole, leaving nine bytes.
TEST(PhylipStrictNames, CutToTenUniqueAndFreeOfTreeCharacters) {
  const struct {
    const char *what;
    std::vector<std::string> names;
    std::vector<std::string> labels;
  } cases[] = {
      // Blanks become _ as PHYLIP's programs write them into their trees.
      {"short names stay", {"Oak Hill", "Red Fen"}, {"Oak_Hill", "Red_Fen"}},
      {"long names are cut", {"Lake Inawashiro", "Lake Biwa"}, {"Lake_Inawa", "Lake_Biwa"}},
      {"a repeated cut is numbered",
       {"Stony Point A", "Stony Point B"},
       {"Stony_Poin", "Stony_Po_2"}},
      {"a number never takes another's cut",
       {"Stony Point A", "Stony Point B", "Stony_Po_2"},
       {"Stony_Poin", "Stony_Po_3", "Stony_Po_2"}},
      {"names alike but for blanks and _",
       {"Oak Hill", "Oak_Hill", "Oak\tHill"},
       {"Oak_Hill", "Oak_Hill_2", "Oak_Hill_3"}},
      {"tree characters become _", {"a(b):c,d;e'f[g]"}, {"a_b__c_d_e"}},
      {"a UTF-8 character counts its bytes", {"Lake Z\xC3\xBCrich"}, {"Lake_Z\xC3\xBCri"}},
      {"a two-byte character at the cut", {"123456789\xC3\xBC"}, {"123456789"}},
  };
  for (const auto &c : cases) EXPECT_EQ(exports::phylip_strict_names(c.names), c.labels) << c.what;
}

TEST(PhylipFullNames, BlanksInsideANameBecomeUnderscores) {
  EXPECT_EQ(exports::phylip_full_names({"Lake Biwa", "Mill\tCreek", "Fen"}),
            (std::vector<std::string>{"Lake_Biwa", "Mill_Creek", "Fen"}));
}

// The matrix writer takes labels as they come: a long one is not cut and a blank inside stays, so
// names must be prepared beforehand.
TEST(PhylipMatrix, LabelsPaddedToTenThenTheRowInFullPrecision) {
  // Pairs 1-2, 1-3 and 2-3; each is written twice, mirrored across a zero diagonal.
  double packed[] = {0.1, 1.0 / 3.0, 2.5};
  const Utmtx matrix{3, packed, 3, nullptr};
  EXPECT_EQ(exports::phylip_matrix({"A", "Lake_Inawashiro", "Lake Inawa"}, matrix),
            "3\n"
            "A          0 0.1 0.3333333333333333\n"
            "Lake_Inawashiro 0.1 0 2.5\n"
            "Lake Inawa 0.3333333333333333 2.5 0\n");
}

}  // namespace
