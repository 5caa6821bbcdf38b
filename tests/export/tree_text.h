// Tree files for the tests, written in the layout pelmor's tree writer uses.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "export.h"

namespace export_test {

struct Line {
  unsigned nodeid1, nodeid2;
  double length;
  unsigned bootstrap;
};

inline std::string tree_text(unsigned replications, const std::vector<std::string> &names,
                             const std::vector<Line> &branches) {
  char line[512];
  std::snprintf(line, sizeof line, "%u otus  %u replications\n",
                static_cast<unsigned>(names.size()), replications);
  std::string text = line;
  for (std::size_t otu = 1; otu <= names.size(); ++otu) {
    std::snprintf(line, sizeof line, "%u %-32s\n", static_cast<unsigned>(otu),
                  names[otu - 1].c_str());
    text += line;
  }
  for (const auto &branch : branches) {
    std::snprintf(line, sizeof line, "%u and %u  %f  %u\n", branch.nodeid1, branch.nodeid2,
                  branch.length, branch.bootstrap);
    text += line;
  }
  return text;
}

// The worked examples of pelmor's tree builders: UPGMA over d(1,2) = 0.1,
// d(1,3) = d(2,3) = 0.4, d(1,4) = d(2,4) = 0.5, d(3,4) = 0.3, and neighbor
// joining over d(1,2) = 4, d(1,3) = d(1,4) = 5, d(2,3) = d(2,4) = 7,
// d(3,4) = 4.
inline const std::vector<std::string> four_names{"A", "B", "C", "D"};
inline const std::vector<Line> worked_upgma{
    {5, 6, 0.25, 0}, {5, 1, 0.05, 0}, {5, 2, 0.05, 0}, {6, 3, 0.15, 0}, {6, 4, 0.15, 0}};
inline const std::vector<Line> worked_nj{
    {4, 6, 2, 0}, {6, 5, 2, 0}, {5, 1, 1, 0}, {5, 2, 3, 0}, {6, 3, 2, 0}};

// A comb over n OTUs: the root between OTU 1 and node n+1, each inner node
// k holding the next OTU and the next inner node, the last two OTUs at the
// bottom; every edge of the given length and bootstrap count.
inline std::vector<Line> comb(unsigned n, double length, unsigned bootstrap) {
  std::vector<Line> branches{{1, n + 1, length, bootstrap}};
  for (unsigned inner = n + 1; inner < 2 * n - 2; ++inner) {
    branches.push_back({inner, inner - n + 1, length, bootstrap});
    branches.push_back({inner, inner + 1, length, bootstrap});
  }
  branches.push_back({2 * n - 2, n - 1, length, bootstrap});
  branches.push_back({2 * n - 2, n, length, bootstrap});
  return branches;
}

inline std::vector<std::string> numbered_names(unsigned n, const std::string &prefix) {
  std::vector<std::string> names;
  for (unsigned otu = 1; otu <= n; ++otu) names.push_back(prefix + std::to_string(otu));
  return names;
}

inline exports::RootedTree rooted(const std::string &text, Tree_method method) {
  std::istringstream in(text);
  return exports::root_tree(exports::read_tree_file(in), method);
}

inline std::string newick_of(const std::string &text, Tree_method method) {
  return exports::newick(rooted(text, method));
}

}  // namespace export_test
