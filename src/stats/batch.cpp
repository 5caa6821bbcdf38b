// The batch sums of the bootstrap at the width the program chose: the same
// code compiled for the portable vectors and, on x86-64, for AVX2.
#include "batch.h"

#include "simd.h"

namespace stats {
namespace {

using Kernel = void (*)(const size_r *const *, Count, const Tvcdata *, Count, std::size_t,
                        std::size_t, std::size_t, size_r *, const size_r *);

template <bool Subtract>
void narrow(const size_r *const *terms, Count number_registered_loci, const Tvcdata *weights,
            Count number_replicates, std::size_t number_comparisons, std::size_t first,
            std::size_t last, size_r *sums, const size_r *starts) {
  batch_sums<Subtract>(terms, number_registered_loci, weights, number_replicates,
                       number_comparisons, first, last, sums, starts);
}

#if defined(__x86_64__)
template <bool Subtract>
[[gnu::target("avx2")]] void wide(const size_r *const *terms, Count number_registered_loci,
                                  const Tvcdata *weights, Count number_replicates,
                                  std::size_t number_comparisons, std::size_t first,
                                  std::size_t last, size_r *sums, const size_r *starts) {
  batch_sums<Subtract>(terms, number_registered_loci, weights, number_replicates,
                       number_comparisons, first, last, sums, starts);
}
#endif

template <bool Subtract>
Kernel kernel(simd::Width width) {
#if defined(__x86_64__)
  if (width == simd::Width::wide) return wide<Subtract>;
#else
  static_cast<void>(width);
#endif
  return narrow<Subtract>;
}

}  // namespace

void batch_sums(bool subtract, const size_r *const *terms, Count number_registered_loci,
                const Tvcdata *weights, Count number_replicates, std::size_t number_comparisons,
                std::size_t first, std::size_t last, size_r *sums, const size_r *starts) {
  const simd::Width width = simd::chosen();
  const Kernel sum = subtract ? kernel<true>(width) : kernel<false>(width);
  sum(terms, number_registered_loci, weights, number_replicates, number_comparisons, first, last,
      sums, starts);
}

}  // namespace stats
