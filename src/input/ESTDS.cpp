// ESTDS: the distance sums of one locus from its frequencies as read, for a
// run that attached them (prepds): the number of alleles, and for every pair
// of populations in packed order the sums over the alleles, in allele order
// from 0, of (x - y)^2 (Reynolds' distance), of |x - y| (Prevosti's), and
// the root of half the first (Rogers'). A locus without them is left as it is.
#include <cmath>
#include <cstddef>

#include "diag.h"
#include "input.h"
#include "memory.h"

namespace {

constexpr char MODULE[] = "ESTDS";

struct Rows {
  size_r *square;
  size_r *absolute;
};

// The pairs (a, a + 1) ... (a, P - 1) side by side, from the frequencies
// allele by allele (`columns`, P to a column): each pair's sums still run
// over its alleles in order from 0, the pairs being independent of each
// other, so that the compiler may take several at once.
void sum_row(const size_r *columns, Count number_populations, Count number_alleles, Count a,
             Rows row) {
  const std::size_t others = std::size_t{number_populations} - a - 1;
  size_r *__restrict square = row.square;
  size_r *__restrict absolute = row.absolute;
  for (std::size_t b = 0; b < others; ++b) square[b] = absolute[b] = 0.0;
  for (Count allele = 0; allele < number_alleles; ++allele) {
    const size_r *__restrict column = columns + std::size_t{number_populations} * allele;
    const size_r x = column[a];
    const size_r *__restrict y = column + a + 1;
    for (std::size_t b = 0; b < others; ++b) {
      const size_r difference = x - y[b];
      square[b] = square[b] + difference * difference;
      absolute[b] = absolute[b] + std::fabs(difference);
    }
  }
}

size_r *zeros(std::size_t values) {
  bool ok;
  return static_cast<size_r *>(mem::zalloc(values * sizeof(size_r), ok));
}

}  // namespace

void estds(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles) {
  auto *sums = static_cast<Dstsums *>(locus->vptr_locdatainf);
  if (sums == nullptr) return;
  sums->number_alleles = number_alleles;
  const std::size_t pairs = number_of_pairs(number_populations);
  if (pairs == 0 || (sums->sum_square_difference == nullptr &&
                     sums->root_half_sum_square_difference == nullptr &&
                     sums->sum_absolute_difference == nullptr))
    return;
  // The frequencies allele by allele, then room for the sums of the arrays
  // not asked for.
  const std::size_t values = std::size_t{number_populations} * number_alleles;
  size_r *work = zeros(values + 2 * pairs);
  if (work == nullptr) DIAG_FAIL_HERE();
  const std::size_t row = std::size_t{number_alleles} + 1;
  for (Count population = 0; population < number_populations; ++population)
    for (Count allele = 0; allele < number_alleles; ++allele)
      work[std::size_t{number_populations} * allele + population] = gf[row * population + allele];
  size_r *square = sums->sum_square_difference ? sums->sum_square_difference : work + values;
  size_r *absolute =
      sums->sum_absolute_difference ? sums->sum_absolute_difference : work + values + pairs;
  for (Count a = 0; a + 1 < number_populations; ++a) {
    const std::size_t first = pair_index(a, a + 1u, number_populations);
    sum_row(work, number_populations, number_alleles, a, {square + first, absolute + first});
  }
  if (sums->root_half_sum_square_difference != nullptr)
    for (std::size_t pair = 0; pair < pairs; ++pair)
      sums->root_half_sum_square_difference[pair] = std::sqrt(square[pair] * 0.5);
  mem::release(work);
}
