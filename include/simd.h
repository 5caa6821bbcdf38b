// The vector widths the arithmetic of the pairwise and the batch sums may
// run at, and the one choice among them for the whole program. Every width
// gives the same bits: each lane does the arithmetic of one pair as the
// plain loop does, with correctly rounded operations and no fused
// multiply-add; only the number of lanes per instruction differs.
#pragma once

#include <atomic>

namespace simd {

// narrow: the portable vectors (SSE2 on x86-64, NEON on aarch64, or plain
// code elsewhere); wide: four doubles per instruction (AVX2), and wider:
// eight (AVX-512F), on x86-64 CPUs that have them. Code that has nothing
// for the wider width runs its wide code there.
enum class Width { narrow, wide, wider };

constexpr Width every_width[] = {Width::narrow, Width::wide, Width::wider};

inline const char *name(Width width) {
  switch (width) {
    case Width::wide: return "wide";
    case Width::wider: return "wider";
    default: return "narrow";
  }
}

inline bool available(Width width) {
  if (width == Width::narrow) return true;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (width == Width::wide) return __builtin_cpu_supports("avx2") != 0;
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0;
#else
  return false;
#endif
}

// The widest this CPU has, found once.
inline Width widest() {
  static const Width width = available(Width::wider)  ? Width::wider
                             : available(Width::wide) ? Width::wide
                                                      : Width::narrow;
  return width;
}

// Test seam: a width forced for every sum from now on (it must be
// available), or none (-1).
inline std::atomic<int> forced{-1};

inline void force(Width width) { forced.store(static_cast<int>(width), std::memory_order_relaxed); }
inline void reset() { forced.store(-1, std::memory_order_relaxed); }

// The width the sums take.
inline Width chosen() {
  const int width = forced.load(std::memory_order_relaxed);
  return width < 0 ? widest() : static_cast<Width>(width);
}

}  // namespace simd
