// pelmor-run's genome blocks: a VCF or BCF file read in one pass into the
// sums of its blocks (blocks.h), then the distances of all sites, their
// trees, a bootstrap that draws blocks and a jackknife that leaves one
// out, into the same results as the analysis of a data file.
#pragma once

#include <string>
#include <vector>

#include "blocks.h"
#include "run_analysis.h"
#include "files.h"
#include "settings.h"

namespace run {

// The whole run over blocks; its files beyond the results' own
// (missing.tsv) into `files`. Throws RunError.
Results analyse_blocks(const Settings &settings, const Progress &progress,
                       std::vector<OutputFile> &files);

// The same run over the blocks of `record`, whose populations are `names`,
// cut into blocks as settings.block_bp and block_sites say.
Results analyse_block_record(const Settings &settings, const Progress &progress,
                             blocks::Record record, const std::vector<std::string> &names);

}  // namespace run
