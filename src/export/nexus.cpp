// A NEXUS file of one distance: the populations (TAXA), their distance
// matrix (DISTANCES) and the trees built from it (TREES, support as node
// labels), the blocks SplitsTree, FigTree and DendroPy read.
#include <cmath>

#include "export.h"

namespace exports {

namespace {

// NEXUS has no word for an infinite or undefined distance: it is missing.
std::string distance_text(double value) { return std::isfinite(value) ? number_text(value) : "?"; }

std::string taxa_block(const std::vector<std::string> &names) {
  std::string text =
      "BEGIN TAXA;\n  DIMENSIONS NTAX=" + std::to_string(names.size()) + ";\n  TAXLABELS\n";
  for (const auto &name : names) text += "    " + nexus_label(name) + "\n";
  return text + "  ;\nEND;\n";
}

std::string distances_block(const std::vector<std::string> &names, const Utmtx &matrix) {
  const std::size_t n = names.size();
  std::string text = "BEGIN DISTANCES;\n  DIMENSIONS NTAX=" + std::to_string(n) +
                     ";\n  FORMAT TRIANGLE=BOTH DIAGONAL LABELS=LEFT MISSING=?;\n  MATRIX\n";
  for (std::size_t row = 0; row < n; ++row) {
    text += "    " + nexus_label(names[row]);
    for (std::size_t column = 0; column < n; ++column) {
      text += ' ';
      if (row == column) {
        text += '0';
        continue;
      }
      const std::size_t pair =
          row < column ? pair_index(row, column, n) : pair_index(column, row, n);
      text += distance_text(matrix.data[pair]);
    }
    text += '\n';
  }
  return text + "  ;\nEND;\n";
}

std::string trees_block(const std::vector<NexusTree> &trees) {
  std::string text = "BEGIN TREES;\n";
  for (const auto &tree : trees)
    text +=
        "  TREE " + nexus_label(tree.name) + " = [&R] " + newick(*tree.tree, Labels::nexus) + "\n";
  return text + "END;\n";
}

}  // namespace

std::string nexus(const std::vector<std::string> &names, const Utmtx &matrix,
                  const std::vector<NexusTree> &trees, std::string_view title) {
  // The title is a comment, which a bracket in it would end or nest.
  std::string comment(title);
  for (char &c : comment)
    if (c == '[' || c == ']') c = c == '[' ? '(' : ')';
  std::string text = "#NEXUS\n[";
  text += comment;
  text += "]\n\n";
  text += taxa_block(names);
  text += '\n';
  text += distances_block(names, matrix);
  if (trees.empty()) return text;
  text += '\n';
  return text += trees_block(trees);
}

}  // namespace exports
