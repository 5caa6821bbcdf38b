// The bootstrap of one distance and tree method within an analysis: the
// replicates through the bootstrap module, each handed to the sink, then
// taken into the intervals, the consensus and the replicate trees the plan
// asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "steps.h"

namespace analysis {

struct Resampling {
  unsigned replicates = 0;
  std::int16_t *idum = nullptr;   // the run's one random sequence
  pool::Pool *threads = nullptr;  // null: the program's pool
  bool intervals = false;         // of every pair of the distance
  bool overall = false;           // of Ht, Hs and Gst over all loci
  bool consensus = false;
  bool replicate_trees = false;
  const std::vector<std::string> *names = nullptr;  // the consensus's leaves
};

// The bootstrap of tree.kind and tree.method, the observed tree in
// records.brnlist1 credited; the intervals into distance.intervals and
// `overall`, the consensus and the replicate trees into `tree`.
void resample(Steps &steps, const Resampling &how, Distance_result &distance, Tree_result &tree,
              std::vector<bootstrap::Interval> &overall);

}  // namespace analysis
