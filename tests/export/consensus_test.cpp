// The majority-rule consensus of hand-made replicate trees of five
// populations: which groups go in, the order of ties, the counts as
// support and the mean lengths, read off the Newick text.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "consensus.h"
#include "export.h"

namespace {

const std::vector<std::string> names{"A", "B", "C", "D", "E"};

// One replicate tree: each branch the side away from population 1 (1-based
// population numbers) and its length.
struct Branch {
  std::vector<unsigned> side;
  double length;
};

class Tree {
 public:
  // The five leaves' branches first (population 1's side is all others),
  // lengths 1, then the given inner branches.
  explicit Tree(std::initializer_list<Branch> inner) {
    branches_ = {{{2, 3, 4, 5}, 1}, {{2}, 1}, {{3}, 1}, {{4}, 1}, {{5}, 1}};
    branches_.insert(branches_.end(), inner);
    for (const auto &branch : branches_) {
      unsigned char set = 0;
      for (unsigned otu : branch.side) set = static_cast<unsigned char>(set | 1u << (otu - 1));
      sets_.push_back(set);
    }
  }
  // The branch list over this tree's own sets.
  Btbrnlist list() {
    list_.clear();
    for (std::size_t b = 0; b < branches_.size(); ++b) {
      Btbrn brn{};
      brn.length = branches_[b].length;
      brn.vptr_partition = &sets_[b];
      list_.push_back(brn);
    }
    return Btbrnlist{static_cast<Count>(list_.size()), list_.data(), nullptr};
  }

 private:
  std::vector<Branch> branches_;
  std::vector<unsigned char> sets_;
  std::vector<Btbrn> list_;
};

std::string consensus_of(std::vector<Tree> trees) {
  exports::SplitCounts counts(5);
  for (auto &tree : trees) {
    const Btbrnlist list = tree.list();
    counts.add(list);
  }
  return exports::newick(counts.consensus(names));
}

TEST(Consensus, MajorityGroupsAndCompatibleOnesByCount) {
  // {D,E} in all three trees, {B,C} in two, {C,D} (against {B,C}) in one.
  EXPECT_EQ(consensus_of({Tree{{{2, 3}, 0.5}, {{4, 5}, 2}}, Tree{{{2, 3}, 1.5}, {{4, 5}, 2}},
                          Tree{{{3, 4}, 1}, {{4, 5}, 5}}}),
            "(A:1.000000,(B:1.000000,C:1.000000)67:1.000000,(D:1.000000,E:1.000000)100:3.000000);");
}

TEST(Consensus, TiesGoToTheGroupFoundFirst) {
  // {B,C,D} in both trees; {B,C} and {C,D} once each, incompatible.
  const Tree first{{{2, 3}, 1}, {{2, 3, 4}, 1}}, second{{{3, 4}, 1}, {{2, 3, 4}, 1}};
  EXPECT_EQ(consensus_of({first, second}),
            "(A:1.000000,((B:1.000000,C:1.000000)50:1.000000,D:1.000000)100:1.000000,E:1.000000);");
  EXPECT_EQ(consensus_of({second, first}),
            "(A:1.000000,(B:1.000000,(C:1.000000,D:1.000000)50:1.000000)100:1.000000,E:1.000000);");
}

TEST(Consensus, NoGroupInCommonLeavesAStar) {
  EXPECT_EQ(consensus_of({Tree{}}), "(A:1.000000,B:1.000000,C:1.000000,D:1.000000,E:1.000000);");
}

}  // namespace
