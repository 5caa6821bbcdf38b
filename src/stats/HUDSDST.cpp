// HUDSDST: Hudson's Fst of every pair of populations as Bhatia, Patterson,
// Sankararaman and Price (2013) estimate it, a ratio of averages over loci:
//   F = Σ_l (Hb_l - Hw_l) / Σ_l Hb_l,
// Hb_l = 1 - Σ_i x_i y_i between the two, Hw_l = (h_x + h_y) / 2 within
// them, h = n (1 - Σ x_i²) / (n - 1) for a sample of n genes. From the sums
// of differentiation.h, in this order: (B - (H_x + H_y) / 2) / B (the sums
// of Hw_l taken population by population). For two alleles this is PLINK 2's
// --fst method=hudson. Small samples of close populations may give an F
// slightly below 0; it is kept. Two populations fixed for the same allele at
// every locus counted have B = 0: their distance is 0, with a warning.
#include <cstddef>

#include "differentiation.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "HUDSDST";

constexpr const char *no_locus = "\r hudsdst: no locus available\n";
constexpr const char *no_registered_locus = "\r hudsdst: no registered locus available\n";
constexpr diag::Message no_diversity{
    diag::Code::no_diversity,
    "\r hudsdst: a pair without diversity at any locus: its distance is set to 0\n"};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  if (int code = stats::check_differentiation(call, {stats::between.term})) return code;
  if (stats::without_loci(call)) return 0;
  size_r *distance = call.result->data;
  stats::sum_over_loci(call, stats::between, distance, summed);
  stats::Population_sums populations;
  stats::sum_populations(call, populations);
  const size_r *h = populations.heterozygosity;
  std::size_t pair = 0;
  for (Count a = 0; a < call.number_populations; ++a)
    for (Count b = static_cast<Count>(a + 1); b < call.number_populations; ++b, ++pair) {
      const size_r between = distance[pair];
      if (between == 0.0) {
        DIAG_WARNING(no_diversity);
        distance[pair] = 0.0;
        continue;
      }
      distance[pair] = (between - (h[a] + h[b]) / 2.0) / between;
    }
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(hudsdst)
PELMOR_DISTANCE_BATCH(hudsdst, stats::between)
