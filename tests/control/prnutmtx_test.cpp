/*
 * Checks the exact text that prnutmtx writes for a triangular matrix stored as a flat array, by
 * printing into a memory stream and comparing strings. Small matrices are compared with literal
 * text, larger ones with a second rendering built here from the layout rules. Each generated value
 * encodes its own row and column, so an element printed in the wrong place changes the text. The
 * remaining tests cover a null title, a matrix without items, the argument codes and sizes that
 * contradict each other.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag.h"
#include "control.h"

namespace {

// What prnutmtx writes for a matrix whose element of items c < r is
// r + c / 100 (so every printed value names its own pair).
std::string printed(const char *title, unsigned n, std::vector<double> *data_out = nullptr) {
  std::vector<double> data(n * (n - 1) / 2);
  // Indices count from 0 but the values from 1: i = 0, j = 3 gives 4 + 1/100 = 4.01, expected in
  // row 4 under column 1.
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j) data[pair_index(i, j, n)] = (j + 1) + (i + 1) / 100.0;
  if (data_out) *data_out = data;
  Utmtx matrix{static_cast<Count>(data.size()), data.empty() ? nullptr : data.data(),
               static_cast<Count>(n), nullptr};
  char *buffer = nullptr;
  std::size_t length = 0;
  std::FILE *out = open_memstream(&buffer, &length);
  EXPECT_EQ(prnutmtx(title, out, &matrix), 0);
  std::fclose(out);
  // The stream sets buffer and length reliably only once it is flushed or closed, hence the fclose
  // first. The buffer then belongs to the caller, who frees it.
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

// One blank and nine places make ten characters, the width of a column number in the heading.
std::string cell(unsigned column, unsigned row) {
  char text[16];
  std::snprintf(text, sizeof text, " %9.4f", row + column / 100.0);
  return text;
}

// The expected lower triangle, built from the layout rules: blocks of seven
// columns, rows below each block's first column.
std::string expected(const char *title, unsigned n) {
  std::string text = std::string("\n matrix: ") + title + "\n";
  // Column n has no row below it, so it starts no block. For n = 16 the blocks are columns 1-7,
  // 8-14 and 15.
  for (unsigned first = 1; first < n; first += 7) {
    const unsigned last = std::min(first + 6, n - 1);
    text += "\n      ";
    for (unsigned c = first; c <= last; ++c) {
      const std::string number = std::to_string(c);
      text += std::string(10 - number.size(), ' ') + number;
    }
    text += "\n";
    for (unsigned r = first + 1; r <= n; ++r) {
      char number[8];
      std::snprintf(number, sizeof number, "%6u", r);
      text += number;
      // Row r stops at column r - 1, so row 3 has two cells, while rows below the block's last
      // column fill its whole width.
      for (unsigned c = first; c <= std::min(r - 1, last); ++c) text += cell(c, r);
      text += "\n";
    }
  }
  return text;
}

TEST(Prnutmtx, TwoItemsOneElement) {
  EXPECT_EQ(printed("DA distances", 2),
            "\n matrix: DA distances\n\n               1\n     2    2.0100\n");
}

TEST(Prnutmtx, FourItemsAsInTheReport) {
  EXPECT_EQ(printed("DA distances", 4),
            "\n matrix: DA distances\n"
            "\n               1         2         3\n"
            "     2    2.0100\n"
            "     3    3.0100    3.0200\n"
            "     4    4.0100    4.0200    4.0300\n");
}

TEST(Prnutmtx, BlocksOfSevenColumns) {
  // Sizes on both sides of a block's edge: 8 and 15 items fill one and two blocks exactly, 9 and
  // 16 open another block with a single column.
  for (unsigned n : {8u, 9u, 15u, 16u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(printed("t", n), expected("t", n));
  }
  // n = 16: the third block holds column 15 and row 16 alone.
  const std::string sixteen = printed("t", 16);
  EXPECT_NE(sixteen.find("\n              15\n    16   16.1500\n"), std::string::npos);
  EXPECT_EQ(sixteen.substr(sixteen.size() - 18), "\n    16   16.1500\n");
}

TEST(Prnutmtx, NullTitleNegativeElementAndNoItems) {
  std::vector<double> data{-0.0123};
  Utmtx matrix{1, data.data(), 2, nullptr};
  char *buffer = nullptr;
  std::size_t length = 0;
  std::FILE *out = open_memstream(&buffer, &length);
  EXPECT_EQ(prnutmtx(nullptr, out, &matrix), 0);
  Utmtx empty{0, nullptr, 0, nullptr};
  EXPECT_EQ(prnutmtx("x", out, &empty), 0);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, length),
            "\n matrix: \n\n               1\n     2   -0.0123\n"
            "\n matrix: x\n       no data available\n");
  std::free(buffer);
}

TEST(Prnutmtx, ArgumentCodesWriteNothing) {
  std::vector<double> data{1.0};
  Utmtx matrix{1, data.data(), 2, nullptr};
  // Null data with one comparison announced is an error, unlike the empty matrix above, whose
  // count is 0.
  Utmtx no_data{1, nullptr, 2, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(prnutmtx("x", nullptr, &matrix), 1);
  EXPECT_EQ(prnutmtx("x", stdout, nullptr), 2);
  EXPECT_EQ(prnutmtx("x", stdout, &no_data), 3);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("\n Run-Time Error: File(PRNUTMTX) Line("), 0u);
}

TEST(PrnutmtxDeath, SizesThatDisagree) {
  std::vector<double> data{1.0, 2.0};
  // Two items make 2 * 1 / 2 = 1 comparison, but the matrix announces 2.
  Utmtx matrix{2, data.data(), 2, nullptr};
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        prnutmtx("x", stdout, &matrix);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "Assertion failed: number_comparisons == \\(number\\*number-number\\)/2, file PRNUTMTX");
}

}  // namespace
