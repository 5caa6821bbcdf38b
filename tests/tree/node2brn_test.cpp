/*
 * Checks how a hand-linked binary tree becomes a flat list of branches. Nodes owns the tree and
 * BranchList the branches with their bit sets; a test links the one, sizes the other for the same
 * number of OTUs, calls node2brn and reads the list back. The later tests spoil the input and
 * expect a return code or the end of the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag.h"
#include "memory.h"
#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::Messages;
using tree_testing::Nodes;
using Bytes = std::vector<unsigned char>;

// Bytes for one bit per OTU. Subtracting 1 first keeps a full byte from asking for another: 8 OTUs
// give 1, 9 give 2 and 17 give 3.
Count size_partition_for(Count n) { return static_cast<Count>(1 + (n - 1) / CHARBIT); }

// Root R with A = (1, 2) on the left and B = (3, 4) on the right.
struct FourOtus {
  Nodes nodes;
  Btnode *a, *b, *root;
  FourOtus() {
    a = nodes.join(nodes.leaf(1, 0.1), nodes.leaf(2, 0.2), 5, 0.5);
    b = nodes.join(nodes.leaf(3, 0.3), nodes.leaf(4, 0.4), 6, 0.6);
    root = nodes.join(a, b, 7);
  }
};

TEST(Node2brn, FourOtusGiveTheFivePartitionsInPreorder) {
  FourOtus tree;
  BranchList list(4);
  // A marker that must survive the call: node2brn has to leave stderror as it finds it.
  list[2].stderror = 9.5;
  ASSERT_EQ(node2brn(&list.list, tree.root, 4, 1), 0u);
  EXPECT_EQ(list.list.size, 5);
  struct Expected {
    Count id1, id2;
    size_r length;
    unsigned char set;
  };
  // Bit k - 1 stands for OTU k, and a side that holds OTU 1 is stored as its complement. The left
  // child covers {1, 2}, 0x03, so branch 0 carries 0x0C; leaf 1, 0x01, becomes 0x0E. The root ends
  // no branch: its two edges become one of length 0.5 + 0.6.
  const Expected expected[] = {{5, 6, 0.5 + 0.6, 0x0C},
                               {5, 1, 0.1, 0x0E},
                               {5, 2, 0.2, 0x02},
                               {6, 3, 0.3, 0x04},
                               {6, 4, 0.4, 0x08}};
  for (int branch = 0; branch < 5; ++branch) {
    SCOPED_TRACE(branch);
    EXPECT_EQ(list[branch].nodeid1, expected[branch].id1);
    EXPECT_EQ(list[branch].nodeid2, expected[branch].id2);
    EXPECT_EQ(list[branch].length, expected[branch].length);
    EXPECT_EQ(list[branch].bootstrap, 0);
    EXPECT_EQ(*list.partition(branch), expected[branch].set);
  }
  EXPECT_EQ(list[0].ptr_node1, tree.a);
  EXPECT_EQ(list[0].ptr_node2, tree.b);
  EXPECT_EQ(list[1].ptr_node1, tree.a);
  EXPECT_EQ(list[2].stderror, 9.5);
  for (const Btnode &node : tree.nodes.store) EXPECT_EQ(node.vptr_nodeinf, nullptr);
}

TEST(Node2brn, RebuildingResetsTheBootstrapCounts) {
  FourOtus tree;
  BranchList list(4);
  for (int branch = 0; branch < 5; ++branch) list[branch].bootstrap = 17;
  ASSERT_EQ(node2brn(&list.list, tree.root, 4, 1), 0u);
  for (int branch = 0; branch < 5; ++branch) EXPECT_EQ(list[branch].bootstrap, 0);
}

TEST(Node2brn, TwoOtusGiveOneBranchOfBothEdges) {
  Nodes nodes;
  Btnode *root = nodes.join(nodes.leaf(1, 0.25), nodes.leaf(2, 0.5), 3);
  BranchList list(2);
  ASSERT_EQ(node2brn(&list.list, root, 2, 1), 0u);
  EXPECT_EQ(list[0].length, 0.75);
  EXPECT_EQ(list[0].nodeid1, 1);
  EXPECT_EQ(list[0].nodeid2, 2);
  EXPECT_EQ(*list.partition(0), 0x02);
}

// In the caterpillar ((((1,2),3),4),...,n) the root branch separates OTU n
// from the rest; the inner edges follow from the top down, then the edges to
// leaves 1 and 2 at positions n - 2 and n - 1, then those to 3 ... n - 1.
TEST(Node2brn, PartitionsOverSeveralBytesKeepNoBitBeyondTheLastOtu) {
  struct Case {
    Count n;
    Bytes root_set, leaf1_set, leaf2_set;
  };
  // 8 and 16 fill the last byte, 9 and 17 spill one bit into the next. For 9 the complement of {1}
  // is 0xFE, 0x01; a plain bitwise NOT would leave 0xFF in the second byte.
  const Case cases[] = {
      {8, {0x80}, {0xFE}, {0x02}},
      {9, {0x00, 0x01}, {0xFE, 0x01}, {0x02, 0x00}},
      {16, {0x00, 0x80}, {0xFE, 0xFF}, {0x02, 0x00}},
      {17, {0x00, 0x00, 0x01}, {0xFE, 0xFF, 0x01}, {0x02, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    Nodes nodes;
    Btnode *root = nodes.caterpillar(c.n);
    BranchList list(c.n);
    ASSERT_EQ(node2brn(&list.list, root, c.n, size_partition_for(c.n)), 0u);
    // The root's left child holds 1 ... n-1: stored as the complement {n}.
    EXPECT_EQ(list.set(0), c.root_set);
    EXPECT_EQ(list[0].nodeid2, c.n);
    // For n = 8 the root branch is at 0, five inner edges at 1 to 5, leaves 1 and 2 at 6 and 7,
    // and leaf 7 ends the list at 12.
    EXPECT_EQ(list[c.n - 2].nodeid2, 1);
    EXPECT_EQ(list.set(c.n - 2), c.leaf1_set);
    EXPECT_EQ(list[c.n - 1].nodeid2, 2);
    EXPECT_EQ(list.set(c.n - 1), c.leaf2_set);
    EXPECT_EQ(list.branches.back().nodeid2, c.n - 1);
    for (std::size_t branch = 0; branch < list.branches.size(); ++branch)
      EXPECT_EQ(*list.partition(branch) & 1, 0) << "OTU 1 in the set of branch " << branch;
  }
}

TEST(Node2brn, ArgumentAndShapeFaultsReturnTheirCodes) {
  struct Case {
    const char *name;
    unsigned code;
  };
  // Each case gets a fresh, sound tree and list and spoils one thing.
  const auto run = [](const Case &c) {
    FourOtus tree;
    BranchList list(4);
    Btbrnlist *brnlist = &list.list;
    Btnode *root = tree.root;
    const std::string name = c.name;
    if (name == "no list") brnlist = nullptr;
    if (name == "no branches") list.list.ptr_brns = nullptr;
    if (name == "no root") root = nullptr;
    if (name == "only a left child") tree.b->ptr_right = nullptr;
    if (name == "leaf without an OTU") tree.b->ptr_left->nodeid = 0;
    if (name == "one leaf too many")
      tree.b->ptr_right = tree.nodes.join(tree.nodes.leaf(4), tree.nodes.leaf(5), 8);
    // Without children node 6 counts as a leaf itself: 1, 2 and 6 make three leaves against the
    // four announced.
    if (name == "one leaf too few") {
      tree.b->ptr_left = nullptr;
      tree.b->ptr_right = nullptr;
    }
    Messages messages;
    EXPECT_EQ(node2brn(brnlist, root, 4, 1), c.code) << c.name;
    EXPECT_NE(messages.text().find("Run-Time Error: File(NODE2BRN) Line("), std::string::npos);
  };
  for (const Case &c : {Case{"no list", 1}, Case{"no branches", 2}, Case{"no root", 3},
                        Case{"only a left child", 4}, Case{"leaf without an OTU", 4},
                        Case{"one leaf too many", 5}, Case{"one leaf too few", 5}})
    run(c);
}

TEST(Node2brn, OneOtuIsRefusedAfterTheTreeChecks) {
  Nodes nodes;
  Btnode *root = nodes.leaf(1);
  // Gives the list a non-null branch pointer, which an empty BranchList need not have; otherwise
  // code 2 would come before the 7.
  Btbrn spare{};
  Btbrnlist list{0, &spare, nullptr};
  Messages messages;
  EXPECT_EQ(node2brn(&list, root, 1, 1), 7u);
}

TEST(Node2brn, PartitionTableThatCannotBeHadReturns11) {
  FourOtus tree;
  BranchList list(4);
  Messages messages;
  mem::fail_countdown = 0;
  EXPECT_EQ(node2brn(&list.list, tree.root, 4, 1), 11u);
  // The countdown outlives the test, so it must be put back. The check above is an EXPECT, which
  // reaches this line even when it fails.
  mem::fail_countdown = -1;
  EXPECT_EQ(messages.text(), "\n Run-Time Error: Memory overflow\n");
}

using Node2brnDeath = ::testing::Test;

TEST(Node2brnDeath, SizesThatDisagreeEndTheProgram) {
  FourOtus tree;
  BranchList list(4);
  list.list.size = 4;
  // The call runs in a child process, so its exit spares the test run. The expected message is a
  // regular expression.
  EXPECT_EXIT(diag::ending_on_failure([&] {
                node2brn(&list.list, tree.root, 4, 1);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: brnlist->size == number_branchs, file NODE2BRN, line [0-9]+\n");
  // Back to 2 * 4 - 3, so that the first check passes and the partition size, 2 where 4 OTUs need
  // 1, is the one that fails.
  list.list.size = 5;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                node2brn(&list.list, tree.root, 4, 2);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: size_partition == \\(1\\+\\(number_otus-1\\)/CHARBIT\\), file "
              "NODE2BRN, line [0-9]+\n");
}

TEST(Node2brnDeath, AnOtuUnderBothChildrenEndsTheProgram) {
  FourOtus tree;
  // OTU 2 now sits under both a and b. There are still four leaves, so the count passes and the
  // clash shows when the sets meet: both contain 0x02.
  tree.b->ptr_left->nodeid = 2;
  BranchList list(4);
  EXPECT_EXIT(diag::ending_on_failure([&] {
                node2brn(&list.list, tree.root, 4, 1);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: \\(\\*y & \\*z\\) == 0, file NODE2BRN, line [0-9]+\n");
}

TEST(Node2brnDeath, LeafBeyondThePartitionOrMissingBitSetEndsTheProgram) {
  {
    FourOtus tree;
    // OTU 9 would need the first bit of a second byte, but four OTUs get a one-byte set.
    tree.b->ptr_right->nodeid = 9;
    BranchList list(4);
    EXPECT_EXIT(diag::ending_on_failure([&] {
                  node2brn(&list.list, tree.root, 4, 1);
                  return 0;
                }),
                ::testing::ExitedWithCode(1),
                "\n Run-Time Error: File\\(NODE2BRN\\) Line\\([0-9]+\\)\n");
  }
  {
    FourOtus tree;
    BranchList list(4);
    list[3].vptr_partition = nullptr;
    EXPECT_EXIT(diag::ending_on_failure([&] {
                  node2brn(&list.list, tree.root, 4, 1);
                  return 0;
                }),
                ::testing::ExitedWithCode(1),
                "\n Run-Time Error: File\\(NODE2BRN\\) Line\\([0-9]+\\)\n");
  }
}

}  // namespace
