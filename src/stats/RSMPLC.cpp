// RSMPLC: one bootstrap replicate over loci. number_loci loci are drawn with
// replacement from all loci, monomorphic ones included, and each registered
// locus is weighted by the number of times it was drawn. A draw that falls
// on a monomorphic locus (an index from number_registered_loci up) changes
// no weight: the statistics count such loci as number_loci minus the sum of
// the weights.
#include <cstdint>

#include "common.h"
#include "diag.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "RSMPLC";

constexpr diag::Message no_locus{diag::Code::no_locus, "\r rsmplc: no locus available\n"};
constexpr diag::Message no_registered_locus{diag::Code::no_registered_locus,
                                            "\r rsmplc: no registered locus available\n"};

// The locus of deviate u: floor(u * L), the product of the two floats taken
// in double (not rounded back to a float), then modulo L so that the rare
// deviate 1 counts for locus 0.
Count drawn_locus(float deviate, float total_number_loci, Count number_loci) {
  const double product = static_cast<double>(deviate) * static_cast<double>(total_number_loci);
  return static_cast<Count>(static_cast<std::uint32_t>(product) % number_loci);
}

}  // namespace

int rsmplc(std::int16_t *idum, Count number_loci, Count number_registered_loci, Tvcdata *wgt_loci) {
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 3;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 4;

  if (number_loci == 0) DIAG_WARNING(no_locus);
  if (number_registered_loci == 0) DIAG_WARNING(no_registered_locus);

  const float total_number_loci = number_loci;
  for (Count locus = 0; locus < number_registered_loci; ++locus) wgt_loci->data[locus] = 0;
  for (std::uint32_t draw = 0; draw < number_loci; ++draw) {
    const Count locus = drawn_locus(ran1(idum), total_number_loci, number_loci);
    if (locus < number_registered_loci) ++wgt_loci->data[locus];
  }
  return 0;
}
