// REYNDST: Reynolds, Weir and Cockerham's (1983) coancestry distance theta
// as PHYLIP's gendist computes it,
//   theta = sum_l sum_i (x_i - y_i)^2 / (2 sum_l (1 - sum_i x_i y_i)),
// from two sums over loci per pair: N = sum_l w_l sum_i (x_i - y_i)^2 and
// the denominator's B = W - sum_l w_l Jxy_l (a monomorphic locus adds 0 to
// both). In this order: N / (2 B). adegenet's method 3 is its square root.
// Two populations fixed for the same allele at every locus counted have
// B = 0 (and N = 0): their distance is 0, with a warning.
#include <cstddef>

#include "distance.h"
#include "memory.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "REYNDST";

constexpr const char *no_locus = "\r reyndst: no locus available\n";
;
constexpr const char *no_registered_locus = "\r reyndst: no registered locus available\n";
;
constexpr diag::Message no_diversity{
    diag::Code::no_diversity,
    "\r reyndst: a pair without diversity at any locus: its distance is set to 0\n"};

constexpr stats::Pair_sum differences{stats::Term::square_difference, stats::Start::zero, false};
constexpr stats::Pair_sum shared{stats::Term::product, stats::Start::drawn, true};

// The denominators' sums, owned by the call, or those of a batch.
struct Denominators {
  mem::Block<size_r> own;
  const size_r *sums = nullptr;
};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_call(call, {differences.term, shared.term})) return code;
  if (stats::without_loci(call)) return 0;
  const std::size_t pairs = number_of_pairs(call.number_populations);
  Denominators denominators;
  if (summed != nullptr) {
    denominators.sums = summed + pairs;
  } else {
    if (!mem::trial(pairs * sizeof(size_r))) return DIAG_MEMORY(), 32;
    if (!denominators.own.allocate(pairs)) DIAG_FAIL_HERE();
    stats::sum_over_loci(call, shared, denominators.own.get());
    denominators.sums = denominators.own.get();
  }
  size_r *distance = call.result->data;
  stats::sum_over_loci(call, differences, distance, summed);
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const size_r denominator = denominators.sums[pair];
    if (denominator == 0.0) {
      DIAG_WARNING(no_diversity);
      distance[pair] = 0.0;
      continue;
    }
    distance[pair] = distance[pair] / (2.0 * denominator);
  }
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(reyndst)

// Two sums per pair: replicate r's numerators at sums + 2 r P(P - 1)/2, its
// denominators right after them.
void btreyndst(const Loclist *loci, Count number_loci, Count number_populations,
               Count number_registered_loci, const Tvcdata *weights, Count number_replicates,
               std::size_t first_pair, std::size_t last_pair, size_r *sums) {
  const std::size_t pairs = number_of_pairs(number_populations);
  stats::sum_batch<stats::Term::square_difference, false>(loci, number_loci, number_registered_loci,
                                                          weights, number_replicates, first_pair,
                                                          last_pair, 2 * pairs, sums,
                                                          differences.start);
  stats::sum_batch<stats::Term::product, true>(loci, number_loci, number_registered_loci, weights,
                                               number_replicates, first_pair, last_pair, 2 * pairs,
                                               sums + pairs, shared.start);
}
