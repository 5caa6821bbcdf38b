// ROGDST: Rogers' (1972) distance D = (1/L) sum_l sqrt(sum_i (x_i - y_i)^2
// / 2) (adegenet's method 4), from each locus's root, formed when the locus
// was read: R = 0 + sum_l w_l R_l, then R / L. A monomorphic locus adds 0.
// Without any locus every distance is 0.
#include <cstddef>

#include "distance.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "ROGDST";

constexpr const char *no_locus = "\r rogdst: no locus available\n";
constexpr const char *no_registered_locus = "\r rogdst: no registered locus available\n";

constexpr stats::Pair_sum roots{stats::Term::root_half_square_difference, stats::Start::zero,
                                false};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_call(call, {roots.term})) return code;
  if (stats::without_loci(call)) return 0;
  stats::sum_over_loci(call, roots, call.result->data, summed);
  stats::mean_over_loci(call, 1.0, call.result->data);
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(rogdst)
PELMOR_DISTANCE_BATCH(rogdst, roots)
