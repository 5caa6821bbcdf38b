// Doubles side by side, for the sums and searches of the tree builders.
// Each lane does the arithmetic of one pair as a plain loop over the pairs
// would, with correctly rounded operations and no fused multiply-add, so
// every width gives the same bits. The builders compile their kernels
// twice, with two lanes (SSE2 or NEON) and, on x86-64, with four (AVX2), and
// take the one of the width the program chose.
#pragma once

#include <cstddef>
#include <cstring>

#include "records.h"
#include "simd.h"

namespace tree {

// N doubles side by side, and as many bytes of single precision.
template <typename T, std::size_t Bytes>
struct VectorOf {
  typedef T type __attribute__((vector_size(Bytes)));
};
template <std::size_t N>
using Doubles = typename VectorOf<size_r, N * sizeof(size_r)>::type;
template <std::size_t N>
using Floats = typename VectorOf<float, N * sizeof(size_r)>::type;

// Vectors go by reference: a vector argument would change the calling
// convention between the two widths.
template <typename V, typename T>
inline void load(V &lanes, const T *values) {
  std::memcpy(&lanes, values, sizeof lanes);
}
template <typename V>
inline void store(size_r *values, const V &lanes) {
  std::memcpy(values, &lanes, sizeof lanes);
}
template <typename V, typename T>
inline void fill(V &lanes, T value) {
  V filled = {};
  for (std::size_t lane = 0; lane < sizeof lanes / sizeof value; ++lane) filled[lane] = value;
  lanes = filled;
}

// Rows padded to whole vectors of the wider width.
constexpr std::size_t padded(std::size_t slots) { return (slots + 3) / 4 * 4; }

// Whether the kernels of four lanes are to be taken (at every width beyond
// the portable one: a CPU with AVX-512 has AVX2).
inline bool four_lanes() {
#if defined(__x86_64__)
  return simd::chosen() != simd::Width::narrow;
#else
  return false;
#endif
}

}  // namespace tree
