// The sums over loci of a batch of bootstrap replicates, taken for a block
// of pairs at a time: each locus's pairwise sums are read once for all
// replicates of the batch instead of once per replicate, while every
// replicate's sum of every pair still takes the loci one by one in list
// order, exactly as the stage of one replicate does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common.h"
#include "records.h"

namespace stats {

// Four pairs side by side; the same arithmetic in each lane as on one pair.
typedef double Lanes __attribute__((vector_size(32)));
typedef std::int64_t Mask __attribute__((vector_size(32)));

// One locus's term with its weight: term * factor + sum (the standard
// distance's S1), or sum - term * factor (the DA distance's numerator).
template <bool Subtract, typename Value>
[[gnu::always_inline]] inline void take(Value &sum, const Value &term, const Value &factor) {
  if constexpr (Subtract)
    sum = sum - term * factor;
  else
    sum = term * factor + sum;
}

// The sums of `Members` replicates for eight pairs stay in registers while
// the loci go by. A locus a replicate did not draw leaves its sums as they
// are (selected, not added as 0), as the stage skips it.
template <int Members, bool Subtract>
[[gnu::always_inline]] inline void sum_in_registers(const size_r *const *terms, Count first_locus,
                                                    Count last_locus, const Tvcdata *weights,
                                                    std::size_t pair,
                                                    std::size_t number_comparisons, size_r *sums) {
  Lanes sum[Members][2];
  for (int r = 0; r < Members; ++r) {
    std::memcpy(&sum[r][0], sums + r * number_comparisons + pair, sizeof(Lanes));
    std::memcpy(&sum[r][1], sums + r * number_comparisons + pair + 4, sizeof(Lanes));
  }
  for (Count index = first_locus; index < last_locus; ++index) {
    const size_r *term = terms[index] + pair;
    Lanes low, high;
    std::memcpy(&low, term, sizeof(Lanes));
    std::memcpy(&high, term + 4, sizeof(Lanes));
    for (int r = 0; r < Members; ++r) {
      const size_r weight = weights[r].data[index];
      const Lanes factor = {weight, weight, weight, weight};
      const Mask drawn = factor != 0.0;
      Lanes low_sum = sum[r][0], high_sum = sum[r][1];
      take<Subtract>(low_sum, low, factor);
      take<Subtract>(high_sum, high, factor);
      sum[r][0] = drawn ? low_sum : sum[r][0];
      sum[r][1] = drawn ? high_sum : sum[r][1];
    }
  }
  for (int r = 0; r < Members; ++r) {
    std::memcpy(sums + r * number_comparisons + pair, &sum[r][0], sizeof(Lanes));
    std::memcpy(sums + r * number_comparisons + pair + 4, &sum[r][1], sizeof(Lanes));
  }
}

// Replicate r's sums of the pairs first ... last - 1 start at starts[r];
// then for every registered locus l in order and every replicate that drew
// it, `take` adds (or subtracts) the locus's term of each pair (terms[l], a
// pairwise array) with the locus's weight as factor.
template <bool Subtract>
[[gnu::always_inline]] inline void batch_sums(const size_r *const *terms,
                                              Count number_registered_loci,
                                              const Tvcdata *weights, Count number_replicates,
                                              std::size_t number_comparisons, std::size_t first,
                                              std::size_t last, size_r *sums,
                                              const size_r *starts) {
  for (Count replicate = 0; replicate < number_replicates; ++replicate) {
    size_r *sum = sums + replicate * number_comparisons;
    for (std::size_t pair = first; pair < last; ++pair) sum[pair] = starts[replicate];
  }
  // The loci go by in runs of `run`, each run for all pairs of the block
  // before the next: the terms of one run and eight pairs stay in the
  // nearest cache (and their pages in the address cache) while every
  // replicate takes them.
  constexpr Count run = 256;
  const std::size_t vector_end = first + (last - first) / 8 * 8;
  for (Count from = 0; from < number_registered_loci;
       from = static_cast<Count>(from + std::min<Count>(run, number_registered_loci - from))) {
    const Count to = static_cast<Count>(from + std::min<Count>(run, number_registered_loci - from));
    for (std::size_t pair = first; pair < vector_end; pair += 8) {
      Count r = 0;
      for (; r + 4 <= number_replicates; r += 4)
        sum_in_registers<4, Subtract>(terms, from, to, weights + r, pair, number_comparisons,
                                      sums + r * number_comparisons);
      switch (number_replicates - r) {
        case 3:
          sum_in_registers<3, Subtract>(terms, from, to, weights + r, pair, number_comparisons,
                                        sums + r * number_comparisons);
          break;
        case 2:
          sum_in_registers<2, Subtract>(terms, from, to, weights + r, pair, number_comparisons,
                                        sums + r * number_comparisons);
          break;
        case 1:
          sum_in_registers<1, Subtract>(terms, from, to, weights + r, pair, number_comparisons,
                                        sums + r * number_comparisons);
          break;
        default:
          break;
      }
    }
  }
  const std::size_t pair = vector_end;
  // The last few pairs one by one.
  for (Count index = 0; pair < last && index < number_registered_loci; ++index) {
    const size_r *term = terms[index];
    for (Count replicate = 0; replicate < number_replicates; ++replicate) {
      const Count weight = weights[replicate].data[index];
      if (weight == 0) continue;
      const size_r factor = weight;
      size_r *sum = sums + replicate * number_comparisons;
      for (std::size_t rest = pair; rest < last; ++rest)
        take<Subtract>(sum[rest], term[rest], factor);
    }
  }
}

// The same, run at the width simd::chosen() gives (batch.cpp): each
// sum the same bits at every width.
void batch_sums(bool subtract, const size_r *const *terms, Count number_registered_loci,
                const Tvcdata *weights, Count number_replicates, std::size_t number_comparisons,
                std::size_t first, std::size_t last, size_r *sums, const size_r *starts);

// The same for the loci of `loci`, locus l's pairwise array being
// term(locus l) and replicate r's start start(weights[r]).
template <typename Term, typename Start>
void batch_sums(bool subtract, const Loclist *loci, Count number_registered_loci,
                const Tvcdata *weights, Count number_replicates, std::size_t number_comparisons,
                std::size_t first, std::size_t last, size_r *sums, Term term, Start start) {
  std::vector<const size_r *> terms(number_registered_loci);
  for (Count index = 0; index < number_registered_loci; ++index)
    terms[index] = term(loci->locus[index]);
  std::vector<size_r> starts(number_replicates);
  for (Count replicate = 0; replicate < number_replicates; ++replicate)
    starts[replicate] = start(weights[replicate]);
  batch_sums(subtract, terms.data(), number_registered_loci, weights, number_replicates,
             number_comparisons, first, last, sums, starts.data());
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
