// Doubles side by side, for the sums and searches of the tree builders.
// Each lane does the arithmetic of one pair as a plain loop over the pairs
// would, with correctly rounded operations and no fused multiply-add, so
// every width gives the same bits. The builders compile their kernels with
// two lanes (SSE2 or NEON) and, on x86-64, with four (AVX2) and eight
// (AVX-512F), and take the one of the width the program chose.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Rows padded to whole vectors of the widest width.
constexpr std::size_t widest_lanes = 8;
constexpr std::size_t padded(std::size_t slots) {
  return (slots + widest_lanes - 1) / widest_lanes * widest_lanes;
}

// The smallest lane of `lanes`, by < (by <= with OrEqual, where the later
// of equal values is taken), halving the vector until it has 16 bytes, then
// lane by lane from `start`: how the searches end. Only the value counts,
// and none is not a number, so any order of the lanes gives it (of +0 and
// -0, which compare equal, either).
template <bool OrEqual, typename V, typename T>
[[gnu::always_inline]] inline T least_lane(const V &lanes, T start) {
  if constexpr (sizeof(V) > 16) {
    using Half = typename VectorOf<T, sizeof(V) / 2>::type;
    Half low, high;
    std::memcpy(&low, &lanes, sizeof low);
    std::memcpy(&high, reinterpret_cast<const unsigned char *>(&lanes) + sizeof low, sizeof high);
    if constexpr (OrEqual)
      low = high <= low ? high : low;
    else
      low = high < low ? high : low;
    return least_lane<OrEqual>(low, start);
  } else {
    T least = start;
    for (std::size_t lane = 0; lane < sizeof lanes / sizeof start; ++lane)
      if (OrEqual ? lanes[lane] <= least : lanes[lane] < least) least = lanes[lane];
    return least;
  }
}

// The doubles of a cache line, and the first place of `values` on one (an
// array with line_doubles to spare has room for it).
constexpr std::size_t line_doubles = 8;
inline size_r *on_line(size_r *values) {
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(values) % 64;
  return misalignment == 0 ? values : values + (64 - misalignment) / sizeof(size_r);
}

// The doubles per vector of the width the program chose.
inline std::size_t lanes() {
#if defined(__x86_64__)
  switch (simd::chosen()) {
    case simd::Width::wider: return 8;
    case simd::Width::wide: return 4;
    default: break;
  }
#endif
  return 2;
}

}  // namespace tree
