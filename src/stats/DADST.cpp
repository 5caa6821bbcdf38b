// DADST: the DA distance DA(X, Y) = (W - sum over loci of w S(X, Y)) / L
// between every two populations, S the locus's sum over alleles of
// sqrt(x y), W the sum of the weights and L = number_loci. A monomorphic
// locus has S = 1 and adds nothing to the numerator, only to L. The sums
// are taken in place in the result matrix.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "diag.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "DADST";

constexpr diag::Message no_locus{diag::Code::no_locus, "\r dadst: no locus available\n"};
constexpr diag::Message no_polymorphic_locus{diag::Code::no_polymorphic_locus,
                                             "\r dadst: no polymorphic locus available\n"};

unsigned estimate(const Loclist *loci, Count number_loci, Count number_populations,
                  Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                  const size_r *summed, const Share *share);
void divide(size_r *distance, std::size_t first_pair, std::size_t last_pair, Count number_loci);

}  // namespace

unsigned dadst(const Loclist *loci, Count number_loci, Count number_populations,
               Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst) {
  return estimate(loci, number_loci, number_populations, number_registered_loci, wgt_loci, dadst,
                  nullptr, nullptr);
}

unsigned dadst_shared(const Loclist *loci, Count number_loci, Count number_populations,
                      Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                      const Share &share) {
  return estimate(loci, number_loci, number_populations, number_registered_loci, wgt_loci, dadst,
                  nullptr, &share);
}

unsigned dadst_summed(const Loclist *loci, Count number_loci, Count number_populations,
                      Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                      const size_r *summed) {
  return estimate(loci, number_loci, number_populations, number_registered_loci, wgt_loci, dadst,
                  summed, nullptr);
}

namespace {

// W less the weighted sums over loci in list order of the pairs first ...
// last - 1, divided by L. The pairs go a group of the records' order
// (records.h) at a time, whose terms lie side by side in each locus's
// array, and within a run of loci the groups of consecutive loci too, so
// that the loci stream by while the group's sums stay at hand.
void distances(const Loclist *loci, Count number_loci, Count number_registered_loci,
               const Tvcdata *wgt_loci, std::uint32_t number_polymorphic_loci,
               std::size_t first_pair, std::size_t last_pair, size_r *distance) {
  for (std::size_t first = first_pair; first < last_pair;) {
    const std::size_t last = std::min(last_pair, (first / pairwise_group + 1) * pairwise_group);
    size_r sums[pairwise_group];
    const std::size_t n = last - first;
    std::fill_n(sums, n, static_cast<size_r>(number_polymorphic_loci));
    for (Count index = 0; index < number_registered_loci; ++index) {
      const Count weight = wgt_loci->data[index];
      if (weight == 0) continue;
      const size_r factor = weight;
      const size_r *shared = &pairwise_of(*loci->locus[index].sum_square_root_product)[first];
      for (std::size_t at = 0; at < n; ++at) sums[at] = sums[at] - shared[at] * factor;
    }
    std::copy_n(sums, n, distance + first);
    first = last;
  }
  divide(distance, first_pair, last_pair, number_loci);
}

// Shared out, the pairs go in one block per part of the share, of at least
// this many pairs: each locus's matrix is best read in long runs.
constexpr std::size_t fewest_pairs_shared = 1024;

// The checks of the table in their order, then W less the weighted sums
// over loci (or those of a batch, btdadst, already taken), divided by L.
unsigned estimate(const Loclist *loci, Count number_loci, Count number_populations,
                  Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                  const size_r *summed, const Share *share) {
  const std::size_t number_comparisons = number_of_pairs(number_populations);
  if (loci == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (stats::missing(loci->locus, number_registered_loci)) return DIAG_ERROR_HERE(), 2;
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Locdata *locus = &loci->locus[index];
    DIAG_ASSERT(locus->size == number_populations);
    if (locus->sum_square_root_product == nullptr) return DIAG_ERROR_HERE(), 3;
    DIAG_ASSERT((locus->sum_square_root_product->size) == number_comparisons);
    DIAG_ASSERT((locus->sum_square_root_product->size_vector) == number_populations);
    if (stats::missing(locus->sum_square_root_product->data, number_comparisons))
      return DIAG_ERROR_HERE(), 4;
  }
  if (number_populations < 2) return DIAG_ERROR_HERE(), 6;
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 8;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 9;
  if (dadst == nullptr) return DIAG_ERROR_HERE(), 11;
  DIAG_ASSERT(dadst->size == number_comparisons);
  if (stats::missing(dadst->data, number_comparisons)) return DIAG_ERROR_HERE(), 12;

  if (number_loci == 0) DIAG_WARNING(no_locus);
  if (number_registered_loci == 0) DIAG_WARNING(no_polymorphic_locus);

  const std::uint32_t number_polymorphic_loci =
      stats::sum_of_weights(wgt_loci, number_registered_loci);
  if (number_polymorphic_loci > number_loci) return DIAG_ERROR_HERE(), 21;

  size_r *distance = dadst->data;
  dadst->size = static_cast<Count>(number_comparisons);
  dadst->size_vector = number_populations;
  if (summed != nullptr) {
    for (std::size_t pair = 0; pair < number_comparisons; ++pair) distance[pair] = summed[pair];
    divide(distance, 0, number_comparisons, number_loci);
    return 0;
  }
  const std::size_t blocks =
      share == nullptr
          ? 1
          : std::clamp<std::size_t>(number_comparisons / fewest_pairs_shared, 1, share->parts);
  // Whole groups of pairs to each block, but for the last.
  const std::size_t block_pairs =
      ((number_comparisons + blocks - 1) / blocks + pairwise_group - 1) / pairwise_group *
      pairwise_group;
  const auto block = [&](std::size_t index) {
    const std::size_t first = index * block_pairs;
    if (first >= number_comparisons) return;
    distances(loci, number_loci, number_registered_loci, wgt_loci, number_polymorphic_loci, first,
              std::min(number_comparisons, first + block_pairs), distance);
  };
  if (blocks > 1) {
    share->run(blocks, block);
  } else {
    block(0);
  }
  return 0;
}

// The mean over all L loci; without any locus the numerators (0) stay.
void divide(size_r *distance, std::size_t first_pair, std::size_t last_pair, Count number_loci) {
  if (number_loci == 0) return;
  const size_r total_number_loci = number_loci;
  for (std::size_t pair = first_pair; pair < last_pair; ++pair)
    distance[pair] = distance[pair] / total_number_loci;
}

}  // namespace
