// What the bootstrap's distance adapters share: run control's message for a
// replicate whose heterozygosities fail, and the check that every registered
// locus holds a pairwise matrix of the size the observed distance saw.
#pragma once

#include "bootstrap.h"

namespace bootstrap {

inline constexpr const char *fail_htrzgs_cycle =
    "\r pelmor:(htrzgs) fail to estimate average heterozygousity at %u cycle\n";

inline bool pairwise_sums_in_place(const Records &records, Utmtx *Locdata::*matrix_of) {
  const Sizes &s = records.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  if (records.loci.size != s.number_registered_loci || records.loci.locus == nullptr) return false;
  for (Count index = 0; index < s.number_registered_loci; ++index) {
    const Utmtx *matrix = records.loci.locus[index].*matrix_of;
    if (matrix == nullptr || matrix->data == nullptr || matrix->size != pairs) return false;
  }
  return true;
}

}  // namespace bootstrap
