// STDDST: the standard genetic distance D = -ln(Jxy / sqrt(Jx Jy)) between
// every two populations and, when asked, its standard error. Jxy is the
// average over all loci of the sum of products of the two populations'
// allele frequencies, Jx and Jy come from the average heterozygosities of
// the same weights (Jx = 1 - Hx). A monomorphic locus contributes 1 to every
// sum, so every sum over loci starts at the number of times such loci count.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "diag.h"
#include "memory.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "STDDST";

constexpr diag::Message out_range_htrzgs{diag::Code::heterozygosity_out_of_range,
                                         "\r stddst: an average heterozygosity is out of range\n"};
constexpr diag::Message out_range_var{
    diag::Code::heterozygosity_variance_out_of_range,
    "\r stddst: a variance of an average heterozygousity is out of range\n"};
constexpr diag::Message no_locus{diag::Code::no_locus, "\r stddst: no locus available\n"};
constexpr diag::Message no_registered_locus{diag::Code::no_registered_locus,
                                            "\r stddst: no registered locus available\n"};
constexpr diag::Message differentiation{
    diag::Code::complete_differentiation,
    "\r stddst: complete differentiation: set maximum distance(s) as specified in a header file\n"};
constexpr diag::Message no_stderror{
    diag::Code::complete_differentiation_errors,
    "\r stddst: complete differentiation: set maximum standard error(s) as specified in a header "
    "file\n"};
constexpr diag::Message no_variance{diag::Code::no_variance,
                                    "\r stddst: no variance is estimated\n"};
constexpr diag::Message neg_var{diag::Code::negative_variance, "\r stddst: negative variance\n"};

// The per-pair sums over loci, all in one zero-filled block owned by the
// call: S1 alone for a bootstrap replicate, all five for the standard error.
// A replicate of a batch brings its S1 already summed (btstddst) and the
// call takes nothing.
struct Sums {
  std::size_t pairs;
  mem::Block<size_r> block;
  size_r *sum_sum_product = nullptr;           // S1 = m0 + sum w Jkl, later Jkl-bar
  size_r *sum_square_sum_product = nullptr;    // S2 = m0 + sum w Jkl^2
  size_r *sum_product_sum_square_k = nullptr;  // Sk = m0 + sum w Jkl Jk
  size_r *sum_product_sum_square_l = nullptr;  // Sl = m0 + sum w Jkl Jl
  size_r *sum_product_sum_squares = nullptr;   // Skl = m0 + sum w Jk Jl

  Sums(std::size_t number_comparisons, std::size_t number_arrays, size_r monomorphic,
       size_r *summed)
      : pairs(number_comparisons) {
    if (summed != nullptr) {
      sum_sum_product = summed;
      return;
    }
    if (!block.allocate(number_arrays * pairs)) DIAG_FAIL_HERE();
    for (std::size_t element = 0; element < number_arrays * pairs; ++element)
      block[element] = monomorphic;
    sum_sum_product = block.get();
    if (number_arrays == 1) return;
    sum_square_sum_product = block.get() + pairs;
    sum_product_sum_square_k = block.get() + 2 * pairs;
    sum_product_sum_square_l = block.get() + 3 * pairs;
    sum_product_sum_squares = block.get() + 4 * pairs;
  }
};

// The pairs first ... last - 1 in packed order, (k, l) being the first.
struct Pairs {
  std::size_t first, last;
  Count k = 0, l = 1;
  Pairs(std::size_t first_pair, std::size_t last_pair, Count number_populations)
      : first(first_pair), last(last_pair) {
    std::size_t row_start = 0;  // the index of the pair (k, k + 1)
    while (row_start + (number_populations - 1u - k) <= first_pair)
      row_start += number_populations - 1u - k++;
    l = static_cast<Count>(k + 1 + (first_pair - row_start));
  }
};

// The pairs of one group of the records' order (records.h), at most
// pairwise_group of them from `first`, each with its two populations.
struct Group {
  std::size_t first;
  std::size_t size;
  Count k[pairwise_group];
  Count l[pairwise_group];
};

// The group of pairs from pairs.first (a group's first pair or the block's)
// to its group's end or pairs.last, the walk (k, l) moved on past it.
Group next_group(Pairs &pairs, Count number_populations) {
  Group group{};
  group.first = pairs.first;
  const std::size_t group_end = (pairs.first / pairwise_group + 1) * pairwise_group;
  group.size = std::min(pairs.last, group_end) - pairs.first;
  for (std::size_t at = 0; at < group.size; ++at) {
    group.k[at] = pairs.k;
    group.l[at] = pairs.l;
    if (++pairs.l == number_populations) pairs.l = static_cast<Count>(++pairs.k + 1);
  }
  pairs.first += group.size;
  return group;
}

// The sums of one group of pairs over the registered loci in list order,
// each locus counted its weight times: each locus's terms of the group lie
// side by side, and within a run of loci the groups of consecutive loci
// too, so the loci stream by while the group's sums stay at hand.
void add_group(Sums &sums, const Loclist *loci, Count number_registered_loci,
               const Tvcdata *wgt_loci, const Group &group) {
  size_r s1[pairwise_group], s2[pairwise_group], sk[pairwise_group], sl[pairwise_group],
      skl[pairwise_group];
  const std::size_t n = group.size, first = group.first;
  const bool with_errors = sums.sum_square_sum_product != nullptr;
  std::copy_n(sums.sum_sum_product + first, n, s1);
  if (with_errors) {
    std::copy_n(sums.sum_square_sum_product + first, n, s2);
    std::copy_n(sums.sum_product_sum_square_k + first, n, sk);
    std::copy_n(sums.sum_product_sum_square_l + first, n, sl);
    std::copy_n(sums.sum_product_sum_squares + first, n, skl);
  }
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Count weight = wgt_loci->data[index];
    if (weight == 0) continue;
    const size_r factor = weight;
    const Locdata &locus = loci->locus[index];
    const size_r *product = &pairwise_of(*locus.sum_product)[first];
    for (std::size_t at = 0; at < n; ++at) s1[at] = product[at] * factor + s1[at];
    if (!with_errors) continue;
    for (std::size_t at = 0; at < n; ++at) {
      const size_r pk = locus.population[group.k[at]].unbiased_estimate_sum_square;
      const size_r pl = locus.population[group.l[at]].unbiased_estimate_sum_square;
      skl[at] = (pl * pk) * factor + skl[at];
      const size_r coef3 = product[at] * factor;
      sl[at] = pl * coef3 + sl[at];
      sk[at] = pk * coef3 + sk[at];
      s2[at] = product[at] * coef3 + s2[at];
    }
  }
  std::copy_n(s1, n, sums.sum_sum_product + first);
  if (with_errors) {
    std::copy_n(s2, n, sums.sum_square_sum_product + first);
    std::copy_n(sk, n, sums.sum_product_sum_square_k + first);
    std::copy_n(sl, n, sums.sum_product_sum_square_l + first);
    std::copy_n(skl, n, sums.sum_product_sum_squares + first);
  }
}

// The sums over loci in list order of a block of pairs, group by group.
void add_loci(Sums &sums, const Loclist *loci, Count number_populations,
              Count number_registered_loci, const Tvcdata *wgt_loci, Pairs pairs) {
  while (pairs.first < pairs.last)
    add_group(sums, loci, number_registered_loci, wgt_loci, next_group(pairs, number_populations));
}

// Shared out, the pairs go in one block per part of the share, of at least
// this many pairs: each locus's matrix is best read in long runs.
constexpr std::size_t fewest_pairs_shared = 1024;

void accumulate(Sums &sums, const Loclist *loci, Count number_populations,
                Count number_registered_loci, const Tvcdata *wgt_loci, const Share *share) {
  const std::size_t blocks =
      share == nullptr ? 1
                       : std::clamp<std::size_t>(sums.pairs / fewest_pairs_shared, 1, share->parts);
  // Whole groups of pairs to each block, but for the last.
  const std::size_t block_pairs =
      ((sums.pairs + blocks - 1) / blocks + pairwise_group - 1) / pairwise_group * pairwise_group;
  const auto block = [&](std::size_t index) {
    const std::size_t first = index * block_pairs;
    if (first >= sums.pairs) return;
    const Pairs pairs(first, std::min(sums.pairs, first + block_pairs), number_populations);
    add_loci(sums, loci, number_populations, number_registered_loci, wgt_loci, pairs);
  };
  if (blocks > 1) {
    share->run(blocks, block);
  } else if (sums.pairs > 0) {
    block(0);
  }
}

// D = ln((Jk Jl) / Jkl-bar^2) / 2. S1 is replaced by Jkl-bar = S1 / n for the
// standard error; a pair that shares no allele at any locus counted (S1 = 0)
// is infinitely distant.
void distances(Sums &sums, const size_r *mean, Count number_loci, Count number_populations,
               size_r *distance) {
  if (number_loci == 0) {
    for (std::size_t pair = 0; pair < sums.pairs; ++pair) distance[pair] = 0.0;
    return;
  }
  const size_r total_number_loci = number_loci;
  std::size_t pair = 0;
  for (Count k = 0; k < number_populations; ++k) {
    const size_r jk = 1.0 - mean[k];
    for (Count l = static_cast<Count>(k + 1); l < number_populations; ++l, ++pair) {
      size_r &s1 = sums.sum_sum_product[pair];
      if (s1 == 0.0) {
        DIAG_WARNING(differentiation);
        distance[pair] = MAXDISTANCE;
        continue;
      }
      s1 = s1 / total_number_loci;
      const size_r ratio = ((1.0 - mean[l]) * jk) / (s1 * s1);
      distance[pair] = std::log(ratio) / 2.0;
    }
  }
}

// The sampling variance of D over loci plus the variances of the two
// average heterozygosities and the 1/(2(n-1)) of the sampling of genes.
void standard_errors(const Sums &sums, const Htrdata *htrzgsty, Count number_loci,
                     Count number_populations, size_r *stderror) {
  if (number_loci < 2) {
    DIAG_WARNING(no_variance);
    for (std::size_t pair = 0; pair < sums.pairs; ++pair) stderror[pair] = 0.0;
    return;
  }
  const size_r *mean = htrzgsty->mean->data;
  const size_r *variance = htrzgsty->variance->data;
  const size_r total_number_loci = number_loci;
  const size_r coef1 = total_number_loci * (total_number_loci - 1.0);
  const size_r coef2 = 1.0 / (2.0 * total_number_loci - 2.0);
  std::size_t pair = 0;
  for (Count k = 0; k < number_populations; ++k) {
    const size_r jk = 1.0 - mean[k];
    const size_r p = variance[k] / ((4.0 * jk) * jk);
    for (Count l = static_cast<Count>(k + 1); l < number_populations; ++l, ++pair) {
      const size_r jl = 1.0 - mean[l];
      const size_r jbar = sums.sum_sum_product[pair];
      // No standard error exists for an infinite distance: the pair gets the
      // same mark as its distance, which no real standard error can reach.
      if (jbar == 0.0) {
        DIAG_WARNING(no_stderror);
        stderror[pair] = MAXDISTANCE;
        continue;
      }
      const size_r t1 = sums.sum_square_sum_product[pair] / (jbar * jbar);
      const size_r t2 = sums.sum_product_sum_squares[pair] / ((2.0 * jk) * jl);
      const size_r t3 = sums.sum_product_sum_square_k[pair] / (jbar * jk);
      const size_r t4 = sums.sum_product_sum_square_l[pair] / (jbar * jl);
      const size_r t = (((t1 + t2) - t3) - t4) / coef1;
      const size_r f = ((variance[l] / ((4.0 * jl) * jl)) + p) + coef2;
      size_r square = t + f;
      if (square < 0.0) {
        DIAG_WARNING(neg_var);
        square = 0.0;
      }
      stderror[pair] = std::sqrt(square);
    }
  }
}

int estimate(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
             Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
             Utmtx *stddst, Utmtx *stddstse, size_r *summed, const Record_scan *scan,
             const Share *share);

}  // namespace

int stddst(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
           Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
           Utmtx *stddst, Utmtx *stddstse) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  stddst, stddstse, nullptr, nullptr, nullptr);
}

int stddst_shared(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                  Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                  Utmtx *stddst, Utmtx *stddstse, const Share &share) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  stddst, stddstse, nullptr, nullptr, &share);
}

int stddst_summed(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                  Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                  Utmtx *stddst, size_r *summed) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  stddst, nullptr, summed, nullptr, nullptr);
}

int stddst_scanned(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                   Utmtx *stddst, size_r *summed, const Record_scan *scan) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  stddst, nullptr, summed, scan != nullptr && scan->complete ? scan : nullptr,
                  nullptr);
}

namespace {

// Is some unbiased estimate J of the locus negative? The scan of the
// records, when there is one, knows the first such locus.
bool negative_estimate(const Locdata &locus, Count index, Count number_populations,
                       const Record_scan *scan) {
  if (scan != nullptr) return index == scan->first_negative;
  for (Count population = 0; population < number_populations; ++population)
    if (locus.population[population].unbiased_estimate_sum_square < 0.0) return true;
  return false;
}

// The checks of the table in their order, then the sums over loci (unless
// they come summed), the distances and the standard errors.
int estimate(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
             Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
             Utmtx *stddst, Utmtx *stddstse, size_r *summed, const Record_scan *scan,
             const Share *share) {
  const std::size_t number_comparisons = number_of_pairs(number_populations);
  if (htrzgsty == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(htrzgsty->number_loci == number_loci);
  if (htrzgsty->mean == nullptr) return DIAG_ERROR_HERE(), 2;
  DIAG_ASSERT((htrzgsty->mean->size) == number_populations);
  if (stats::missing(htrzgsty->mean->data, number_populations)) return DIAG_ERROR_HERE(), 3;
  for (Count population = 0; population < number_populations; ++population) {
    const size_r mean = htrzgsty->mean->data[population];
    if (mean < 0.0 || !(mean < 1.0)) return DIAG_ERROR(out_range_htrzgs), 4;
  }
  if (htrzgsty->variance == nullptr) return DIAG_ERROR_HERE(), 5;
  DIAG_ASSERT((htrzgsty->variance->size) == number_populations);
  if (stats::missing(htrzgsty->variance->data, number_populations)) return DIAG_ERROR_HERE(), 5;
  for (Count population = 0; population < number_populations; ++population)
    if (htrzgsty->variance->data[population] < 0.0) DIAG_WARNING(out_range_var);
  if (loci == nullptr) return DIAG_ERROR_HERE(), 6;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (stats::missing(loci->locus, number_registered_loci)) return DIAG_ERROR_HERE(), 7;
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Locdata *locus = &loci->locus[index];
    DIAG_ASSERT(locus->size == number_populations);
    if (locus->sum_product == nullptr) return DIAG_ERROR_HERE(), 8;
    DIAG_ASSERT((locus->sum_product->size) == number_comparisons);
    DIAG_ASSERT((locus->sum_product->size_vector) == number_populations);
    if (stats::missing(locus->sum_product->data, number_comparisons)) return DIAG_ERROR_HERE(), 9;
    if (stats::missing(locus->population, number_populations)) return DIAG_ERROR_HERE(), 10;
    if (negative_estimate(*locus, index, number_populations, scan)) return DIAG_ERROR_HERE(), 11;
  }
  if (number_populations < 2) return DIAG_ERROR_HERE(), 13;
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 15;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 16;
  if (stddst == nullptr) return DIAG_ERROR_HERE(), 18;
  DIAG_ASSERT(stddst->size == number_comparisons);
  DIAG_ASSERT(stddst->size_vector == number_populations);
  if (stats::missing(stddst->data, number_comparisons)) return DIAG_ERROR_HERE(), 19;
  if (stddstse != nullptr) {
    DIAG_ASSERT(stddstse->size == number_comparisons);
    DIAG_ASSERT(stddstse->size_vector == number_populations);
    if (stats::missing(stddstse->data, number_comparisons)) return DIAG_ERROR_HERE(), 20;
  }

  if (number_loci == 0) DIAG_WARNING(no_locus);
  if (number_registered_loci == 0) DIAG_WARNING(no_registered_locus);

  const std::uint32_t sum_weights = stats::sum_of_weights(wgt_loci, number_registered_loci);
  if (sum_weights > number_loci) return DIAG_ERROR_HERE(), 31;
  const size_r number_monomorphic_loci = static_cast<size_r>(number_loci - sum_weights);

  const std::size_t number_arrays = stddstse != nullptr ? 5 : 1;
  if (summed == nullptr && !mem::trial(number_comparisons * sizeof(size_r) * number_arrays))
    return DIAG_MEMORY(), 32;
  Sums sums(number_comparisons, number_arrays, number_monomorphic_loci, summed);

  stddst->size = static_cast<Count>(number_comparisons);
  stddst->size_vector = number_populations;
  if (stddstse != nullptr) {
    stddstse->size = static_cast<Count>(number_comparisons);
    stddstse->size_vector = number_populations;
  }

  if (summed == nullptr)
    accumulate(sums, loci, number_populations, number_registered_loci, wgt_loci, share);
  distances(sums, htrzgsty->mean->data, number_loci, number_populations, stddst->data);
  if (stddstse != nullptr)
    standard_errors(sums, htrzgsty, number_loci, number_populations, stddstse->data);
  return 0;
}

}  // namespace
