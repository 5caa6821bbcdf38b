// The table of distances. A distance is one entry: its names, whether it
// has standard errors and needs the heterozygosities of each replicate, and
// the engine's stage that computes it.
#include "distances.h"

#include "analysis.h"
#include "stats.h"

namespace run {

namespace {

int standard_distance(Records &r, Utmtx *into, Utmtx *errors) {
  const Sizes &s = r.sizes;
  return stddst(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                &r.wgt_loci, into, errors);
}

int da_distance(Records &r, Utmtx *into, Utmtx *) {
  const Sizes &s = r.sizes;
  return static_cast<int>(
      dadst(&r.loci, s.number_loci, s.number_populations, s.number_registered_loci, &r.wgt_loci, into));
}

}  // namespace

const std::vector<DistanceKind> &distance_table() {
  static const std::vector<DistanceKind> table = {
      {"ds", "Nei's standard genetic distance", "std", true, true, standard_distance,
       "the standard genetic distances cannot be computed"},
      {"da", "DA distance", "da", false, false, da_distance, "the DA distances cannot be computed"},
  };
  return table;
}

const DistanceKind *find_distance(std::string_view name) {
  for (const auto &kind : distance_table())
    if (name == kind.name) return &kind;
  return nullptr;
}

}  // namespace run
