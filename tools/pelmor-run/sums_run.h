// pelmor-run --sums: the sums files of pelmor-vcf --sums merged in the
// order given into the blocks of one genome, and the run over those
// blocks, the same as the run over a VCF's own blocks.
#pragma once

#include "run_analysis.h"
#include "settings.h"

namespace run {

// Throws RunError naming the sums file at fault and what is wrong.
Results analyse_sums(const Settings &settings, const Progress &progress);

}  // namespace run
