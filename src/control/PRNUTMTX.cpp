// PRNUTMTX: a packed pairwise matrix as a titled lower triangle, in blocks of
// at most seven columns so that the report keeps a fixed width.
#include <algorithm>

#include "control.h"
#include "diag.h"

namespace {

constexpr char MODULE[] = "PRNUTMTX";
constexpr unsigned columns_per_block = 7;

// Items are numbered from 1 in the output; the element of items c < r.
size_r element(const Utmtx *matrix, unsigned column, unsigned row) {
  return matrix->data[pair_index(column - 1, row - 1, matrix->size_vector)];
}

void print_block(std::FILE *fileout, const Utmtx *matrix, unsigned first_column) {
  const unsigned number = matrix->size_vector;
  const unsigned last_column = std::min(first_column + columns_per_block - 1, number - 1);
  std::fputs("\n      ", fileout);
  for (unsigned column = first_column; column <= last_column; ++column)
    std::fprintf(fileout, " %9u", column);
  std::fputs("\n", fileout);
  for (unsigned row = first_column + 1; row <= number; ++row) {
    std::fprintf(fileout, "%6u", row);
    for (unsigned column = first_column; column <= std::min(row - 1, last_column); ++column)
      std::fprintf(fileout, " %9.4f", as_printed(element(matrix, column, row)));
    std::fputs("\n", fileout);
  }
}

}  // namespace

int prnutmtx(const char *title, std::FILE *fileout, const Utmtx *matrix) {
  if (fileout == nullptr) {
    DIAG_ERROR_HERE();
    return 1;
  }
  if (matrix == nullptr) {
    DIAG_ERROR_HERE();
    return 2;
  }
  const unsigned number_comparisons = matrix->size;
  const unsigned number = matrix->size_vector;
  DIAG_ASSERT(number_comparisons == (number*number-number)/2);
  if (matrix->data == nullptr && number_comparisons > 0) {
    DIAG_ERROR_HERE();
    return 3;
  }

  std::fprintf(fileout, "\n matrix: %s\n", title != nullptr ? title : "");
  if (number == 0) {
    std::fputs("       no data available\n", fileout);
    return 0;
  }
  for (unsigned first_column = 1; first_column < number; first_column += columns_per_block)
    print_block(fileout, matrix, first_column);
  return 0;
}
