// Small checks shared by the statistics stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

namespace stats {

// An array is missing when it should hold elements and does not. The data
// store gives an empty array (no registered locus, no pair of a single
// population) as a null pointer, and that is no fault.
inline bool missing(const void *array, std::size_t count) { return count != 0 && array == nullptr; }

// The number of times the registered loci count in total. Summed in 32 bits
// so that a weight vector can never wrap round and pass for a small sum.
inline std::uint32_t sum_of_weights(const Tvcdata *wgt_loci, Count number_registered_loci) {
  std::uint32_t sum = 0;
  for (Count locus = 0; locus < number_registered_loci; ++locus) sum += wgt_loci->data[locus];
  return sum;
}

}  // namespace stats
