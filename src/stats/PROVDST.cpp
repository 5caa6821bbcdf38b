// PROVDST: Prevosti's distance D = (1/(2L)) sum_l sum_i |x_i - y_i|
// (adegenet's method 5, there named "provesti"), from each locus's sum of
// absolute differences, formed when the locus was read: A = 0 + sum_l w_l
// A_l, then A / (2 L). A monomorphic locus adds 0. Without any locus every
// distance is 0.
#include <cstddef>

#include "distance.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "PROVDST";

constexpr const char *no_locus = "\r provdst: no locus available\n";
constexpr const char *no_registered_locus = "\r provdst: no registered locus available\n";

constexpr stats::Pair_sum differences{stats::Term::absolute_difference, stats::Start::zero, false};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_call(call, {differences.term})) return code;
  if (stats::without_loci(call)) return 0;
  stats::sum_over_loci(call, differences, call.result->data, summed);
  stats::mean_over_loci(call, 2.0, call.result->data);
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(provdst)
PELMOR_DISTANCE_BATCH(provdst, differences)
