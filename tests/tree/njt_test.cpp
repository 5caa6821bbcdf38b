#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::expect_branches;
using tree_testing::Matrix;
using tree_testing::Messages;

// sij is -12 for (1,2) and (3,4): (1,2), visited first, becomes node 5 with
// edges 1 and 3; the root halves the edge of 2 between OTU 4 and node 6.
TEST(Njt, FourOtuExample) {
  Matrix dst(4, {4, 5, 5, 7, 7, 4});
  BranchList list(4);
  ASSERT_EQ(njt(&list.list, 4, dst.get()), 0u);
  expect_branches(list, {{4, 6, 2, {0x08}},
                         {6, 5, 2, {0x0C}},
                         {5, 1, 1, {0x0E}},
                         {5, 2, 3, {0x02}},
                         {6, 3, 2, {0x04}}});
}

TEST(Njt, ThreeOtusNeedNoJoin) {
  Matrix dst(3, {2, 4, 6});
  BranchList list(3);
  ASSERT_EQ(njt(&list.list, 3, dst.get()), 0u);
  expect_branches(list, {{3, 4, 4, {0x04}}, {4, 1, 0, {0x06}}, {4, 2, 2, {0x02}}});
}

TEST(Njt, NegativeEdgeIsKept) {
  Matrix dst(3, {2, 2, 6});
  BranchList list(3);
  ASSERT_EQ(njt(&list.list, 3, dst.get()), 0u);
  expect_branches(list, {{3, 4, 3, {}}, {4, 1, -1, {}}, {4, 2, 3, {}}});
}

// (1,3) and (2,4) tie at sij = -10; (1,3) is visited first and becomes
// node 5, leaving OTU 4 next to the root.
TEST(Njt, OfEqualSmallestCriteriaTheFirstPairJoins) {
  Matrix dst(4, {5, 2, 5, 5, 2, 5});
  BranchList list(4);
  ASSERT_EQ(njt(&list.list, 4, dst.get()), 0u);
  expect_branches(
      list, {{4, 6, 1, {0x08}}, {6, 5, 3, {0x0A}}, {5, 1, 1, {}}, {5, 3, 1, {}}, {6, 2, 1, {}}});
}

TEST(Njt, NegativeAndLargestDistancesWarnAndAreStillJoined) {
  Matrix dst(3, {-2, MAXDISTANCE, 6});
  BranchList list(3);
  Messages messages;
  ASSERT_EQ(njt(&list.list, 3, dst.get()), 0u);
  EXPECT_EQ(messages.text(),
            "\n Run-Time Warning: \r njt: negative distances are detected\n\n"
            "\n Run-Time Warning: \r njt: negative distance converted to zero\n\n"
            "\n Run-Time Warning: \r njt: some distances are too large and may cause overflow\n\n");
  // d(1,2) joined as 0: OTU 2's edge is (6 + 0 - MAXDISTANCE) / 2.
  EXPECT_DOUBLE_EQ(list[2].length, (6 - MAXDISTANCE) / 2);
}

// Not a number everywhere: no criterion is below MAXDISTANCE, so every join
// takes the first two clusters and the lengths stay not a number.
TEST(Njt, JoinWithNoPairBelowTheLargestDistanceTakesTheFirstTwoClusters) {
  const size_r nan = std::numeric_limits<size_r>::quiet_NaN();
  Matrix dst(5, std::vector<size_r>(10, nan));
  BranchList list(5);
  ASSERT_EQ(njt(&list.list, 5, dst.get()), 0u);
  // Joins (1,2) -> 6, (6,3) -> 7; then 7 and 4 meet at node 8, 5 by the root.
  const Count ids[][2] = {{5, 8}, {8, 7}, {7, 6}, {6, 1}, {6, 2}, {7, 3}, {8, 4}};
  for (int branch = 0; branch < 7; ++branch) {
    EXPECT_EQ(list[branch].nodeid1, ids[branch][0]) << branch;
    EXPECT_EQ(list[branch].nodeid2, ids[branch][1]) << branch;
    EXPECT_TRUE(std::isnan(list[branch].length)) << branch;
  }
}

TEST(Njt, PopulationsSharingNoAlleleStillGiveATree) {
  Matrix dst(5, std::vector<size_r>(10, MAXDISTANCE));
  BranchList list(5);
  Messages messages;
  EXPECT_EQ(njt(&list.list, 5, dst.get()), 0u);
}

}  // namespace
