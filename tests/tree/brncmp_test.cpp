/*
 * Checks the matching of a replicate tree's branches against those of an observed tree, where a
 * branch is known by the set of OTUs it splits off. Trees come from upgma on a small matrix or
 * from hand-joined nodes through node2brn. Then brncmp adds 1 to the bootstrap count of each
 * observed branch whose set occurs in the replicate. The same work can be done in two steps,
 * brnfind to mark the branches and brncredit to count them. Faulty records give a code and a
 * message, while sizes that disagree end the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag.h"
#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::Matrix;
using tree_testing::Messages;
using tree_testing::Nodes;

// Reads the branches vector and not list.ptr_brns, so it still works after a test has set that
// pointer to null.
std::vector<Count> counts(const BranchList &list) {
  std::vector<Count> all;
  for (const Btbrn &branch : list.branches) all.push_back(branch.bootstrap);
  return all;
}

// The distances run row by row: (1,2) (1,3) (1,4) (2,3) (2,4) (3,4) for four OTUs. A failed ASSERT
// returns from this helper only; the calling test goes on, with the failure recorded.
void build_upgma(BranchList &list, Count n, std::vector<size_r> distances) {
  Matrix dst(n, std::move(distances));
  ASSERT_EQ(upgma(&list.list, n, dst.get()), 0u);
}

// ((1,2),(3,4)): the four-OTU example of the UPGMA builder.
const std::vector<size_r> pairs_12_34 = {0.1, 0.4, 0.5, 0.4, 0.5, 0.3};

TEST(Brncmp, IdenticalTreesCreditEveryBranchOncePerReplicate) {
  BranchList observed(4), replicate(4);
  build_upgma(observed, 4, pairs_12_34);
  build_upgma(replicate, 4, pairs_12_34);
  ASSERT_EQ(brncmp(&observed.list, &replicate.list, 5, 1), 0u);
  EXPECT_EQ(counts(observed), std::vector<Count>(5, 1));
  // A second comparison adds to the first, so counts accumulate over replicates: 1 becomes 2 on
  // all 2 * 4 - 3 = 5 branches. The replicate's own counts stay 0.
  ASSERT_EQ(brncmp(&observed.list, &replicate.list, 5, 1), 0u);
  EXPECT_EQ(counts(observed), std::vector<Count>(5, 2));
  EXPECT_EQ(counts(replicate), std::vector<Count>(5, 0));
}

// The replicate joins (1,3) and (2,4): the inner split {3,4} is missing.
TEST(Brncmp, CrossedSplitsCreditOnlyTheLeafBranches) {
  BranchList observed(4), replicate(4);
  build_upgma(observed, 4, pairs_12_34);
  // The smallest distances are now 0.1 for (1,3) and 0.3 for (2,4), which join first.
  build_upgma(replicate, 4, {0.4, 0.1, 0.5, 0.5, 0.3, 0.4});
  ASSERT_EQ(brncmp(&observed.list, &replicate.list, 5, 1), 0u);
  // Bit otu - 1 stands for an OTU, so 0x0C holds bits 2 and 3, OTUs 3 and 4. This confirms that
  // branch 0 is the inner one, the single branch that gets no credit.
  EXPECT_EQ(*observed.partition(0), 0x0C);
  EXPECT_EQ(counts(observed), (std::vector<Count>{0, 1, 1, 1, 1}));
}

// (4, (3, (2, 1))) is ((1,2),(3,4)) rooted on the edge to OTU 4, with the
// children of every node in the other order.
TEST(Brncmp, ADifferentlyRootedCopyMatchesSplitForSplit) {
  BranchList observed(4), replicate(4);
  build_upgma(observed, 4, pairs_12_34);
  Nodes nodes;
  // The node of 1 and 2 splits off {1,2}, which is the same split as {3,4}. The match works only
  // because both lists store a split by the side without OTU 1.
  Btnode *pair = nodes.join(nodes.leaf(2), nodes.leaf(1), 5);
  Btnode *root = nodes.join(nodes.leaf(4), nodes.join(nodes.leaf(3), pair, 6), 7);
  ASSERT_EQ(node2brn(&replicate.list, root, 4, 1), 0u);
  ASSERT_EQ(brncmp(&observed.list, &replicate.list, 5, 1), 0u);
  EXPECT_EQ(counts(observed), std::vector<Count>(5, 1));
}

// With three OTUs there are only 2 * 3 - 3 = 3 branches, each leading to a leaf. Joining (1,2)
// first or (2,3) first therefore gives the same splits.
TEST(Brncmp, ThreeOtusShareAllSplits) {
  BranchList observed(3), replicate(3);
  build_upgma(observed, 3, {0.1, 0.5, 0.5});
  build_upgma(replicate, 3, {0.5, 0.5, 0.1});
  ASSERT_EQ(brncmp(&observed.list, &replicate.list, 3, 1), 0u);
  EXPECT_EQ(counts(observed), std::vector<Count>(3, 1));
}

// Trees of more than 512 OTUs are matched without the table of sets: 600
// OTUs, with OTUs 3 and 4 swapped in the replicate, lose the split {1,2,3}.
TEST(Brncmp, TreesOfManyOtusMatchAlike) {
  for (Count n : {362, 600}) {
    SCOPED_TRACE(n);
    // One bit per OTU, rounded up to whole bytes: 1 + 361 / 8 = 46 for 362 OTUs and 1 + 599 / 8 =
    // 75 for 600.
    const Count size_partition = static_cast<Count>(1 + (n - 1) / 8);
    std::vector<Count> swapped;
    for (Count otu = 1; otu <= n; ++otu) swapped.push_back(otu);
    // Index 2 holds OTU 3 and index 3 holds OTU 4. Only the node over the first three leaves
    // changes, from {1,2,3} to {1,2,4}; from four leaves on, the sets are equal again.
    std::swap(swapped[2], swapped[3]);
    BranchList observed(n), replicate(n);
    Nodes nodes;
    ASSERT_EQ(node2brn(&observed.list, nodes.caterpillar(n), n, size_partition), 0u);
    ASSERT_EQ(node2brn(&replicate.list, nodes.caterpillar(n, swapped), n, size_partition), 0u);
    ASSERT_EQ(brncmp(&observed.list, &replicate.list, observed.list.size, size_partition), 0u);
    std::vector<Count> expected(observed.branches.size(), 1);
    expected[n - 4] = 0;  // the edge above the node of 1, 2 and 3
    EXPECT_EQ(counts(observed), expected);
  }
}

// brnfind then brncredit, as a bootstrap in batches matches and credits:
// the counts, codes and messages of brncmp, the found branches marked 1 and
// no count changed before the credit, with and without the table of sets.
TEST(Brncmp, FindingThenCreditingIsBrncmp) {
  struct Case {
    const char *name;
    Count n;
    std::vector<Count> replicate_order;  // the caterpillar's OTUs
    bool spoiled;                        // the replicate lacks a set
  };
  const Case cases[] = {
      {"identical trees", 5, {1, 2, 3, 4, 5}, false},
      {"OTUs 3 and 4 swapped, 362 OTUs", 362, {}, false},
      {"OTUs 3 and 4 swapped, 600 OTUs (no table)", 600, {}, false},
      {"the replicate lacks a set", 5, {1, 2, 3, 4, 5}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Count size_partition = static_cast<Count>(1 + (c.n - 1) / 8);
    std::vector<Count> order = c.replicate_order;
    // An empty order stands for 1 to n with OTUs 3 and 4 swapped, which spares the table two long
    // lists.
    if (order.empty()) {
      for (Count otu = 1; otu <= c.n; ++otu) order.push_back(otu);
      std::swap(order[2], order[3]);
    }
    // Two equal observed trees: once is counted by brncmp, twice by brnfind and brncredit, both
    // against the same replicate.
    BranchList once(c.n), twice(c.n), replicate(c.n);
    Nodes nodes;
    ASSERT_EQ(node2brn(&once.list, nodes.caterpillar(c.n), c.n, size_partition), 0u);
    ASSERT_EQ(node2brn(&twice.list, nodes.caterpillar(c.n), c.n, size_partition), 0u);
    ASSERT_EQ(node2brn(&replicate.list, nodes.caterpillar(c.n, order), c.n, size_partition), 0u);
    // Makes the comparison fail, so that the error code and message of both ways can be compared
    // too.
    if (c.spoiled) replicate[1].vptr_partition = nullptr;
    const Count branchs = once.list.size;
    Messages compared;
    const unsigned code = brncmp(&once.list, &replicate.list, branchs, size_partition);
    const std::string expected = compared.text();
    Messages found_messages;
    // Filled with 7, which is neither mark, so that an entry brnfind leaves unwritten shows up in
    // the comparison below.
    std::vector<unsigned char> found(branchs, 7);
    EXPECT_EQ(brnfind(&twice.list, &replicate.list, branchs, size_partition, found.data()), code);
    EXPECT_EQ(found_messages.text(), expected);
    EXPECT_EQ(counts(twice), std::vector<Count>(branchs, 0));
    // After a failed match there are no marks to credit; the code, the message and the unchanged
    // counts have been checked by then.
    if (code != 0) continue;
    // The counts in once started at 0 and were credited by one comparison, so they are 0 or 1 and
    // can be read as the expected marks.
    for (Count b = 0; b < branchs; ++b) EXPECT_EQ(found[b], once.branches[b].bootstrap) << b;
    brncredit(&twice.list, branchs, found.data());
    EXPECT_EQ(counts(twice), counts(once));
  }
}

TEST(Brncmp, NoBranchWarnsAndChangesNothing) {
  // The lists have size 0 but a valid branch pointer, so the null checks do not answer first and a
  // stray credit would show in spare.
  Btbrn spare{};
  Btbrnlist empty1{0, &spare, nullptr}, empty2{0, &spare, nullptr};
  Messages messages;
  EXPECT_EQ(brncmp(&empty1, &empty2, 0, 1), 0u);
  EXPECT_EQ(messages.text(), "\n Run-Time Warning: \r brncmp: no branch to compare\n\n");
  EXPECT_EQ(spare.bootstrap, 0);
}

TEST(Brncmp, MissingRecordsReturnTheirCodesBeforeAnyCount) {
  struct Case {
    const char *name;
    unsigned code;
  };
  for (const Case &c : {Case{"no first list", 1}, Case{"no first branches", 2},
                        Case{"first list lacks a set", 3}, Case{"no second list", 4},
                        Case{"no second branches", 5}, Case{"second list lacks a set", 6}}) {
    BranchList observed(4), replicate(4);
    build_upgma(observed, 4, pairs_12_34);
    build_upgma(replicate, 4, pairs_12_34);
    Btbrnlist *first = &observed.list;
    const Btbrnlist *second = &replicate.list;
    const std::string name = c.name;
    if (name == "no first list") first = nullptr;
    if (name == "no first branches") observed.list.ptr_brns = nullptr;
    // The last of the five branches is spoiled, here and for the second list. If sets were checked
    // while counting, the first four could already have been credited, and the zero counts below
    // would fail.
    if (name == "first list lacks a set") observed[4].vptr_partition = nullptr;
    if (name == "no second list") second = nullptr;
    if (name == "no second branches") replicate.list.ptr_brns = nullptr;
    if (name == "second list lacks a set") replicate[4].vptr_partition = nullptr;
    Messages messages;
    EXPECT_EQ(brncmp(first, second, 5, 1), c.code) << c.name;
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the line number open.
    EXPECT_EQ(messages.text().rfind("\n Run-Time Error: File(BRNCMP) Line(", 0), 0u) << c.name;
    EXPECT_EQ(counts(observed), std::vector<Count>(5, 0)) << c.name;
  }
}

TEST(Brncmp, SizesThatDisagreeEndTheProgram) {
  BranchList observed(4), replicate(4), larger(5);
  EXPECT_EXIT(diag::ending_on_failure([&] {
                // Four OTUs give 5 branches, so a count of 7 contradicts the first list. The next
                // case passes the right count with a second list of 2 * 5 - 3 = 7 branches.
                brncmp(&observed.list, &replicate.list, 7, 1);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: branchlist1->size == number_branchs, file BRNCMP, line [0-9]+\n");
  EXPECT_EXIT(diag::ending_on_failure([&] {
                brncmp(&observed.list, &larger.list, 5, 1);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: branchlist2->size == number_branchs, file BRNCMP, line [0-9]+\n");
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        // The expected size follows from the branch count: (5 + 1) / 2 = 3 is the number of OTUs
        // less one, and 1 + 3 / 8 = 1, so 2 is refused.
        brncmp(&observed.list, &replicate.list, 5, 2);
        return 0;
      }),
      ::testing::ExitedWithCode(1),
      "Assertion failed: size_partition == \\(1\\+\\(\\(number_branchs\\+1\\)/2\\)/CHARBIT\\), "
      "file BRNCMP, line [0-9]+\n");
}

}  // namespace
