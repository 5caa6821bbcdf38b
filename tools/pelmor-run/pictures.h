// The ordination and the heatmap of each distance matrix: D_pcoa.tsv,
// D_pcoa_eigenvalues.tsv, D_pcoa.svg and D_heatmap.svg.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "run_analysis.h"
#include "files.h"
#include "settings.h"

namespace run {

// The populations in the order of a tree's tips (indices into the run's
// names) and the tree's name, by distance name: the first tree drawn of
// each distance.
struct TipOrder {
  std::string tree;  // "UPGMA"
  std::vector<std::size_t> tips;
};
using TipOrders = std::map<std::string, TipOrder>;

// Adds the four files of every distance to `files` (without `drawn`, as for
// repeated population names, only the two tables), the heatmap in the order
// of its first tree's tips (the file's order without a tree). The lines of
// summary.txt that report each distance's negative eigenvalues and
// correction go to results.ordination_notes; a matrix with a distance that
// is not finite gets no principal coordinates and a warning in `results`.
void add_distance_pictures(const Settings &settings, Results &results,
                           const std::vector<std::string> &names, bool drawn,
                           const TipOrders &orders, std::vector<OutputFile> &files);

}  // namespace run
