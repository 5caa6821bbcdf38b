// The extended majority-rule consensus of the bootstrap's replicate trees,
// as PHYLIP's consense builds it by default: every split of the
// populations that a tree has is counted once per tree; the splits found
// in more than half of the trees go in first (they are always compatible
// with each other), then every further split compatible with all taken so
// far, by falling count, until the tree is resolved or no split is left.
// Of splits with the same count the one first found in the replicates (the
// lowest cycle, and in its tree the earlier branch) goes first.
//
// The trees count as unrooted. The consensus is drawn with population 1
// at its base, as consense writes it: the root has population 1 and the
// largest groups of the others as its children, each group its
// subgroups, the children of a node in the order of the lowest population
// number they hold. Each group's count is its support; its branch length
// is the mean length of its branch over the trees that have it, and a
// population's the mean of its own branch.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "export.h"
#include "records.h"

namespace exports {

class SplitCounts {
 public:
  explicit SplitCounts(Count number_otus);

  // One replicate's tree (the branch lists of the tree stages, each with
  // the set of populations of its side away from population 1), in cycle
  // order.
  void add(const Btbrnlist &branches);

  std::uint64_t trees() const { return trees_; }

  // The consensus over the trees added, with `names` for its leaves.
  RootedTree consensus(const std::vector<std::string> &names) const;

 private:
  struct Seen {
    std::uint64_t count = 0;
    std::uint64_t first = 0;      // order in which the split was first found
    std::uint64_t last_tree = 0;  // the last tree (from 1) that counted it
    double length_sum = 0;
  };
  Count number_otus_;
  std::size_t bytes_;
  std::uint64_t trees_ = 0;
  std::unordered_map<std::string, Seen>
      splits_;       // by the bit set of the side away from population 1
  std::string key_;  // the bit set of the branch being counted
};

}  // namespace exports
