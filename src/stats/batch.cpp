// The batch sums of the bootstrap at the width the program chose: the same
// code compiled for the portable vectors and, on x86-64, for AVX2 and for
// AVX-512F, each with as many replicates per pass as its registers hold.
#include "batch.h"

#include "simd.h"

namespace stats {
namespace {

using Kernel = void (*)(const Terms *, Count, const Tvcdata *, Count, std::size_t, std::size_t,
                        std::size_t, size_r *, const size_r *);

typedef double Two __attribute__((vector_size(16)));
typedef double Four __attribute__((vector_size(32)));
typedef double Eight __attribute__((vector_size(64)));

// Sixteen registers of two lanes (SSE2; NEON has more): twelve sums, two
// terms, a factor and a product.
using Narrow = Shape<Two, 2, 6>;
// Sixteen registers of four lanes (AVX2), used as above.
using Wide = Shape<Four, 2, 6>;
// Thirty-two registers of eight lanes (AVX-512F): twenty-four sums.
using Wider = Shape<Eight, 2, 12>;

template <bool Subtract>
void narrow(const Terms *terms, Count number_registered_loci, const Tvcdata *weights,
            Count number_replicates, std::size_t number_comparisons, std::size_t first,
            std::size_t last, size_r *sums, const size_r *starts) {
  batch_sums<Narrow, Subtract>(terms, number_registered_loci, weights, number_replicates,
                               number_comparisons, first, last, sums, starts);
}

#if defined(__x86_64__)
template <bool Subtract>
[[gnu::target("avx2")]] void wide(const Terms *terms, Count number_registered_loci,
                                  const Tvcdata *weights, Count number_replicates,
                                  std::size_t number_comparisons, std::size_t first,
                                  std::size_t last, size_r *sums, const size_r *starts) {
  batch_sums<Wide, Subtract>(terms, number_registered_loci, weights, number_replicates,
                             number_comparisons, first, last, sums, starts);
}

template <bool Subtract>
[[gnu::target("avx2,avx512f")]] void wider(const Terms *terms, Count number_registered_loci,
                                           const Tvcdata *weights, Count number_replicates,
                                           std::size_t number_comparisons, std::size_t first,
                                           std::size_t last, size_r *sums, const size_r *starts) {
  batch_sums<Wider, Subtract>(terms, number_registered_loci, weights, number_replicates,
                              number_comparisons, first, last, sums, starts);
}
#endif

template <bool Subtract>
Kernel kernel(simd::Width width) {
#if defined(__x86_64__)
  if (width == simd::Width::wider) return wider<Subtract>;
  if (width == simd::Width::wide) return wide<Subtract>;
#else
  static_cast<void>(width);
#endif
  return narrow<Subtract>;
}

}  // namespace

void batch_sums(bool subtract, const Terms *terms, Count number_registered_loci,
                const Tvcdata *weights, Count number_replicates, std::size_t number_comparisons,
                std::size_t first, std::size_t last, size_r *sums, const size_r *starts) {
  const simd::Width width = simd::chosen();
  const Kernel sum = subtract ? kernel<true>(width) : kernel<false>(width);
  sum(terms, number_registered_loci, weights, number_replicates, number_comparisons, first, last,
      sums, starts);
}

}  // namespace stats
