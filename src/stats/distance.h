// What the distances beyond the standard and the DA distance share: each is
// a function of a few sums over loci per pair of populations, every sum
// taken over the registered loci in list order, a locus of weight w counted
// w times, as the DA distance takes its own:
//   added:       start + sum_l w_l t_l   (each step  t_l * w_l + sum)
//   subtracted:  start - sum_l w_l t_l   (each step  sum - t_l * w_l)
// with start 0, W (the sum of the weights) or L - W (the number of times a
// monomorphic locus counts, whose t is then 1). A replicate of a batch
// brings these sums already taken for it (batch.h, in the same order and
// with the same bits), so the checks and the finishing of a stage are the
// same code for the observed data and for every replicate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "batch.h"
#include "common.h"
#include "diag.h"
#include "records.h"

namespace stats {

// A per-locus pairwise sum a distance reads.
enum class Term {
  product,                      // sum_product: sum_j x_j y_j
  root_product,                 // sum_square_root_product: sum_j sqrt(x_j y_j)
  square_difference,            // sum_j (x_j - y_j)^2
  root_half_square_difference,  // sqrt(sum_j (x_j - y_j)^2 / 2)
  absolute_difference,          // sum_j |x_j - y_j|
  sample_size_term,             // Hs / (2 n~), Nei and Chesser's correction of Ht
  none,                         // only the number of alleles (distance_sums)
};

enum class Start { zero, drawn, monomorphic };

struct Pair_sum {
  Term term;
  Start start;
  bool subtract;
};

inline const Dstsums *attached(const Locdata &locus) {
  return static_cast<const Dstsums *>(locus.vptr_locdatainf);
}

// The pairwise array of `term` at a locus, in the records' order (its data
// null when the locus has none).
inline Pairwise<const size_r> term_of(const Locdata &locus, Term term) {
  const Dstsums *sums = attached(locus);
  const auto of_sums = [sums](const size_r *array) {
    return Pairwise<const size_r>{sums ? array : nullptr,
                                  group_stride_of(sums ? sums->vptr_dstsumsinf : nullptr)};
  };
  switch (term) {
    case Term::product: return pairwise_of(*locus.sum_product);
    case Term::root_product: return pairwise_of(*locus.sum_square_root_product);
    case Term::square_difference: return of_sums(sums ? sums->sum_square_difference : nullptr);
    case Term::root_half_square_difference:
      return of_sums(sums ? sums->root_half_sum_square_difference : nullptr);
    case Term::absolute_difference: return of_sums(sums ? sums->sum_absolute_difference : nullptr);
    case Term::sample_size_term: return of_sums(sums ? sums->sample_size_term : nullptr);
    case Term::none: break;
  }
  return {nullptr, pairwise_group};
}

// Each pair of first ... last - 1 with the index of its place in `array`
// (group_stride apart from group to group of pairs, records.h): `visit(pair,
// place)` in pair order.
template <typename Visit>
inline void for_each_pair(std::size_t group_stride, std::size_t first, std::size_t last,
                          Visit visit) {
  std::size_t pair = first;
  while (pair < last) {
    const std::size_t group_end = std::min(last, (pair / pairwise_group + 1) * pairwise_group);
    const std::size_t group = pair / pairwise_group;
    const std::size_t base = group * group_stride - group * pairwise_group;
    for (; pair < group_end; ++pair) visit(pair, base + pair);
  }
}

// The arguments every distance stage takes, and what its messages are.
struct Distance_call {
  const char *module;
  const char *no_locus;
  const char *no_registered_locus;
  const Loclist *loci;
  Count number_loci;
  Count number_populations;
  Count number_registered_loci;
  const Tvcdata *wgt_loci;
  Utmtx *result;
};

// The checks of the distance stages, in the order of their table, for the
// per-locus sums `terms`: the codes are those of the DA distance, and 5 for
// a locus without the distance sums of its run (prepds), 10 for a locus
// without its population sums when they are read. Then the warnings
// for no locus and no registered locus, the sum of the weights against L
// (code 21), and the sizes of the result. Returns 0 or the code.
inline int check_call(const Distance_call &call, std::initializer_list<Term> terms,
                      bool reads_populations = false) {
  // The names the assertions print.
  const char *const MODULE = call.module;
  const Count number_populations = call.number_populations;
  const Count number_registered_loci = call.number_registered_loci;
  const std::size_t number_comparisons = number_of_pairs(number_populations);
  const Loclist *loci = call.loci;
  const Tvcdata *wgt_loci = call.wgt_loci;
  const Utmtx *result = call.result;
  const Count np = number_populations, nr = number_registered_loci;
  if (loci == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (missing(loci->locus, nr)) return DIAG_ERROR_HERE(), 2;
  for (Count index = 0; index < nr; ++index) {
    const Locdata *locus = &loci->locus[index];
    DIAG_ASSERT(locus->size == number_populations);
    for (Term term : terms) {
      if (term == Term::product || term == Term::root_product) {
        const Utmtx *matrix =
            term == Term::product ? locus->sum_product : locus->sum_square_root_product;
        if (matrix == nullptr) return DIAG_ERROR_HERE(), 3;
        DIAG_ASSERT((matrix->size) == number_comparisons);
        DIAG_ASSERT((matrix->size_vector) == number_populations);
        if (missing(matrix->data, number_comparisons)) return DIAG_ERROR_HERE(), 4;
      } else if (attached(*locus) == nullptr ||
                 (term != Term::none && missing(term_of(*locus, term).data, number_comparisons))) {
        return DIAG_ERROR_HERE(), 5;
      }
    }
    if (reads_populations && missing(locus->population, np)) return DIAG_ERROR_HERE(), 10;
  }
  if (np < 2) return DIAG_ERROR_HERE(), 6;
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 8;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (missing(wgt_loci->data, nr)) return DIAG_ERROR_HERE(), 9;
  if (result == nullptr) return DIAG_ERROR_HERE(), 11;
  DIAG_ASSERT(result->size == number_comparisons);
  if (missing(result->data, number_comparisons)) return DIAG_ERROR_HERE(), 12;

  if (call.number_loci == 0) diag::warning(MODULE, {diag::Code::no_locus, call.no_locus});
  if (nr == 0) diag::warning(MODULE, {diag::Code::no_registered_locus, call.no_registered_locus});
  if (sum_of_weights(call.wgt_loci, nr) > call.number_loci) return DIAG_ERROR_HERE(), 21;
  call.result->size = static_cast<Count>(number_comparisons);
  call.result->size_vector = np;
  return 0;
}

inline size_r start_value(Start start, const Tvcdata &weights, Count number_loci,
                          Count number_registered_loci) {
  switch (start) {
    case Start::drawn: return static_cast<size_r>(sum_of_weights(&weights, number_registered_loci));
    case Start::monomorphic: return monomorphic_count(weights, number_loci, number_registered_loci);
    case Start::zero: break;
  }
  return 0.0;
}

// One sum over the loci of the call's weights for every pair, into `into`,
// or the sums a batch took (`summed`, which may be `into` itself).
inline void sum_over_loci(const Distance_call &call, Pair_sum sum, size_r *into,
                          const size_r *summed = nullptr) {
  const std::size_t pairs = number_of_pairs(call.number_populations);
  if (summed != nullptr) {
    if (summed != into) std::copy_n(summed, pairs, into);
    return;
  }
  const size_r start =
      start_value(sum.start, *call.wgt_loci, call.number_loci, call.number_registered_loci);
  for (std::size_t pair = 0; pair < pairs; ++pair) into[pair] = start;
  for (Count index = 0; index < call.number_registered_loci; ++index) {
    const Count weight = call.wgt_loci->data[index];
    if (weight == 0) continue;
    const size_r factor = weight;
    const Pairwise<const size_r> term = term_of(call.loci->locus[index], sum.term);
    if (sum.subtract)
      for_each_pair(term.group_stride, 0, pairs, [&](std::size_t pair, std::size_t place) {
        into[pair] = into[pair] - term.data[place] * factor;
      });
    else
      for_each_pair(term.group_stride, 0, pairs, [&](std::size_t pair, std::size_t place) {
        into[pair] = term.data[place] * factor + into[pair];
      });
  }
}

// Without any locus every distance is 0 (after the warnings of the checks).
inline bool without_loci(const Distance_call &call) {
  if (call.number_loci != 0) return false;
  std::fill_n(call.result->data, number_of_pairs(call.number_populations), 0.0);
  return true;
}

// Each sum divided by `times` L, a mean over all L >= 1 loci (of which the
// monomorphic ones add 0).
inline void mean_over_loci(const Distance_call &call, size_r times, size_r *distance) {
  const size_r divisor = times * static_cast<size_r>(call.number_loci);
  const std::size_t pairs = number_of_pairs(call.number_populations);
  for (std::size_t pair = 0; pair < pairs; ++pair) distance[pair] = distance[pair] / divisor;
}

// The same sum for the pairs first ... last - 1 of a batch of replicates;
// replicate r's sum lies at sums + r * stride (stride at least the pairs).
template <Term term, bool subtract>
inline void sum_batch(const Loclist *loci, Count number_loci, Count number_registered_loci,
                      const Tvcdata *weights, Count number_replicates, std::size_t first,
                      std::size_t last, std::size_t stride, size_r *sums, Start start) {
  batch_sums(
      subtract, loci, number_registered_loci, weights, number_replicates, stride, first, last, sums,
      [](const Locdata &locus) { return term_of(locus, term); },
      [&](const Tvcdata &weight) {
        return start_value(start, weight, number_loci, number_registered_loci);
      });
}

// What a distance module names itself and says when there is no locus.
struct Module_text {
  const char *module;
  const char *no_locus;
  const char *no_registered_locus;
};

inline Distance_call make_call(const Module_text &text, const Loclist *loci, Count number_loci,
                               Count number_populations, Count number_registered_loci,
                               const Tvcdata *wgt_loci, Utmtx *result) {
  return {text.module, text.no_locus,      text.no_registered_locus, loci,
          number_loci, number_populations, number_registered_loci,   wgt_loci,
          result};
}

}  // namespace stats

// The public stage of a distance module whose stage takes no
// heterozygosities, and its summed form, both over the module's
// estimate(call, summed) and its Module_text `text`.
#define PELMOR_DISTANCE_STAGES(name)                                                      \
  int name(const Loclist *loci, Count number_loci, Count number_populations,              \
           Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result) {        \
    return estimate(stats::make_call(text, loci, number_loci, number_populations,         \
                                     number_registered_loci, wgt_loci, result),           \
                    nullptr);                                                             \
  }                                                                                       \
  int name##_summed(const Loclist *loci, Count number_loci, Count number_populations,     \
                    Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result, \
                    const size_r *summed) {                                               \
    return estimate(stats::make_call(text, loci, number_loci, number_populations,         \
                                     number_registered_loci, wgt_loci, result),           \
                    summed);                                                              \
  }

// The batch form of a distance that keeps one sum per pair, `over_loci` (a
// stats::Pair_sum).
#define PELMOR_DISTANCE_BATCH(name, over_loci)                                                     \
  void bt##name(const Loclist *loci, Count number_loci, Count number_populations,                  \
                Count number_registered_loci, const Tvcdata *weights, Count number_replicates,     \
                std::size_t first_pair, std::size_t last_pair, size_r *sums) {                     \
    stats::sum_batch<over_loci.term, over_loci.subtract>(loci, number_loci,                        \
                                                         number_registered_loci, weights,          \
                                                         number_replicates, first_pair, last_pair, \
                                                         number_of_pairs(number_populations),      \
                                                         sums, over_loci.start);                   \
  }
