// ESTDS: the distance sums of one locus from its frequencies, for a run that
// attached them (prepds): the number of alleles, and for every pair of
// populations in packed order the sums over the alleles, in allele order
// from 0, of (x - y)^2 (Reynolds' distance), of |x - y| (Prevosti's), and
// the root of half the first (Rogers'), each array in the group-major order
// of the records (records.h). They are taken wherever the
// locus's pairwise sums are (pairwise.cpp), in a helper thread of the
// loading pass as well. A locus without them is left as it is.
//
// The differentiation distances read per population the sample of n genes
// and the gene diversity corrected for it, h = n (1 - sum_j x_j^2) / (n - 1)
// (sum_j x_j^2 in allele order from 0, as the locus record's own sum), taken
// where the locus is read, and per pair the sample-size term of Nei and
// Chesser's Ht, Hs / (2 n~) with Hs = (h_x + h_y) / 2 and n~ = 2 n_x n_y /
// (n_x + n_y) the harmonic mean of the two samples, in this order:
// ((h_x + h_y) / 2) / (2 ((2 n_x) n_y / (n_x + n_y))).
#include <cmath>
#include <cstddef>

#include "diag.h"
#include "input.h"
#include "memory.h"

namespace {

constexpr char MODULE[] = "ESTDS";

bool nothing_asked(const Dstsums &sums) {
  return sums.sum_square_difference == nullptr && sums.root_half_sum_square_difference == nullptr &&
         sums.sum_absolute_difference == nullptr && sums.sample_size_term == nullptr;
}

// The sample-size terms of the pairs (a, a + 1) ... (a, P - 1).
void sample_size_row(const Dstsums &sums, Count number_populations, Count a, size_r *term) {
  const size_r *n = sums.sample_size;
  const size_r *h = sums.heterozygosity;
  for (Count b = static_cast<Count>(a + 1); b < number_populations; ++b) {
    const size_r harmonic = (2.0 * n[a]) * n[b] / (n[a] + n[b]);
    term[b - a - 1] = ((h[a] + h[b]) / 2.0) / (2.0 * harmonic);
  }
}

// The pairs (a, a + 1) ... (a, P - 1) side by side, from the frequencies
// allele by allele (`columns`, `stride` apart): each pair's sums still run
// over its alleles in order from 0, the pairs being independent of each
// other, so that the compiler may take several at once.
void sum_row(const size_r *columns, std::size_t stride, Count number_populations,
             Count number_alleles, Count a, size_r *__restrict square,
             size_r *__restrict absolute) {
  const std::size_t others = std::size_t{number_populations} - a - 1;
  for (std::size_t b = 0; b < others; ++b) square[b] = absolute[b] = 0.0;
  for (Count allele = 0; allele < number_alleles; ++allele) {
    const size_r *__restrict column = columns + stride * allele;
    const size_r x = column[a];
    const size_r *__restrict y = column + a + 1;
    for (std::size_t b = 0; b < others; ++b) {
      const size_r difference = x - y[b];
      square[b] = square[b] + difference * difference;
      absolute[b] = absolute[b] + std::fabs(difference);
    }
  }
}

}  // namespace

void estds_columns(Locdata *locus, const size_r *columns, std::size_t stride,
                   Count number_populations, Count number_alleles) {
  auto *sums = static_cast<Dstsums *>(locus->vptr_locdatainf);
  if (sums == nullptr) return;
  sums->number_alleles = number_alleles;
  if (nothing_asked(*sums)) return;
  DIAG_ASSERT(number_populations <= MAX_POPULATIONS);  // the records hold no more
  // A row of pairs (a, a + 1) ... (a, P - 1), stored in the sums asked for.
  size_r square[MAX_POPULATIONS];
  size_r absolute[MAX_POPULATIONS];
  size_r root[MAX_POPULATIONS];
  size_r sample_size_term[MAX_POPULATIONS];
  const std::size_t stride_of_groups = group_stride_of(sums->vptr_dstsumsinf);
  const auto store = [&](size_r *array, std::size_t first, const size_r *row, std::size_t count) {
    if (array != nullptr) store_pairs({array, stride_of_groups}, first, row, count);
  };
  for (Count a = 0; a + 1 < number_populations; ++a) {
    const std::size_t first = pair_index(a, a + 1u, number_populations);
    const std::size_t others = std::size_t{number_populations} - a - 1;
    sum_row(columns, stride, number_populations, number_alleles, a, square, absolute);
    store(sums->sum_square_difference, first, square, others);
    store(sums->sum_absolute_difference, first, absolute, others);
    if (sums->sample_size_term != nullptr) {
      sample_size_row(*sums, number_populations, a, sample_size_term);
      store(sums->sample_size_term, first, sample_size_term, others);
    }
    if (sums->root_half_sum_square_difference == nullptr) continue;
    for (std::size_t b = 0; b < others; ++b) root[b] = std::sqrt(square[b] * 0.5);
    store(sums->root_half_sum_square_difference, first, root, others);
  }
}

void estds_populations(Locdata *locus, const size_r *gf, Count number_populations,
                       Count number_alleles) {
  auto *sums = static_cast<Dstsums *>(locus->vptr_locdatainf);
  if (sums == nullptr || sums->heterozygosity == nullptr) return;
  const std::size_t row = std::size_t{number_alleles} + 1;
  for (Count population = 0; population < number_populations; ++population) {
    const size_r *frequencies = gf + row * population;
    size_r sum_square = 0.0;
    for (Count allele = 0; allele < number_alleles; ++allele)
      sum_square += frequencies[allele] * frequencies[allele];
    const size_r n = frequencies[number_alleles];
    sums->sample_size[population] = n;
    sums->heterozygosity[population] = (n * (1.0 - sum_square)) / (n - 1.0);
  }
}

void estds(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles) {
  auto *sums = static_cast<Dstsums *>(locus->vptr_locdatainf);
  if (sums == nullptr) return;
  estds_populations(locus, gf, number_populations, number_alleles);
  sums->number_alleles = number_alleles;
  if (nothing_asked(*sums) || number_populations < 2) return;
  bool allocated;
  auto *columns = static_cast<size_r *>(
      mem::zalloc(std::size_t{number_populations} * number_alleles * sizeof(size_r), allocated));
  if (!allocated) DIAG_FAIL_HERE();
  const std::size_t row = std::size_t{number_alleles} + 1;
  for (Count population = 0; population < number_populations; ++population)
    for (Count allele = 0; allele < number_alleles; ++allele)
      columns[std::size_t{number_populations} * allele + population] =
          gf[row * population + allele];
  estds_columns(locus, columns, number_populations, number_populations, number_alleles);
  mem::release(columns);
}
