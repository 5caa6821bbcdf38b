// The records of a data file as the analysis's first steps leave them
// (analysis::prepare): scanned, allocated, the further sums of the given
// distances attached, loaded without a progress line, with equal weights
// and the heterozygosities of the observed data. What the benchmarks time
// starts from there.
#pragma once

#include <string>
#include <vector>

#include "analysis.h"
#include "stats.h"
#include "store.h"

namespace bench {

// False when a stage failed; its messages are dropped.
inline bool load(const std::string &path, Records &records,
                 const std::vector<const Distance_stage *> &distances = {}) {
  struct Silent : analysis::Sink {
    bool collects() const override { return true; }
  } sink;
  analysis::Plan plan;
  plan.data_file = path;
  plan.quiet = true;
  plan.distances = distances;
  try {
    analysis::prepare(plan, sink, records);
    return true;
  } catch (const analysis::Failure &) {
    return false;
  }
}

}  // namespace bench
