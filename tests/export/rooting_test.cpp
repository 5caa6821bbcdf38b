// Branch lists that do not form one binary tree over the listed OTUs, and
// the check that a tree rooted by heights really is ultrametric.
#include <gtest/gtest.h>

#include "tree_text.h"

using namespace export_test;

namespace {

struct Broken {
  const char *fault;
  std::vector<Line> branches;
  std::size_t line;  // of the file; the branches start at line 6
  const char *message;
};

// Each case changes the worked UPGMA tree (5-6, 5-1, 5-2, 6-3, 6-4) in one
// place.
const Broken broken_trees[] = {
    {"node id 0",
     {{5, 6, .25, 0}, {5, 1, .05, 0}, {5, 0, .05, 0}, {6, 3, .15, 0}, {6, 4, .15, 0}},
     8,
     "node 0 is not a node of a tree over 4 otus (1 to 6)"},
    {"node id beyond the inner nodes",
     {{5, 7, .25, 0}, {5, 1, .05, 0}, {5, 2, .05, 0}, {6, 3, .15, 0}, {6, 4, .15, 0}},
     6,
     "node 7 is not a node of a tree over 4 otus (1 to 6)"},
    {"first branch joins a node to itself",
     {{5, 5, .25, 0}, {5, 1, .05, 0}, {5, 2, .05, 0}, {6, 3, .15, 0}, {6, 4, .15, 0}},
     6,
     "the branch joins node 5 to itself"},
    {"later branch joins a node to itself",
     {{5, 6, .25, 0}, {5, 1, .05, 0}, {5, 2, .05, 0}, {6, 6, .15, 0}, {6, 4, .15, 0}},
     9,
     "the branch joins node 6 to itself"},
    {"leaf written as the upper node",
     {{5, 6, .25, 0}, {1, 5, .05, 0}, {5, 2, .05, 0}, {6, 3, .15, 0}, {6, 4, .15, 0}},
     7,
     "OTU 1 is a leaf, yet the branch hangs node 5 below it"},
    {"an end of the first branch hung below another node",
     {{5, 6, .25, 0}, {5, 1, .05, 0}, {5, 2, .05, 0}, {6, 5, .15, 0}, {6, 4, .15, 0}},
     9,
     "node 5 is an end of the first branch, the one through the root, so it cannot hang below node "
     "6"},
    {"an OTU below two nodes",
     {{5, 6, .25, 0}, {5, 1, .05, 0}, {5, 2, .05, 0}, {6, 2, .15, 0}, {6, 4, .15, 0}},
     9,
     "OTU 2 already hangs below a node (line 8)"},
    {"a third branch below a node",
     {{5, 6, .25, 0}, {5, 1, .05, 0}, {5, 2, .05, 0}, {5, 3, .15, 0}, {6, 4, .15, 0}},
     9,
     "node 5 already has two branches below it (lines 7 and 8); a binary tree has no third"},
    {"inner nodes in a loop apart from the root",
     {{1, 2, .25, 0}, {5, 6, .05, 0}, {6, 5, .05, 0}, {5, 3, .15, 0}, {6, 4, .15, 0}},
     0,
     "the branches do not form one tree: OTU 3, OTU 4, node 5, node 6 cannot be reached from the "
     "root (inner nodes hang below each other in a loop)"},
};

}  // namespace

TEST(ExportRooting, BranchListsThatAreNoTreeAreRefused) {
  for (const auto &c : broken_trees) {
    for (auto method : {Tree_method::upgma, Tree_method::nj}) {
      try {
        rooted(tree_text(0, four_names, c.branches), method);
        ADD_FAILURE() << c.fault << ": accepted";
      } catch (const exports::InputError &error) {
        EXPECT_EQ(error.line(), c.line) << c.fault;
        EXPECT_STREQ(error.what(), c.message) << c.fault;
      }
    }
  }
}

TEST(ExportRooting, TheBranchOrderOfTheFileIsTheOrderOfTheChildren) {
  // The same tree with its branches listed in another order than pelmor's
  // preorder is still one tree; the first branch below a node is its left
  // child.
  const std::vector<Line> shuffled{
      {5, 6, .25, 0}, {6, 4, .15, 0}, {5, 2, .05, 0}, {6, 3, .15, 0}, {5, 1, .05, 0}};
  EXPECT_EQ(newick_of(tree_text(0, four_names, shuffled), Tree_method::upgma),
            "((B:0.050000,A:0.050000):0.175000,(D:0.150000,C:0.150000):0.075000);");
}

TEST(ExportRooting, UltrametricWithinTheRoundingOfSixDecimals) {
  // pelmor rounds every length to six decimals, so two ways down from a node
  // may differ in the last digit without the tree being any less UPGMA.
  auto upgma = worked_upgma;
  upgma[3].length = 0.150001;
  EXPECT_EQ(rooted(tree_text(0, four_names, worked_upgma), Tree_method::upgma).ultrametric_excess,
            0);
  EXPECT_EQ(rooted(tree_text(0, four_names, upgma), Tree_method::upgma).ultrametric_excess, 0);
}

TEST(ExportRooting, NonUltrametricTreesAreFlaggedWhenRootedByHeights) {
  auto upgma = worked_upgma;
  upgma[3].length = 0.16;  // OTU 3 deeper than OTU 4 by 0.01
  EXPECT_NEAR(rooted(tree_text(0, four_names, upgma), Tree_method::upgma).ultrametric_excess, 0.01,
              2e-6);
  // The neighbor-joining example read as UPGMA: below node 5, OTU 1 lies at
  // 1 and OTU 2 at 3.
  EXPECT_GT(rooted(tree_text(0, four_names, worked_nj), Tree_method::upgma).ultrametric_excess,
            1.9);
  // Neighbor joining never claims to be ultrametric.
  EXPECT_EQ(rooted(tree_text(0, four_names, worked_nj), Tree_method::nj).ultrametric_excess, 0);
}

TEST(ExportRooting, ARootOutsideTheFirstBranchIsFlagged) {
  // Sides of height 0.05 and 0.15 but a first branch of only 0.05: the
  // heights would put the root beyond its end.
  auto upgma = worked_upgma;
  upgma[0].length = 0.05;
  const auto tree = rooted(tree_text(0, four_names, upgma), Tree_method::upgma);
  EXPECT_NEAR(tree.ultrametric_excess, 0.025, 2e-6);
}

TEST(ExportRooting, MethodFromPelmorsFileNames) {
  struct Case {
    const char *path;
    std::optional<Tree_method> method;
  } cases[] = {{"stdnj.tre", Tree_method::nj},       {"run/danj.tre", Tree_method::nj},
               {"stdupgma.tre", Tree_method::upgma}, {"/tmp/x/daupgma.tre", Tree_method::upgma},
               {"cattle.tre", std::nullopt},         {"stdnj.tre.bak", std::nullopt},
               {"STDNJ.TRE", std::nullopt},          {"stdnj.tre/other", std::nullopt}};
  for (const auto &c : cases) EXPECT_EQ(exports::method_from_file_name(c.path), c.method) << c.path;
}
