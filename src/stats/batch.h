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

// One locus's term with its weight: term * factor + sum (the standard
// distance's S1), or sum - term * factor (the DA distance's numerator).
template <bool Subtract, typename Value, typename Factor>
[[gnu::always_inline]] inline void take(Value &sum, const Value &term, const Factor &factor) {
  if constexpr (Subtract)
    sum = sum - term * factor;
  else
    sum = term * factor + sum;
}

// How the batch sums go at one vector width: `Vector` holds the lanes of
// one instruction (one pair per lane), a pass takes `Vectors` of them side
// by side (the pairs of one group) for `Members` replicates at a time, all
// their sums in registers while the loci go by.
template <typename VectorType, int VectorsPerGroup, int MembersPerPass>
struct Shape {
  using Vector = VectorType;
  static constexpr int lanes = sizeof(Vector) / sizeof(size_r);
  static constexpr int vectors = VectorsPerGroup;
  static constexpr int members = MembersPerPass;
  static constexpr int group = lanes * vectors;  // pairs of a group
};

// The loci go by in the runs of the records (records.h), each run for all
// pairs of a block of pairs before the next run, so that the run's weights
// stay in the cache while its terms stream by: the records hold each group
// of pairs of the run's loci one after the other, and the groups of a run
// one after the other, so that a block of pairs of a run is one stretch of
// memory read straight through.
constexpr Count loci_per_run = pairwise_run;

// The sums of `Members` replicates (the first at sums, the next one
// number_comparisons further) for one group of S::group pairs, over the
// loci of a run: terms holds the group's terms of the run's first locus,
// each next locus's pairwise_group further, factors the members' weights as
// doubles locus after locus. A locus a replicate did not draw is taken with
// the factor 0, where the stage skips it: every term the reader leaves is
// finite and at least +0 and no sum is ever -0 (each starts at +0 or above
// and only adds or subtracts such terms), so term * 0 is +0 and adding or
// subtracting it gives the sum's own bits.
//
// A pass given `ahead` (non-null: the terms of the next group of pairs for
// the same first locus) also asks the cache for each locus's terms there:
// the first pass over that group then finds them at hand instead of waiting
// on memory, which would stay idle while the later passes over the present
// group compute.
template <typename S, int Members, bool Subtract>
[[gnu::always_inline]] inline void pass(const size_r *terms, Count loci, const size_r *factors,
                                        std::size_t number_comparisons, size_r *sums,
                                        const size_r *ahead = nullptr) {
  using Vector = typename S::Vector;
  Vector sum[Members][S::vectors];
  for (int r = 0; r < Members; ++r)
    for (int v = 0; v < S::vectors; ++v)
      std::memcpy(&sum[r][v], sums + r * number_comparisons + v * S::lanes, sizeof(Vector));
  for (Count locus = 0; locus < loci; ++locus) {
    if (ahead != nullptr) {
      const size_r *next = ahead + std::size_t{locus} * pairwise_group;
      __builtin_prefetch(next);
      __builtin_prefetch(next + pairwise_group / 2);
    }
    Vector term[S::vectors];
    for (int v = 0; v < S::vectors; ++v)
      std::memcpy(&term[v], terms + std::size_t{locus} * pairwise_group + v * S::lanes,
                  sizeof(Vector));
    const size_r *weight = factors + std::size_t{locus} * Members;
    for (int r = 0; r < Members; ++r) {
      const size_r factor = weight[r];  // each lane's product takes it
      for (int v = 0; v < S::vectors; ++v) take<Subtract>(sum[r][v], term[v], factor);
    }
  }
  for (int r = 0; r < Members; ++r)
    for (int v = 0; v < S::vectors; ++v)
      std::memcpy(sums + r * number_comparisons + v * S::lanes, &sum[r][v], sizeof(Vector));
}

// pass for the `members` (1 ... S::members) replicates of a last, smaller
// set.
template <typename S, bool Subtract, int Members = S::members>
[[gnu::always_inline]] inline void pass_of(int members, const size_r *terms, Count loci,
                                           const size_r *factors, std::size_t number_comparisons,
                                           size_r *sums, const size_r *ahead) {
  if constexpr (Members > 0) {
    if (members == Members)
      pass<S, Members, Subtract>(terms, loci, factors, number_comparisons, sums, ahead);
    else
      pass_of<S, Subtract, Members - 1>(members, terms, loci, factors, number_comparisons, sums,
                                        ahead);
  }
}

// The run's weights as doubles, kept by each thread from one block to the
// next: the replicates in sets of S::members, each set's factors locus
// after locus with its members side by side.
inline std::vector<size_r> &run_factors_space() {
  static thread_local std::vector<size_r> factors;
  return factors;
}

template <typename S>
[[gnu::always_inline]] inline void run_factors(const Tvcdata *weights, Count number_replicates,
                                               unsigned from, Count loci, size_r *factors) {
  for (unsigned first = 0; first < number_replicates; first += S::members) {
    const int members = std::min<int>(S::members, static_cast<int>(number_replicates - first));
    size_r *set = factors + std::size_t{first} * loci;
    for (Count locus = 0; locus < loci; ++locus)
      for (int r = 0; r < members; ++r)
        set[std::size_t{locus} * members + r] = weights[first + r].data[from + locus];
  }
}

// A locus's pairwise array of terms, in the records' order (records.h).
using Terms = Pairwise<const size_r>;

// The whole groups of pairs first ... vector_end - 1 (first a multiple of
// pairwise_group) of the run whose first locus has the terms `run`: for
// each group, every set of replicates for each part of S::group pairs.
template <typename S, bool Subtract>
[[gnu::always_inline]] inline void sum_run(const Terms &run, Count loci, Count number_replicates,
                                           std::size_t number_comparisons, std::size_t first,
                                           std::size_t vector_end, const size_r *factors,
                                           size_r *sums) {
  static_assert(pairwise_group % S::group == 0, "a vector group lies within a group of pairs");
  for (std::size_t pair = first; pair < vector_end; pair += pairwise_group) {
    const size_r *group = run.data + pair / pairwise_group * run.group_stride;
    // The next group of the block follows in the run; the second set of
    // replicates over the group's first part asks for it.
    const size_r *next = pair + pairwise_group < vector_end ? group + run.group_stride : nullptr;
    for (std::size_t part = 0; part < pairwise_group; part += S::group)
      for (unsigned r = 0; r < number_replicates; r += S::members) {
        const int members = std::min<int>(S::members, static_cast<int>(number_replicates - r));
        const bool asks = part == 0 && r == S::members;
        pass_of<S, Subtract>(members, group + part, loci, factors + std::size_t{r} * loci,
                             number_comparisons, sums + r * number_comparisons + pair + part,
                             asks ? next : nullptr);
      }
  }
}

// The pairs first ... last - 1 of a block outside whole groups, one by one.
template <bool Subtract>
[[gnu::always_inline]] inline void sum_rest(const Terms *terms, Count number_registered_loci,
                                            const Tvcdata *weights, Count number_replicates,
                                            std::size_t number_comparisons, std::size_t first,
                                            std::size_t last, size_r *sums) {
  for (Count index = 0; first < last && index < number_registered_loci; ++index) {
    for (Count replicate = 0; replicate < number_replicates; ++replicate) {
      const Count weight = weights[replicate].data[index];
      if (weight == 0) continue;
      const size_r factor = weight;
      size_r *sum = sums + replicate * number_comparisons;
      for (std::size_t pair = first; pair < last; ++pair)
        take<Subtract>(sum[pair], terms[index][pair], factor);
    }
  }
}

// Replicate r's sums of the pairs first ... last - 1 start at starts[r];
// then for every registered locus l in order and every replicate that drew
// it, `take` adds (or subtracts) the locus's term of each pair with the
// locus's weight as factor.
template <typename S, bool Subtract>
[[gnu::always_inline]] inline void batch_sums(const Terms *terms, Count number_registered_loci,
                                              const Tvcdata *weights, Count number_replicates,
                                              std::size_t number_comparisons, std::size_t first,
                                              std::size_t last, size_r *sums,
                                              const size_r *starts) {
  for (Count replicate = 0; replicate < number_replicates; ++replicate) {
    size_r *sum = sums + replicate * number_comparisons;
    for (std::size_t pair = first; pair < last; ++pair) sum[pair] = starts[replicate];
  }
  const std::size_t vector_first =
      std::min(last, (first + pairwise_group - 1) / pairwise_group * pairwise_group);
  const std::size_t vector_end =
      vector_first + (last - vector_first) / pairwise_group * pairwise_group;
  sum_rest<Subtract>(terms, number_registered_loci, weights, number_replicates, number_comparisons,
                     first, vector_first, sums);
  if (vector_end > vector_first) {
    std::vector<size_r> &factors = run_factors_space();
    const Count run = std::min<Count>(loci_per_run, number_registered_loci);
    factors.resize(std::size_t{run} * number_replicates);
    for (unsigned from = 0; from < number_registered_loci; from += loci_per_run) {
      const Count loci = static_cast<Count>(std::min<unsigned>(run, number_registered_loci - from));
      run_factors<S>(weights, number_replicates, from, loci, factors.data());
      sum_run<S, Subtract>(terms[from], loci, number_replicates, number_comparisons, vector_first,
                           vector_end, factors.data(), sums);
    }
  }
  sum_rest<Subtract>(terms, number_registered_loci, weights, number_replicates, number_comparisons,
                     vector_end, last, sums);
}

// The same, run at the width simd::chosen() gives (batch.cpp): each
// sum the same bits at every width.
void batch_sums(bool subtract, const Terms *terms, Count number_registered_loci,
                const Tvcdata *weights, Count number_replicates, std::size_t number_comparisons,
                std::size_t first, std::size_t last, size_r *sums, const size_r *starts);

// The same for the loci of `loci`, locus l's terms being term(locus l) and
// replicate r's start start(weights[r]).
template <typename Term, typename Start>
void batch_sums(bool subtract, const Loclist *loci, Count number_registered_loci,
                const Tvcdata *weights, Count number_replicates, std::size_t number_comparisons,
                std::size_t first, std::size_t last, size_r *sums, Term term, Start start) {
  std::vector<Terms> terms;
  terms.reserve(number_registered_loci);
  for (Count index = 0; index < number_registered_loci; ++index)
    terms.push_back(term(loci->locus[index]));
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
