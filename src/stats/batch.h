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
// the loci go by; factors[(l - first_locus) * stride + r] is replicate r's
// weight of locus l as a double. A locus a replicate did not draw is taken
// with the factor 0, where the stage skips it: every term the reader leaves
// is finite and at least +0 and no sum is ever -0 (each starts at +0 or
// above and only adds or subtracts such terms), so term * 0 is +0 and
// adding or subtracting it gives the sum's own bits.
template <int Members, bool Subtract>
[[gnu::always_inline]] inline void sum_in_registers(const size_r *const *terms, Count first_locus,
                                                    Count last_locus, const size_r *factors,
                                                    std::size_t stride, std::size_t pair,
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
    const size_r *weight = factors + (index - first_locus) * stride;
    for (int r = 0; r < Members; ++r) {
      const Lanes factor = {weight[r], weight[r], weight[r], weight[r]};
      take<Subtract>(sum[r][0], low, factor);
      take<Subtract>(sum[r][1], high, factor);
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
  // The run's weights are made doubles once, locus by locus with the
  // replicates side by side, for all its steps of eight pairs.
  constexpr Count run = 256;
  const std::size_t vector_end = first + (last - first) / 8 * 8;
  const std::size_t stride = number_replicates;
  std::vector<size_r> factors(
      vector_end > first ? std::min<Count>(run, number_registered_loci) * stride : 0);
  for (Count from = 0; vector_end > first && from < number_registered_loci;
       from = static_cast<Count>(from + std::min<Count>(run, number_registered_loci - from))) {
    const Count to = static_cast<Count>(from + std::min<Count>(run, number_registered_loci - from));
    for (Count index = from; index < to; ++index)
      for (Count replicate = 0; replicate < number_replicates; ++replicate)
        factors[(index - from) * stride + replicate] = weights[replicate].data[index];
    for (std::size_t pair = first; pair < vector_end; pair += 8) {
      Count r = 0;
      for (; r + 4 <= number_replicates; r += 4)
        sum_in_registers<4, Subtract>(terms, from, to, factors.data() + r, stride, pair,
                                      number_comparisons, sums + r * number_comparisons);
      switch (number_replicates - r) {
        case 3:
          sum_in_registers<3, Subtract>(terms, from, to, factors.data() + r, stride, pair,
                                        number_comparisons, sums + r * number_comparisons);
          break;
        case 2:
          sum_in_registers<2, Subtract>(terms, from, to, factors.data() + r, stride, pair,
                                        number_comparisons, sums + r * number_comparisons);
          break;
        case 1:
          sum_in_registers<1, Subtract>(terms, from, to, factors.data() + r, stride, pair,
                                        number_comparisons, sums + r * number_comparisons);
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
