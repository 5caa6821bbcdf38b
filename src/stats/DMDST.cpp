// DMDST: Nei's (1978) minimum distance Dm = (Jx + Jy) / 2 - Jxy, with the
// quantities of the standard distance: Jxy = S1 / L, S1 = (L - W) + sum_l
// w_l Jxy_l, and Jx = 1 - Hx, Jy = 1 - Hy from the average heterozygosities
// of the same weights (htrzgs, whose per-locus J is corrected for sample
// size). In this order: ((1 - Hx) + (1 - Hy)) / 2 - S1 / L. Like the
// standard distance it may come out slightly below 0 for close populations;
// it is kept as computed. Without any locus every distance is 0.
#include <cstddef>

#include "distance.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "DMDST";

constexpr const char *no_locus = "\r dmdst: no locus available\n";
constexpr const char *no_registered_locus = "\r dmdst: no registered locus available\n";

constexpr stats::Pair_sum shared{stats::Term::product, stats::Start::monomorphic, false};

// The heterozygosities must be those of the same weights and loci.
int check_heterozygosities(const Htrdata *htrzgsty, Count number_loci, Count number_populations) {
  if (htrzgsty == nullptr) return DIAG_ERROR_HERE(), 31;
  DIAG_ASSERT(htrzgsty->number_loci == number_loci);
  if (htrzgsty->mean == nullptr) return DIAG_ERROR_HERE(), 32;
  DIAG_ASSERT((htrzgsty->mean->size) == number_populations);
  if (stats::missing(htrzgsty->mean->data, number_populations)) return DIAG_ERROR_HERE(), 33;
  return 0;
}

int estimate(const Htrdata *htrzgsty, const stats::Distance_call &call, const size_r *summed) {
  if (int code = check_heterozygosities(htrzgsty, call.number_loci, call.number_populations))
    return code;
  if (int code = stats::check_call(call, {shared.term})) return code;
  if (stats::without_loci(call)) return 0;
  size_r *distance = call.result->data;
  stats::sum_over_loci(call, shared, distance, summed);
  const size_r *mean = htrzgsty->mean->data;
  const size_r total_number_loci = call.number_loci;
  std::size_t pair = 0;
  for (Count k = 0; k < call.number_populations; ++k) {
    const size_r jk = 1.0 - mean[k];
    for (Count l = static_cast<Count>(k + 1); l < call.number_populations; ++l, ++pair)
      distance[pair] = (jk + (1.0 - mean[l])) / 2.0 - distance[pair] / total_number_loci;
  }
  return 0;
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

int dmdst(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
          Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dmdst) {
  return estimate(htrzgsty,
                  stats::make_call(text, loci, number_loci, number_populations,
                                   number_registered_loci, wgt_loci, dmdst),
                  nullptr);
}

int dmdst_summed(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                 Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                 Utmtx *dmdst, const size_r *summed) {
  return estimate(htrzgsty,
                  stats::make_call(text, loci, number_loci, number_populations,
                                   number_registered_loci, wgt_loci, dmdst),
                  summed);
}

PELMOR_DISTANCE_BATCH(dmdst, shared)
