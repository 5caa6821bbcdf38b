// The records of an analysis from its data file or its source of sums.
#pragma once

#include "analysis.h"
#include "steps.h"

namespace analysis {

// The scan, the records, the distance sums and the loading pass, each a
// step; the records are steps.records().
void load_records(const Plan &plan, Steps &steps);

}  // namespace analysis
