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

// The loci go by in runs, each run for all pairs of a block of pairs
// before the next run; the run's terms of a block are first copied into a
// tile, group of pairs after group, each group's terms of the run's loci
// one after the other (group-major: a pass then streams through memory
// instead of touching one line in each of hundreds of per-locus arrays).
constexpr Count loci_per_run = 256;
constexpr std::size_t pairs_per_tile = 32;

// The sums of `members` replicates (the first at sums, the next one
// number_comparisons further) for one group of pairs, over the loci of a
// run: tile holds the group's terms locus after locus, factors the
// members' weights as doubles locus after locus. A locus a replicate did
// not draw is taken with the factor 0, where the stage skips it: every term
// the reader leaves is finite and at least +0 and no sum is ever -0 (each
// starts at +0 or above and only adds or subtracts such terms), so
// term * 0 is +0 and adding or subtracting it gives the sum's own bits.
template <typename S, int Members, bool Subtract>
[[gnu::always_inline]] inline void pass(const size_r *tile, Count loci, const size_r *factors,
                                        std::size_t number_comparisons, size_r *sums) {
  using Vector = typename S::Vector;
  Vector sum[Members][S::vectors];
  for (int r = 0; r < Members; ++r)
    for (int v = 0; v < S::vectors; ++v)
      std::memcpy(&sum[r][v], sums + r * number_comparisons + v * S::lanes, sizeof(Vector));
  for (Count locus = 0; locus < loci; ++locus) {
    Vector term[S::vectors];
    for (int v = 0; v < S::vectors; ++v)
      std::memcpy(&term[v], tile + std::size_t{locus} * S::group + v * S::lanes, sizeof(Vector));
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
[[gnu::always_inline]] inline void pass_of(int members, const size_r *tile, Count loci,
                                           const size_r *factors,
                                           std::size_t number_comparisons, size_r *sums) {
  if constexpr (Members > 0) {
    if (members == Members)
      pass<S, Members, Subtract>(tile, loci, factors, number_comparisons, sums);
    else
      pass_of<S, Subtract, Members - 1>(members, tile, loci, factors, number_comparisons, sums);
  }
}

// The work space of one thread's batch sums, kept from one block to the
// next: the run's weights as doubles, set after set of replicates, and the
// tile.
struct Batch_space {
  std::vector<size_r> factors;
  std::vector<size_r> tile;
};

inline Batch_space &batch_space() {
  static thread_local Batch_space space;
  return space;
}

// The run's weights as doubles: the replicates in sets of S::members, each
// set's factors locus after locus with its members side by side.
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

// The terms of the groups of pairs pair ... pair + groups * S::group - 1 of
// the run's loci into the tile, group after group; each locus's terms are
// read in one sweep.
template <typename S>
[[gnu::always_inline]] inline void fill_tile(const size_r *const *terms, unsigned from,
                                             Count loci, std::size_t pair, std::size_t groups,
                                             size_r *tile) {
  for (Count locus = 0; locus < loci; ++locus) {
    const size_r *term = terms[from + locus] + pair;
    for (std::size_t group = 0; group < groups; ++group)
      std::memcpy(tile + (group * loci + locus) * S::group, term + group * S::group,
                  sizeof(size_r) * S::group);
  }
}

// The next tile's terms asked of memory while the present one is summed, a
// share at each pass: a tile reads a few lines from each of the run's loci,
// which neither the cache's own prefetcher nor a waiting copy would bring
// in time.
class Next_tile {
 public:
  Next_tile(const size_r *const *terms, unsigned from, Count loci, std::size_t pair,
            std::size_t pairs, std::size_t passes)
      : terms_(terms + from), pair_(pair), lines_per_locus_((pairs * sizeof(size_r) + 63) / 64),
        loci_(loci),
        per_pass_((std::size_t{loci} * lines_per_locus_ + passes - 1) /
                  std::max<std::size_t>(1, passes)) {}
  void ask() {
    for (std::size_t asked = 0; asked < per_pass_ && locus_ < loci_; ++asked) {
      __builtin_prefetch(terms_[locus_] + pair_ + line_ * (64 / sizeof(size_r)));
      if (++line_ == lines_per_locus_) line_ = 0, ++locus_;
    }
  }

 private:
  const size_r *const *terms_;
  std::size_t pair_, lines_per_locus_;
  Count loci_;
  std::size_t per_pass_;
  Count locus_ = 0;
  std::size_t line_ = 0;
};

// The groups of pairs of one run: a tile at a time, every set of
// replicates for each of its groups, while the next tile is asked for: the
// run's next one, or after its last the first of the next run (next_loci
// loci, none after the last run).
template <typename S, bool Subtract>
[[gnu::always_inline]] inline void sum_run(const size_r *const *terms, unsigned from, Count loci,
                                           Count next_loci, Count number_replicates,
                                           std::size_t number_comparisons, std::size_t first,
                                           std::size_t vector_end, size_r *sums,
                                           Batch_space &space) {
  constexpr std::size_t groups_per_tile = std::max<std::size_t>(1, pairs_per_tile / S::group);
  constexpr std::size_t tile_pairs = groups_per_tile * S::group;
  const std::size_t sets = (number_replicates + S::members - 1) / S::members;
  for (std::size_t pair = first; pair < vector_end; pair += tile_pairs) {
    const std::size_t groups = std::min(groups_per_tile, (vector_end - pair) / S::group);
    fill_tile<S>(terms, from, loci, pair, groups, space.tile.data());
    const bool within_run = pair + tile_pairs < vector_end;
    const std::size_t next_pair = within_run ? pair + tile_pairs : first;
    Next_tile prefetch(terms, within_run ? from : from + loci, within_run ? loci : next_loci,
                       next_pair, std::min(tile_pairs, vector_end - next_pair), groups * sets);
    for (std::size_t group = 0; group < groups; ++group) {
      const size_r *tile = space.tile.data() + group * loci * S::group;
      const std::size_t at = pair + group * S::group;
      for (unsigned r = 0; r < number_replicates; r += S::members) {
        prefetch.ask();
        const int members = std::min<int>(S::members, static_cast<int>(number_replicates - r));
        pass_of<S, Subtract>(members, tile, loci, space.factors.data() + std::size_t{r} * loci,
                             number_comparisons, sums + r * number_comparisons + at);
      }
    }
  }
}

// The last few pairs of a block, fewer than a group, one by one.
template <bool Subtract>
[[gnu::always_inline]] inline void sum_rest(const size_r *const *terms,
                                            Count number_registered_loci, const Tvcdata *weights,
                                            Count number_replicates,
                                            std::size_t number_comparisons, std::size_t first,
                                            std::size_t last, size_r *sums) {
  for (Count index = 0; first < last && index < number_registered_loci; ++index) {
    const size_r *term = terms[index];
    for (Count replicate = 0; replicate < number_replicates; ++replicate) {
      const Count weight = weights[replicate].data[index];
      if (weight == 0) continue;
      const size_r factor = weight;
      size_r *sum = sums + replicate * number_comparisons;
      for (std::size_t pair = first; pair < last; ++pair)
        take<Subtract>(sum[pair], term[pair], factor);
    }
  }
}

// Replicate r's sums of the pairs first ... last - 1 start at starts[r];
// then for every registered locus l in order and every replicate that drew
// it, `take` adds (or subtracts) the locus's term of each pair (terms[l], a
// pairwise array) with the locus's weight as factor.
template <typename S, bool Subtract>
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
  const std::size_t vector_end = first + (last - first) / S::group * S::group;
  if (vector_end > first) {
    Batch_space &space = batch_space();
    const Count run = std::min<Count>(loci_per_run, number_registered_loci);
    space.factors.resize(std::size_t{run} * number_replicates);
    space.tile.resize(std::size_t{run} * std::max<std::size_t>(pairs_per_tile, S::group));
    // The loci of the run from `at`: `run`, fewer in the last, none after.
    const auto loci_from = [&](unsigned at) {
      return static_cast<Count>(
          at < number_registered_loci ? std::min<unsigned>(run, number_registered_loci - at) : 0);
    };
    for (unsigned from = 0; from < number_registered_loci; from += run) {
      const Count loci = loci_from(from);
      run_factors<S>(weights, number_replicates, from, loci, space.factors.data());
      sum_run<S, Subtract>(terms, from, loci, loci_from(from + run), number_replicates,
                           number_comparisons, first, vector_end, sums, space);
    }
  }
  sum_rest<Subtract>(terms, number_registered_loci, weights, number_replicates,
                     number_comparisons, vector_end, last, sums);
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
