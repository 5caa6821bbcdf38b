// The stages of the observed data as every step of the analysis calls
// them, from the records' own weights.
#pragma once

#include "bootstrap.h"
#include "stats.h"
#include "store.h"

namespace analysis {

inline int heterozygosities(Records &r) {
  const Sizes &s = r.sizes;
  return htrzgs(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                &r.wgt_loci);
}

// The distances of the records' weights into `into`, their sums over loci
// shared out over the threads of `threads` (null: the program's pool), and
// the standard errors of a distance that has them into `errors` unless it
// is null.
inline int observed_distances(const Records &r, const Distance_stage &kind, Utmtx *into,
                              Utmtx *errors, pool::Pool *threads) {
  return bootstrap::distance_of(kind).observed(r, into, kind.standard_errors ? errors : nullptr,
                                               threads);
}

}  // namespace analysis
