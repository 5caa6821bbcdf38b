// CHORDDST: Cavalli-Sforza and Edwards' chord distance as PHYLIP's gendist
// computes it, D = 4 sum_l (1 - sum_i sqrt(x_i y_i)) / sum_l (a_l - 1),
// a_l the number of alleles of locus l. The numerator is the DA distance's,
// U = W - sum_l w_l S_l; a monomorphic locus adds 0 above (S = 1) and below
// (one allele). In this order: (4 U) / A with A = sum_l w_l (a_l - 1)
// counted exactly as an integer. When no locus counted has more than one
// allele (A = 0) the populations cannot differ: D = 0, with a warning.
#include <cstddef>
#include <cstdint>

#include "distance.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "CHORDDST";

constexpr const char *no_locus = "\r chorddst: no locus available\n";
;
constexpr const char *no_registered_locus = "\r chorddst: no registered locus available\n";
;
constexpr diag::Message no_second_allele{
    diag::Code::no_second_allele,
    "\r chorddst: no locus with a second allele: every distance is set to 0\n"};

constexpr stats::Pair_sum shared{stats::Term::root_product, stats::Start::drawn, true};

// sum_l w_l (a_l - 1): the degrees of freedom of the loci counted.
std::uint64_t degrees_of_freedom(const stats::Distance_call &call) {
  std::uint64_t sum = 0;
  for (Count index = 0; index < call.number_registered_loci; ++index) {
    const Count alleles = stats::attached(call.loci->locus[index])->number_alleles;
    if (alleles > 0) sum += std::uint64_t{call.wgt_loci->data[index]} * (alleles - 1u);
  }
  return sum;
}

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_call(call, {shared.term, stats::Term::none})) return code;
  if (stats::without_loci(call)) return 0;
  size_r *distance = call.result->data;
  stats::sum_over_loci(call, shared, distance, summed);
  const std::size_t pairs = number_of_pairs(call.number_populations);
  const std::uint64_t freedom = degrees_of_freedom(call);
  if (freedom == 0) {
    DIAG_WARNING(no_second_allele);
    for (std::size_t pair = 0; pair < pairs; ++pair) distance[pair] = 0.0;
    return 0;
  }
  const size_r divisor = static_cast<size_r>(freedom);
  for (std::size_t pair = 0; pair < pairs; ++pair)
    distance[pair] = (4.0 * distance[pair]) / divisor;
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(chorddst)
PELMOR_DISTANCE_BATCH(chorddst, shared)
