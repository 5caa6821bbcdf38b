// HTRZGS: the average heterozygosity of every population over all loci and
// the sampling variance of that average. The heterozygosity of population j
// at locus i is h = 1 - J, J its unbiased estimate of the sum of squared
// allele frequencies; a monomorphic locus has h = 0 and counts only through
// number_loci, the divisor of every average.
#include <algorithm>
#include <cstdint>

#include "common.h"
#include "diag.h"
#include "simd.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "HTRZGS";

constexpr diag::Message out_range{
    diag::Code::estimates_out_of_range,
    "\r htrzgs: unbiased estimate of sum of squares is out of range\n"};
constexpr diag::Message no_locus{diag::Code::no_locus, "\r htrzgs: no locus available\n"};
constexpr diag::Message no_population{diag::Code::no_population,
                                      "\r htrzgs: no population available\n"};
constexpr diag::Message no_registered_loci{diag::Code::no_registered_locus,
                                           "\r htrzgs: no registered locus available\n"};
constexpr diag::Message no_variance{
    diag::Code::no_heterozygosity_variance,
    "\r htrzgs: no variance is estimated for average heterozygousity\n"};

// A J outside [0, 1] is reported, once per value, and used as it is.
void warn_out_of_range(const Locdata *locus, Count number_populations) {
  for (Count population = 0; population < number_populations; ++population) {
    const size_r estimate = locus->population[population].unbiased_estimate_sum_square;
    if (estimate < 0.0 || estimate > 1.0) DIAG_WARNING(out_range);
  }
}

// Per population j: X_j = sum of w_i h_ij, V_j = sum of w_i J_ij^2 - W.
// Both start from W and subtract or add one locus at a time; a locus of
// weight 0 is skipped, not added as 0 (V_j = -0 when W = 0 stays -0).
void accumulate(Htrdata *htrzgsty, const Loclist *loci, Count number_populations,
                Count number_registered_loci, const Tvcdata *wgt_loci, std::uint32_t sum_weights) {
  size_r *mean = htrzgsty->mean->data;
  size_r *variance = htrzgsty->variance->data;
  for (Count population = 0; population < number_populations; ++population) {
    mean[population] = static_cast<size_r>(sum_weights);
    variance[population] = -mean[population];
  }
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Count weight = wgt_loci->data[index];
    if (weight == 0) continue;
    const Popdata *population_sums = loci->locus[index].population;
    for (Count population = 0; population < number_populations; ++population) {
      const size_r estimate = population_sums[population].unbiased_estimate_sum_square;
      const size_r weighted = estimate * static_cast<size_r>(weight);
      variance[population] = estimate * weighted + variance[population];
      mean[population] = mean[population] - weighted;
    }
  }
}

// The sums of accumulate for a group of at most 16 populations and 32
// replicates of a batch, kept on the stack while the loci pass: each
// locus's estimates of the group are read once for all its replicates, and
// each (replicate, population) still takes the loci in list order with the
// same operations. Per locus, the replicates that drew it are listed first,
// so that the weights of 0 cost no branch of their own.
constexpr Count populations_at_once = 16;
constexpr Count replicates_at_once = 32;

struct Group {
  Count first_replicate, replicates;
  Count first_population, populations;
};

[[gnu::always_inline]] inline void accumulate_group(const Loclist *loci, Count number_populations,
                                                    Count number_registered_loci,
                                                    const Tvcdata *weights, const Group &group,
                                                    size_r *sums) {
  size_r mean[replicates_at_once][populations_at_once];
  size_r variance[replicates_at_once][populations_at_once];
  for (Count r = 0; r < group.replicates; ++r) {
    const Tvcdata *drawn = &weights[group.first_replicate + r];
    const size_r start = static_cast<size_r>(stats::sum_of_weights(drawn, number_registered_loci));
    for (Count population = 0; population < group.populations; ++population) {
      mean[r][population] = start;
      variance[r][population] = -start;
    }
  }
  size_r estimates[populations_at_once];
  Count drawing[replicates_at_once];
  size_r factors[replicates_at_once];
  for (Count index = 0; index < number_registered_loci; ++index) {
    Count drew = 0;
    for (Count r = 0; r < group.replicates; ++r) {
      const Count weight = weights[group.first_replicate + r].data[index];
      drawing[drew] = r;
      factors[drew] = weight;
      drew = static_cast<Count>(drew + (weight != 0));
    }
    const Popdata *population_sums = loci->locus[index].population + group.first_population;
    for (Count population = 0; population < group.populations; ++population)
      estimates[population] = population_sums[population].unbiased_estimate_sum_square;
    for (Count k = 0; k < drew; ++k) {
      size_r *replicate_mean = mean[drawing[k]];
      size_r *replicate_variance = variance[drawing[k]];
      const size_r factor = factors[k];
      for (Count population = 0; population < group.populations; ++population) {
        const size_r estimate = estimates[population];
        const size_r weighted = estimate * factor;
        replicate_variance[population] = estimate * weighted + replicate_variance[population];
        replicate_mean[population] = replicate_mean[population] - weighted;
      }
    }
  }
  const std::size_t stride = number_populations;
  for (Count r = 0; r < group.replicates; ++r) {
    size_r *into = sums + 2 * (group.first_replicate + r) * stride + group.first_population;
    std::copy_n(mean[r], group.populations, into);
    std::copy_n(variance[r], group.populations, into + stride);
  }
}

// The same compiled for the portable vectors and, on x86-64, for AVX2,
// chosen as the batch sums choose their width (AVX-512F measured no faster
// than AVX2 here, so the wider width runs the wide code): each
// (replicate, population) the same operations at every width.
using Group_sums = void (*)(const Loclist *, Count, Count, const Tvcdata *, const Group &,
                            size_r *);

void accumulate_narrow(const Loclist *loci, Count number_populations, Count number_registered_loci,
                       const Tvcdata *weights, const Group &group, size_r *sums) {
  accumulate_group(loci, number_populations, number_registered_loci, weights, group, sums);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void accumulate_wide(const Loclist *loci, Count number_populations,
                                             Count number_registered_loci, const Tvcdata *weights,
                                             const Group &group, size_r *sums) {
  accumulate_group(loci, number_populations, number_registered_loci, weights, group, sums);
}
#endif

Group_sums group_sums() {
#if defined(__x86_64__)
  if (simd::chosen() != simd::Width::narrow) return accumulate_wide;
#endif
  return accumulate_narrow;
}

// Var = [sum w h^2 - (sum w h)^2 / n] / (n (n - 1)), with
// sum w h^2 = 2 X + V once V holds sum w J^2 - W; then the mean X / n.
void finish(Htrdata *htrzgsty, Count number_loci, Count number_populations) {
  size_r *mean = htrzgsty->mean->data;
  size_r *variance = htrzgsty->variance->data;
  if (number_loci == 1) {
    DIAG_WARNING(no_variance);
    for (Count population = 0; population < number_populations; ++population)
      variance[population] = 0.0;
    return;
  }
  const size_r total_number_loci = number_loci;
  const size_r coef1 = total_number_loci * (total_number_loci - 1.0);
  for (Count population = 0; population < number_populations; ++population) {
    const size_r sum = mean[population];
    variance[population] =
        ((2.0 * sum - (sum * sum) / total_number_loci) + variance[population]) / coef1;
    mean[population] = sum / total_number_loci;
  }
}

int estimate(Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
             Count number_registered_loci, const Tvcdata *wgt_loci, const Record_scan *scan,
             const size_r *summed);

}  // namespace

int htrzgs(Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
           Count number_registered_loci, const Tvcdata *wgt_loci) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  nullptr, nullptr);
}

int htrzgs_scanned(Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                   const Record_scan *scan) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  scan, nullptr);
}

int htrzgs_summed(Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                  Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                  const Record_scan *scan, const size_r *summed) {
  return estimate(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                  scan, summed);
}

Record_scan scan_records(const Loclist *loci, Count number_populations,
                         Count number_registered_loci) {
  Record_scan scan;
  if (loci == nullptr || loci->size != number_registered_loci ||
      stats::missing(loci->locus, number_registered_loci))
    return scan;
  scan.first_negative = number_registered_loci;
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Locdata &locus = loci->locus[index];
    if (locus.size != number_populations || stats::missing(locus.population, number_populations))
      return Record_scan{};
    for (Count population = 0; population < number_populations; ++population) {
      const size_r estimate = locus.population[population].unbiased_estimate_sum_square;
      if (estimate < 0.0 || estimate > 1.0) ++scan.out_of_range;
      if (estimate < 0.0 && scan.first_negative == number_registered_loci)
        scan.first_negative = index;
    }
  }
  scan.complete = true;
  return scan;
}

void bthtrzgs(const Loclist *loci, Count number_populations, Count number_registered_loci,
              const Tvcdata *weights, Count number_replicates, Count first_population,
              Count last_population, size_r *sums) {
  const Group_sums sum_group = group_sums();
  Group group{};
  for (group.first_population = first_population; group.first_population < last_population;
       group.first_population = static_cast<Count>(group.first_population + group.populations)) {
    group.populations =
        std::min<Count>(populations_at_once, last_population - group.first_population);
    for (group.first_replicate = 0; group.first_replicate < number_replicates;
         group.first_replicate = static_cast<Count>(group.first_replicate + group.replicates)) {
      group.replicates =
          std::min<Count>(replicates_at_once, number_replicates - group.first_replicate);
      sum_group(loci, number_populations, number_registered_loci, weights, group, sums);
    }
  }
}

namespace {

// The checks of the table in their order, then the sums over loci (or those
// of a batch, bthtrzgs, already taken) and the final values.
int estimate(Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
             Count number_registered_loci, const Tvcdata *wgt_loci, const Record_scan *scan,
             const size_r *summed) {
  if (scan != nullptr && !scan->complete) scan = nullptr;
  if (htrzgsty == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(htrzgsty->number_loci == number_loci);
  if (htrzgsty->mean == nullptr) return DIAG_ERROR_HERE(), 2;
  DIAG_ASSERT((htrzgsty->mean->size) == number_populations);
  if (stats::missing(htrzgsty->mean->data, number_populations)) return DIAG_ERROR_HERE(), 3;
  if (htrzgsty->variance == nullptr) return DIAG_ERROR_HERE(), 4;
  DIAG_ASSERT((htrzgsty->variance->size) == number_populations);
  if (stats::missing(htrzgsty->variance->data, number_populations)) return DIAG_ERROR_HERE(), 5;
  if (loci == nullptr) return DIAG_ERROR_HERE(), 6;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (stats::missing(loci->locus, number_registered_loci)) return DIAG_ERROR_HERE(), 7;
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Locdata *locus = &loci->locus[index];
    DIAG_ASSERT(locus->size == number_populations);
    if (stats::missing(locus->population, number_populations)) return DIAG_ERROR_HERE(), 8;
    if (scan == nullptr) warn_out_of_range(locus, number_populations);
  }
  // Every locus passed, so the scan's warnings come here, as the loop's would.
  for (std::uint32_t value = 0; scan != nullptr && value < scan->out_of_range; ++value)
    DIAG_WARNING(out_range);
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 12;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 13;

  if (number_loci == 0) {
    DIAG_WARNING(no_locus);
    htrzgsty->number_loci = 0;
    return 0;
  }
  if (number_populations == 0) DIAG_WARNING(no_population);
  if (number_registered_loci == 0) DIAG_WARNING(no_registered_loci);

  const std::uint32_t sum_weights = stats::sum_of_weights(wgt_loci, number_registered_loci);
  if (sum_weights > number_loci) return DIAG_ERROR_HERE(), 21;

  htrzgsty->number_loci = number_loci;
  htrzgsty->mean->size = number_populations;
  htrzgsty->variance->size = number_populations;
  if (summed == nullptr) {
    accumulate(htrzgsty, loci, number_populations, number_registered_loci, wgt_loci, sum_weights);
  } else {
    std::copy_n(summed, number_populations, htrzgsty->mean->data);
    std::copy_n(summed + number_populations, number_populations, htrzgsty->variance->data);
  }
  finish(htrzgsty, number_loci, number_populations);
  return 0;
}

}  // namespace
