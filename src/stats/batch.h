// The sums over loci of a batch of bootstrap replicates, taken for a block
// of pairs at a time: each locus's pairwise sums are read once for all
// replicates of the batch instead of once per replicate, while every
// replicate's sum of every pair still takes the loci one by one in list
// order, exactly as the stage of one replicate does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"
#include "records.h"

namespace stats {

// Replicate r's sums of the pairs first ... last - 1 start at `start(r)`;
// then for every registered locus in order and every replicate that drew
// it, `add(sum, term, factor)` takes the locus's term of each pair with the
// locus's weight as factor.
template <typename Matrix, typename Start, typename Add>
[[gnu::always_inline]] inline void batch_sums(const Loclist *loci, Count number_registered_loci, const Tvcdata *weights,
                Count number_replicates, std::size_t number_comparisons, std::size_t first,
                std::size_t last, size_r *sums, Matrix matrix, Start start, Add add) {
  for (Count replicate = 0; replicate < number_replicates; ++replicate) {
    const size_r value = start(weights[replicate]);
    size_r *sum = sums + replicate * number_comparisons;
    for (std::size_t pair = first; pair < last; ++pair) sum[pair] = value;
  }
  for (Count index = 0; index < number_registered_loci; ++index) {
    const size_r *term = matrix(loci->locus[index]);
    for (Count replicate = 0; replicate < number_replicates; ++replicate) {
      const Count weight = weights[replicate].data[index];
      if (weight == 0) continue;
      const size_r factor = weight;
      size_r *sum = sums + replicate * number_comparisons;
      for (std::size_t pair = first; pair < last; ++pair)
        sum[pair] = add(sum[pair], term[pair], factor);
    }
  }
}

// The number of times the monomorphic loci count in a replicate, as a
// double; a weight vector that sums above number_loci is refused later by
// the stage itself, before these sums are used.
inline size_r monomorphic_count(const Tvcdata &weights, Count number_loci,
                                Count number_registered_loci) {
  const std::int64_t drawn = sum_of_weights(&weights, number_registered_loci);
  return static_cast<size_r>(std::int64_t{number_loci} - drawn);
}

}  // namespace stats
