#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::Matrix;
using tree_testing::Messages;
using tree_testing::repeat;
using tree_testing::expect_branches;

TEST(Upgma, FourOtuExample) {
  Matrix dst(4, {0.1, 0.4, 0.5, 0.4, 0.5, 0.3});
  BranchList list(4);
  ASSERT_EQ(upgma(&list.list, 4, dst.get()), 0u);
  expect_branches(list, {{5, 6, 0.25, {0x0C}},
                         {5, 1, 0.05, {0x0E}},
                         {5, 2, 0.05, {0x02}},
                         {6, 3, 0.15, {0x04}},
                         {6, 4, 0.15, {0x08}}});
}

// All pairs equal: the last pair visited, (2, 3), merges into node 4; the
// root holds leaf 1 at 0.5 and node 4 at 0.
TEST(Upgma, ThreeOtusAtEqualDistanceMergeTheLastPair) {
  Matrix dst(3, {1.0, 1.0, 1.0});
  BranchList list(3);
  ASSERT_EQ(upgma(&list.list, 3, dst.get()), 0u);
  expect_branches(list, {{1, 4, 0.5, {0x06}}, {4, 2, 0.5, {0x02}}, {4, 3, 0.5, {0x04}}});
}

// d(1,2) = d(3,4) is the smallest: (3, 4) comes later and becomes node 5, so
// (1, 2) is node 6, at position 0 next to the root.
TEST(Upgma, OfEqualSmallestDistancesTheLaterPairMergesFirst) {
  Matrix dst(4, {0.1, 0.6, 0.7, 0.8, 0.9, 0.1});
  BranchList list(4);
  ASSERT_EQ(upgma(&list.list, 4, dst.get()), 0u);
  expect_branches(list, {{6, 5, 0.65, {0x0C}},
                         {6, 1, 0.05, {}},
                         {6, 2, 0.05, {}},
                         {5, 3, 0.05, {}},
                         {5, 4, 0.05, {}}});
}

// Node 5 = (1, 2) is at mean distance 0.3 from OTU 3 and joins it as node 6;
// OTU 4 is then at (2 * 0.8 + 0.5) / 3 = 0.7 from the triple, not at the
// mean 0.65 of the two clusters.
TEST(Upgma, ClusterSizesWeighTheAverages) {
  Matrix dst(4, {0.1, 0.2, 0.9, 0.4, 0.7, 0.5});
  BranchList list(4);
  ASSERT_EQ(upgma(&list.list, 4, dst.get()), 0u);
  expect_branches(list, {{6, 4, 0.2 + 0.35, {0x08}},
                         {6, 5, 0.1, {}},
                         {5, 1, 0.05, {}},
                         {5, 2, 0.05, {}},
                         {6, 3, 0.15, {}}});
}

TEST(Upgma, NegativeDistanceWarnsTwiceAndClustersAsZero) {
  Matrix dst(3, {-0.2, 0.4, 0.6});
  BranchList list(3);
  Messages messages;
  ASSERT_EQ(upgma(&list.list, 3, dst.get()), 0u);
  EXPECT_EQ(messages.text(),
            "\n Run-Time Warning: \r upgma: negative distances are detected\n\n"
            "\n Run-Time Warning: \r upgma: negative distance converted to zero\n\n");
  expect_branches(list, {{4, 3, 0.5, {0x04}}, {4, 1, 0.0, {}}, {4, 2, 0.0, {}}});
  EXPECT_EQ(dst.data[0], -0.2);
}

TEST(Upgma, LargestDistanceWarnsOfOverflowAndIsStillClustered) {
  Matrix dst(3, {0.2, MAXDISTANCE, MAXDISTANCE});
  BranchList list(3);
  Messages messages;
  ASSERT_EQ(upgma(&list.list, 3, dst.get()), 0u);
  EXPECT_EQ(messages.text(),
            repeat("\n Run-Time Warning: \r upgma: some distances are too large and may cause "
                   "overflow\n\n",
                   2));
  // The mean of two largest distances overflows to infinity.
  EXPECT_EQ(list[0].nodeid1, 4);
  EXPECT_EQ(list[0].nodeid2, 3);
  EXPECT_TRUE(std::isinf(list[0].length));
  EXPECT_DOUBLE_EQ(list[1].length, 0.1);
}

// Five populations that share no allele: the averages of the largest
// distance overflow, and the third merge finds no distance at most
// MAXDISTANCE. Positions 0 and 1 (OTU 1 and node 7 = (2, 3)) merge then.
TEST(Upgma, MergeWithNoPairAtMostTheLargestDistanceTakesTheFirstTwoClusters) {
  Matrix dst(5, std::vector<size_r>(10, MAXDISTANCE));
  BranchList list(5);
  Messages messages;
  ASSERT_EQ(upgma(&list.list, 5, dst.get()), 0u);
  const Count ids[][2] = {{8, 6}, {8, 1}, {8, 7}, {7, 2}, {7, 3}, {6, 4}, {6, 5}};
  for (int branch = 0; branch < 7; ++branch) {
    EXPECT_EQ(list[branch].nodeid1, ids[branch][0]) << branch;
    EXPECT_EQ(list[branch].nodeid2, ids[branch][1]) << branch;
  }
  EXPECT_TRUE(std::isnan(list[0].length));
  EXPECT_TRUE(std::isinf(list[1].length));
  EXPECT_TRUE(std::isinf(list[2].length));
  EXPECT_EQ(list[3].length, MAXDISTANCE / 2);
  EXPECT_EQ(list[6].length, MAXDISTANCE / 2);
}

}  // namespace
