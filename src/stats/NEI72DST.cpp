// NEI72DST: Nei's (1972) standard distance without the correction for
// sample size, D = -ln(Jxy / sqrt(Jx Jy)), with Jxy = sum over loci and
// alleles of x y and Jx, Jy the sums over loci and alleles of x^2 and y^2
// (PHYLIP gendist's Nei distance, adegenet's method 1). The three sums over
// all L loci have a common divisor L, which cancels: here they are sums,
// each monomorphic locus adding 1 to each:
//   N  = (L - W) + sum_l w_l Jxy_l        (the standard distance's S1)
//   Qx = (L - W) + sum_l w_l Jx_l         (per population)
//   D  = ln((Qx Qy) / (N N)) / 2, the argument rounded before the logarithm.
// Identical populations have Qx = Qy = N to the last bit and D = 0. A pair
// that shares no allele at any locus counted (N = 0) is infinitely distant:
// it gets MAXDISTANCE, as the standard distance gives it, and a warning.
#include <array>
#include <cmath>
#include <cstddef>

#include "distance.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "NEI72DST";

constexpr const char *no_locus = "\r nei72dst: no locus available\n";
;
constexpr const char *no_registered_locus = "\r nei72dst: no registered locus available\n";
;
constexpr diag::Message differentiation{
    diag::Code::no_shared_allele,
    "\r nei72dst: complete differentiation: a pair shares no allele; its distance is set to the "
    "maximum\n"};

constexpr stats::Pair_sum shared{stats::Term::product, stats::Start::monomorphic, false};

// Qx for every population, in the order of the sums over loci.
void sums_of_squares(const stats::Distance_call &call, size_r *squares) {
  const Count np = call.number_populations;
  const size_r start = stats::start_value(stats::Start::monomorphic, *call.wgt_loci,
                                          call.number_loci, call.number_registered_loci);
  for (Count population = 0; population < np; ++population) squares[population] = start;
  for (Count index = 0; index < call.number_registered_loci; ++index) {
    const Count weight = call.wgt_loci->data[index];
    if (weight == 0) continue;
    const size_r factor = weight;
    const Popdata *population_sums = call.loci->locus[index].population;
    for (Count population = 0; population < np; ++population)
      squares[population] = population_sums[population].sum_square * factor + squares[population];
  }
}

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_call(call, {shared.term}, true)) return code;
  if (stats::without_loci(call)) return 0;
  size_r *distance = call.result->data;
  stats::sum_over_loci(call, shared, distance, summed);
  const Count number_populations = call.number_populations;
  DIAG_ASSERT(number_populations <= MAX_POPULATIONS);  // the records hold no more
  std::array<size_r, MAX_POPULATIONS> squares;
  sums_of_squares(call, squares.data());
  std::size_t pair = 0;
  for (Count k = 0; k < call.number_populations; ++k)
    for (Count l = static_cast<Count>(k + 1); l < call.number_populations; ++l, ++pair) {
      const size_r n = distance[pair];
      if (n == 0.0) {
        DIAG_WARNING(differentiation);
        distance[pair] = MAXDISTANCE;
        continue;
      }
      const size_r ratio = (squares[k] * squares[l]) / (n * n);
      distance[pair] = std::log(ratio) / 2.0;
    }
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(nei72dst)
PELMOR_DISTANCE_BATCH(nei72dst, shared)
