// HTRZGS: the average heterozygosity of every population over all loci and
// the sampling variance of that average. The heterozygosity of population j
// at locus i is h = 1 - J, J its unbiased estimate of the sum of squared
// allele frequencies; a monomorphic locus has h = 0 and counts only through
// number_loci, the divisor of every average.
#include <cstdint>

#include "common.h"
#include "diag.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "HTRZGS";

constexpr const char *out_range = "\r htrzgs: unbiased estimate of sum of squares is out of range\n";
constexpr const char *no_locus = "\r htrzgs: no locus available\n";
constexpr const char *no_population = "\r htrzgs: no population available\n";
constexpr const char *no_registered_loci = "\r htrzgs: no registered locus available\n";
constexpr const char *no_variance =
    "\r htrzgs: no variance is estimated for average heterozygousity\n";

// A J outside [0, 1] is reported, once per value, and used as it is.
void warn_out_of_range(const Locdata *locus, Count number_populations) {
  for (Count population = 0; population < number_populations; ++population) {
    const size_r estimate = locus->population[population].unbiased_estimate_sum_square;
    if (estimate < 0.0 || estimate > 1.0) diag::warning(out_range);
  }
}

// Per population j: X_j = sum of w_i h_ij, V_j = sum of w_i J_ij^2 - W.
// Both start from W and subtract or add one locus at a time.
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

// Var = [sum w h^2 - (sum w h)^2 / n] / (n (n - 1)), with
// sum w h^2 = 2 X + V once V holds sum w J^2 - W; then the mean X / n.
void finish(Htrdata *htrzgsty, Count number_loci, Count number_populations) {
  size_r *mean = htrzgsty->mean->data;
  size_r *variance = htrzgsty->variance->data;
  if (number_loci == 1) {
    diag::warning(no_variance);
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

}  // namespace

int htrzgs(Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
           Count number_registered_loci, const Tvcdata *wgt_loci) {
  return htrzgs_scanned(htrzgsty, loci, number_loci, number_populations, number_registered_loci,
                        wgt_loci, nullptr);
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

int htrzgs_scanned(Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci,
                   const Tvcdata *wgt_loci, const Record_scan *scan) {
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
    diag::warning(out_range);
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 12;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 13;

  if (number_loci == 0) {
    diag::warning(no_locus);
    htrzgsty->number_loci = 0;
    return 0;
  }
  if (number_populations == 0) diag::warning(no_population);
  if (number_registered_loci == 0) diag::warning(no_registered_loci);

  const std::uint32_t sum_weights = stats::sum_of_weights(wgt_loci, number_registered_loci);
  if (sum_weights > number_loci) return DIAG_ERROR_HERE(), 21;

  htrzgsty->number_loci = number_loci;
  htrzgsty->mean->size = number_populations;
  htrzgsty->variance->size = number_populations;
  accumulate(htrzgsty, loci, number_populations, number_registered_loci, wgt_loci, sum_weights);
  finish(htrzgsty, number_loci, number_populations);
  return 0;
}
