// The distances pelmor-run offers: every distance of the engine's table, in
// its order (the standard distance before DA, as pelmor runs them, so that
// the bootstrap draws its replicates from the random sequence in pelmor's
// order), each with the words pelmor-run writes about it.
#pragma once

#include <string_view>
#include <vector>

#include "bootstrap.h"
#include "stats.h"

namespace run {

struct DistanceKind {
  const Distance_stage *stage;  // the engine's: what it needs and how it is computed
  const char *name;             // on the command line and in file names: ds.tsv, ds_nj.nwk
  const char *title;            // in summary.txt
  const char *pelmor_name;      // pelmor's tree files (stdnj.tre, danj.tre); null: pelmor has none
  const char *pelmor_option;    // pelmor's option for it (-ds, -da); null: none
  bool standard_errors;         // ds_se.tsv and the ds_se column of pairs.tsv
};

const std::vector<DistanceKind> &distance_table();

// The distance as the engine's bootstrap runs it: pelmor's own two with
// pelmor's messages, every other through its batch and summed forms.
const bootstrap::Distance &bootstrap_distance(const DistanceKind &kind);
const DistanceKind *find_distance(std::string_view name);

}  // namespace run
