// The delete-one-locus jackknife of a distance.
#pragma once

#include <vector>

#include "analysis.h"
#include "pool.h"
#include "steps.h"

namespace analysis {

// The jackknife standard error of every pair of `kind`, the records left
// with the observed weights and heterozygosities again; the sums over loci
// shared out over `threads` (null: the program's pool).
std::vector<double> jackknife(Steps &steps, const Distance_stage &kind, pool::Pool *threads);

}  // namespace analysis
