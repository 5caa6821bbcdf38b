// GST: the total gene diversity Ht and the mean within-population diversity
// Hs averaged over all loci, from which run control forms the coefficient of
// gene differentiation Gst = (Ht - Hs) / Ht. A monomorphic locus adds 0 to
// both sums but counts in the divisor number_loci; a registered locus whose
// Ht is exactly 0 is no polymorphic locus and is left out of both sums.
#include <cstdint>
#include <limits>

#include "common.h"
#include "diag.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "GST";

constexpr diag::Message out_range_ht{diag::Code::ht_out_of_range,
                                     "\r gst: diversity(ht) is out of range\n"};
constexpr diag::Message out_range_hs{diag::Code::hs_out_of_range,
                                     "\r gst: diversity(hs) is out of range\n"};
constexpr diag::Message no_locus{diag::Code::no_locus, "\r gst: no locus available\n"};
constexpr diag::Message no_polymorphic_locus{diag::Code::no_polymorphic_locus,
                                             "\r gst: no polymorphic locus available\n"};

// The sum of the weights as the 16-bit count; a sum beyond its range is far
// above any number_loci and stays at the largest count instead of wrapping.
Count as_count(std::uint32_t sum) {
  constexpr std::uint32_t largest = std::numeric_limits<Count>::max();
  return static_cast<Count>(sum > largest ? largest : sum);
}

}  // namespace

int gst(const Loclist *loci, size_r *hs, size_r *ht, Count number_loci, Count number_populations,
        Count number_registered_loci, Count *number_polymorphic_loci, const Tvcdata *wgt_loci) {
  if (loci == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (stats::missing(loci->locus, number_registered_loci)) return DIAG_ERROR_HERE(), 2;
  for (Count index = 0; index < number_registered_loci; ++index) {
    const Locdata *locus = &loci->locus[index];
    DIAG_ASSERT(locus->size == number_populations);
    if (locus->diversity < 0.0) return DIAG_WARNING(out_range_ht), 3;
    if (locus->mean_diversity < 0.0) return DIAG_WARNING(out_range_hs), 4;
  }
  if (hs == nullptr) return DIAG_ERROR_HERE(), 5;
  if (ht == nullptr) return DIAG_ERROR_HERE(), 6;
  if (number_populations == 0) return DIAG_ERROR_HERE(), 8;
  if (number_polymorphic_loci == nullptr) return DIAG_ERROR_HERE(), 10;
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 11;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 12;

  *ht = 0.0;
  *hs = 0.0;
  *number_polymorphic_loci = 0;
  if (number_loci == 0) return DIAG_WARNING(no_locus), 0;

  const std::uint32_t sum_weights = stats::sum_of_weights(wgt_loci, number_registered_loci);
  *number_polymorphic_loci = as_count(sum_weights);
  if (sum_weights > number_loci) return DIAG_ERROR_HERE(), 22;

  for (Count index = 0; index < number_registered_loci; ++index) {
    const Count weight = wgt_loci->data[index];
    if (weight == 0) continue;
    const Locdata &locus = loci->locus[index];
    if (locus.diversity == 0.0) {
      *number_polymorphic_loci = static_cast<Count>(*number_polymorphic_loci - weight);
      continue;
    }
    const size_r factor = weight;
    *ht = locus.diversity * factor + *ht;
    *hs = locus.mean_diversity * factor + *hs;
  }

  if (*number_polymorphic_loci == 0) return DIAG_WARNING(no_polymorphic_locus), 0;
  const size_r total_number_loci = number_loci;
  *hs = *hs / total_number_loci;
  *ht = *ht / total_number_loci;
  return 0;
}
