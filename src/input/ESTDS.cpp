// ESTDS: the distance sums of one locus from its frequencies as read, for a
// run that attached them (prepds): the number of alleles, and for every pair
// of populations in packed order the sums over the alleles, in allele order
// from 0, of (x - y)^2 (Reynolds' distance), of |x - y| (Prevosti's), and
// the root of half the first (Rogers'). A locus without them is left as it is.
#include <cmath>
#include <cstddef>

#include "input.h"

namespace {

// Each pair's sums over its alleles; the arrays not asked for are passed by.
void sum_pair(const size_r *row_a, const size_r *row_b, Count number_alleles, Dstsums &sums,
              std::size_t pair) {
  size_r square = 0.0;
  size_r absolute = 0.0;
  for (Count allele = 0; allele < number_alleles; ++allele) {
    const size_r difference = row_a[allele] - row_b[allele];
    square += difference * difference;
    absolute += std::fabs(difference);
  }
  if (sums.sum_square_difference != nullptr) sums.sum_square_difference[pair] = square;
  if (sums.root_half_sum_square_difference != nullptr)
    sums.root_half_sum_square_difference[pair] = std::sqrt(square * 0.5);
  if (sums.sum_absolute_difference != nullptr) sums.sum_absolute_difference[pair] = absolute;
}

}  // namespace

void estds(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles) {
  auto *sums = static_cast<Dstsums *>(locus->vptr_locdatainf);
  if (sums == nullptr) return;
  sums->number_alleles = number_alleles;
  if (sums->sum_square_difference == nullptr && sums->root_half_sum_square_difference == nullptr &&
      sums->sum_absolute_difference == nullptr)
    return;
  const std::size_t row = std::size_t{number_alleles} + 1;
  std::size_t pair = 0;
  for (Count a = 0; a + 1 < number_populations; ++a)
    for (Count b = static_cast<Count>(a + 1); b < number_populations; ++b, ++pair)
      sum_pair(gf + row * a, gf + row * b, number_alleles, *sums, pair);
}
