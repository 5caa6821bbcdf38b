// EDWDST: Edwards' angular distance D = sqrt(1 - (1/L) sum_l sum_i
// sqrt(x_i y_i)) (adegenet's method 2), the square root of the DA distance:
// with U = W - sum_l w_l S_l, the DA distance's numerator, D = sqrt(U / L),
// so that it is the root of the DA distance to the last bit. Frequencies
// that add up to a little over 1 can make U / L slightly negative for
// nearly identical populations; such a pair gets 0, with a warning.
// Without any locus every distance is 0.
#include <cmath>
#include <cstddef>

#include "distance.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "EDWDST";

constexpr const char *no_locus = "\r edwdst: no locus available\n";
;
constexpr const char *no_registered_locus = "\r edwdst: no registered locus available\n";
;
constexpr diag::Message negative_da{diag::Code::negative_da,
                                    "\r edwdst: a DA distance below 0: its root is set to 0\n"};

constexpr stats::Pair_sum shared{stats::Term::root_product, stats::Start::drawn, true};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_call(call, {shared.term})) return code;
  if (stats::without_loci(call)) return 0;
  size_r *distance = call.result->data;
  stats::sum_over_loci(call, shared, distance, summed);
  const std::size_t pairs = number_of_pairs(call.number_populations);
  const size_r total_number_loci = call.number_loci;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const size_r da = distance[pair] / total_number_loci;
    if (da < 0.0) {
      DIAG_WARNING(negative_da);
      distance[pair] = 0.0;
      continue;
    }
    distance[pair] = std::sqrt(da);
  }
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(edwdst)
PELMOR_DISTANCE_BATCH(edwdst, shared)
