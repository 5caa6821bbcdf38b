// pelmor-run's genome blocks: a VCF or BCF file read in one pass into the
// sums of its blocks (blocks.h), then the distances of all sites, their
// trees, a bootstrap that draws blocks and a jackknife that leaves one
// out, into the same results as the analysis of a data file.
#pragma once

#include <vector>

#include "run_analysis.h"
#include "files.h"
#include "settings.h"

namespace run {

// The whole run over blocks; its files beyond the results' own
// (missing.tsv) into `files`. Throws RunError.
Results analyse_blocks(const Settings &settings, const Progress &progress, std::vector<OutputFile> &files);

}  // namespace run
