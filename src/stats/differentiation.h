// What the differentiation distances of a pair of populations share: Hudson's
// Fst and Nei's Gst with its two standardised forms (Hedrick's G'st, Jost's
// D), each a function of sums over loci, every sum taken over all L loci
// (a monomorphic locus adds 0 to each: Σ x_i y_i = 1 and h = 0 there). At
// locus l of weight w_l, with h = n (1 - Σ x_i²) / (n - 1) the gene
// diversity of a population corrected for its sample of n genes (estds):
//   per pair        B = W - Σ_l w_l Σ_i x_i y_i            (Σ_l w_l Hb_l)
//                   C = Σ_l w_l Hs_l / (2 n~_l)            (estds' term)
//   per population  H = Σ_l w_l h_l,  G = Σ_l w_l (1 - Σ_i x_i²)
// each in list order as distance.h takes its sums. A replicate of a batch
// brings B (and C) already summed; H and G, a few per population, are
// summed from the replicate's weights where the distance is finished.
#pragma once

#include <cstddef>

#include "distance.h"
#include "memory.h"

namespace stats {

// Σ_l w_l Hb_l, Hb_l = 1 - Σ_i x_i y_i: the diversity between the two.
constexpr Pair_sum between{Term::product, Start::drawn, true};
// Σ_l w_l Hs_l / (2 n~_l): Nei and Chesser's correction of Ht.
constexpr Pair_sum sample_size_correction{Term::sample_size_term, Start::zero, false};

// The per-population sums over the loci of the call's weights.
struct Population_sums {
  size_r heterozygosity[MAX_POPULATIONS];  // H
  size_r diversity[MAX_POPULATIONS];       // G
};

// Every registered locus has the populations' heterozygosities (prepds with
// DSTSUMS_HETEROZYGOSITY): 0, or 5 as for a missing distance sum.
inline int check_heterozygosities(const Distance_call &call) {
  [[maybe_unused]] const char *const MODULE = call.module;
  for (Count index = 0; index < call.number_registered_loci; ++index) {
    const Dstsums *sums = attached(call.loci->locus[index]);
    if (sums == nullptr || missing(sums->heterozygosity, call.number_populations))
      return DIAG_ERROR_HERE(), 5;
  }
  return 0;
}

inline void sum_populations(const Distance_call &call, Population_sums &sums) {
  const Count np = call.number_populations;
  std::fill_n(sums.heterozygosity, np, 0.0);
  std::fill_n(sums.diversity, np, 0.0);
  for (Count index = 0; index < call.number_registered_loci; ++index) {
    const Count weight = call.wgt_loci->data[index];
    if (weight == 0) continue;
    const size_r factor = weight;
    const Locdata &locus = call.loci->locus[index];
    const size_r *h = attached(locus)->heterozygosity;
    for (Count k = 0; k < np; ++k) {
      sums.heterozygosity[k] = h[k] * factor + sums.heterozygosity[k];
      sums.diversity[k] = (1.0 - locus.population[k].sum_square) * factor + sums.diversity[k];
    }
  }
}

// The checks of a differentiation distance, with `terms` its pairwise sums:
// those of every distance, then the heterozygosities.
inline int check_differentiation(const Distance_call &call, std::initializer_list<Term> terms) {
  if (int code = check_call(call, terms, true)) return code;
  return check_heterozygosities(call);
}

// Nei's averages over the L loci for the pair (a, b), from B and C:
//   Hs = ((H_a + H_b) / 2) / L
//   Ht = ((B / 2 + (G_a + G_b) / 4) + C) / L
// since 1 - Σ_i ((x_i + y_i) / 2)² = (1 - Σ x_i y_i) / 2 + ((1 - Σ x_i²) +
// (1 - Σ y_i²)) / 4, and Ht_l adds Hs_l / (2 n~_l).
struct Averages {
  size_r ht, hs;
};

// Finishes every pair of a distance of Nei's averages: `value(averages,
// distance)` sets the pair's distance or warns and sets what its module
// states. B and C are the call's own or a batch's (summed: B, then C one
// matrix of pairs further; the result may be `summed` itself).
template <typename Value>
int estimate_from_averages(const Distance_call &call, const size_r *summed, Value value) {
  if (int code = check_differentiation(call, {between.term, sample_size_correction.term}))
    return code;
  if (without_loci(call)) return 0;
  const std::size_t pairs = number_of_pairs(call.number_populations);
  mem::Block<size_r> own;
  const size_r *corrections = nullptr;
  if (summed != nullptr) {
    corrections = summed + pairs;
  } else {
    [[maybe_unused]] const char *const MODULE = call.module;
    if (!mem::trial(pairs * sizeof(size_r))) return DIAG_MEMORY(), 32;
    if (!own.allocate(pairs)) DIAG_FAIL_HERE();
    sum_over_loci(call, sample_size_correction, own.get());
    corrections = own.get();
  }
  size_r *distance = call.result->data;
  sum_over_loci(call, between, distance, summed);
  Population_sums populations;
  sum_populations(call, populations);
  const size_r loci = call.number_loci;
  std::size_t pair = 0;
  for (Count a = 0; a < call.number_populations; ++a)
    for (Count b = static_cast<Count>(a + 1); b < call.number_populations; ++b, ++pair) {
      const size_r hs =
          ((populations.heterozygosity[a] + populations.heterozygosity[b]) / 2.0) / loci;
      const size_r ht =
          ((distance[pair] / 2.0 + (populations.diversity[a] + populations.diversity[b]) / 4.0) +
           corrections[pair]) /
          loci;
      value(Averages{ht, hs}, distance[pair]);
    }
  return 0;
}

// The batch form of a distance of Nei's averages: replicate r's B at sums +
// 2 r P(P - 1)/2, its C right after them.
inline void batch_averages(const Loclist *loci, Count number_loci, Count number_populations,
                           Count number_registered_loci, const Tvcdata *weights,
                           Count number_replicates, std::size_t first_pair, std::size_t last_pair,
                           size_r *sums) {
  const std::size_t pairs = number_of_pairs(number_populations);
  sum_batch<between.term, between.subtract>(loci, number_loci, number_registered_loci, weights,
                                            number_replicates, first_pair, last_pair, 2 * pairs,
                                            sums, between.start);
  sum_batch<sample_size_correction.term, sample_size_correction.subtract>(
      loci, number_loci, number_registered_loci, weights, number_replicates, first_pair, last_pair,
      2 * pairs, sums + pairs, sample_size_correction.start);
}

}  // namespace stats

// The batch form of a distance of Nei's averages.
#define PELMOR_AVERAGES_BATCH(name)                                                               \
  void bt##name(const Loclist *loci, Count number_loci, Count number_populations,                 \
                Count number_registered_loci, const Tvcdata *weights, Count number_replicates,    \
                std::size_t first_pair, std::size_t last_pair, size_r *sums) {                    \
    stats::batch_averages(loci, number_loci, number_populations, number_registered_loci, weights, \
                          number_replicates, first_pair, last_pair, sums);                        \
  }
