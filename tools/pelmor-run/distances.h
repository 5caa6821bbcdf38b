// The distances pelmor-run offers: one entry each, in the order pelmor runs
// them (the standard distance before DA), so that the bootstrap draws its
// replicates from the random sequence in pelmor's order.
#pragma once

#include <string_view>
#include <vector>

#include "records.h"

namespace run {

struct Records;

struct DistanceKind {
  const char *name;         // on the command line and in file names: ds.tsv, ds_nj.nwk
  const char *title;        // in summary.txt and the drawings
  const char *pelmor_name;  // pelmor's tree files: stdnj.tre, danj.tre
  bool standard_errors;     // ds_se.tsv and the ds_se column of pairs.tsv
  bool uses_heterozygosity;  // its replicates recompute the heterozygosities first
  // The distances for the weights of `records` into `into`, and their
  // standard errors into `errors` when it is not null; the stage's code.
  int (*compute)(Records &records, Utmtx *into, Utmtx *errors);
  const char *failure;  // what pelmor-run says when `compute` fails
};

const std::vector<DistanceKind> &distance_table();
const DistanceKind *find_distance(std::string_view name);

}  // namespace run
