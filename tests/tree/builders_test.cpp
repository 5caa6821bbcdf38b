// What both tree builders share: their checks, codes and messages, their
// work arrays, and trees that the branch extraction accepts for any matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "diag.h"
#include "memory.h"
#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::Matrix;
using tree_testing::Messages;

// One tree builder under test. The module is the name it prints in its messages and assertions, so
// it has to match that text exactly.
struct Builder {
  const char *module;
  unsigned (*build)(Btbrnlist *, Count, const Utmtx *);
};

const Builder builders[] = {{"UPGMA", upgma}, {"NJT", njt}};

// Has no state of its own; it only hands each test its Builder, so every TEST_P below runs once
// per entry of builders.
class Builders : public ::testing::TestWithParam<Builder> {};

INSTANTIATE_TEST_SUITE_P(BothMethods, Builders, ::testing::ValuesIn(builders),
                         [](const auto &info) { return std::string(info.param.module); });

// Stops before the line number, so the tests compare only the start of a message and do not depend
// on where in the builder it was raised.
std::string file_and_line(const Builder &builder) {
  return std::string("\n Run-Time Error: File(") + builder.module + ") Line(";
}

TEST_P(Builders, MissingRecordsReturnTheirCodes) {
  const Builder builder = GetParam();
  Matrix dst(4, {1, 2, 3, 4, 5, 6});
  Matrix no_data(4, {1, 2, 3, 4, 5, 6});
  no_data.utmtx.data = nullptr;
  BranchList list(4);
  BranchList no_branches(4);
  no_branches.list.ptr_brns = nullptr;
  struct Case {
    const char *name;
    Btbrnlist *brnlist;
    const Utmtx *dst;
    unsigned code;
  };
  // Code 3 is absent here because it stands for too few OTUs, which the next test covers.
  for (const Case &c : {Case{"no list", nullptr, dst.get(), 1},
                        Case{"no branches", &no_branches.list, dst.get(), 2},
                        Case{"no matrix", &list.list, nullptr, 4},
                        Case{"no distances", &list.list, no_data.get(), 5}}) {
    Messages messages;
    EXPECT_EQ(builder.build(c.brnlist, 4, c.dst), c.code) << c.name;
    EXPECT_EQ(messages.text().rfind(file_and_line(builder), 0), 0u) << c.name;
  }
}

TEST_P(Builders, TwoOtusAreRefusedAndTheListIsLeftAlone) {
  const Builder builder = GetParam();
  Matrix dst(2, {0.5});
  BranchList list(2);
  // Recognisable values in the only branch, 2 * 2 - 3 = 1, and in its set, so that any write
  // before the refusal would show below.
  list[0].length = 3.25;
  list[0].nodeid1 = 9;
  *static_cast<unsigned char *>(list[0].vptr_partition) = 0x5A;
  Messages messages;
  mem::fail_countdown = 0;  // any allocation, the trial one included, would fail
  EXPECT_EQ(builder.build(&list.list, 2, dst.get()), 3u);
  EXPECT_EQ(mem::fail_countdown, 0) << "something was allocated";
  // Turns the staged failure off again. The countdown is global, so a 0 left behind would fail the
  // next allocation of a later test.
  mem::fail_countdown = -1;
  EXPECT_EQ(messages.text().rfind(file_and_line(builder), 0), 0u);
  EXPECT_EQ(list.list.size, 1);
  EXPECT_EQ(list[0].length, 3.25);
  EXPECT_EQ(list[0].nodeid1, 9);
  EXPECT_EQ(*list.partition(0), 0x5A);
}

TEST_P(Builders, SizesThatDisagreeEndTheProgram) {
  const Builder builder = GetParam();
  const std::string tail = ", file " + std::string(builder.module) + ", line [0-9]+\n";
  {
    // Each block breaks one size and keeps those checked before it right. Here a list for 5 OTUs
    // has 7 branches where 4 OTUs need 5.
    Matrix dst(4, {1, 2, 3, 4, 5, 6});
    BranchList list(5);
    EXPECT_EXIT(diag::ending_on_failure([&] {
                  builder.build(&list.list, 4, dst.get());
                  return 0;
                }),
                ::testing::ExitedWithCode(1),
                "Assertion failed: brnlist->size == number_branchs" + tail);
  }
  {
    // Five distances, where 4 OTUs have 4 * 3 / 2 = 6 pairs.
    Matrix dst(4, {1, 2, 3, 4, 5});
    BranchList list(4);
    EXPECT_EXIT(diag::ending_on_failure([&] {
                  builder.build(&list.list, 4, dst.get());
                  return 0;
                }),
                ::testing::ExitedWithCode(1),
                "Assertion failed: dst->size == number_comparisons" + tail);
  }
  {
    // Six distances pass the check on pairs, so only the vector size, 5 against 4 OTUs, is left to
    // fail.
    Matrix dst(5, {1, 2, 3, 4, 5, 6});
    BranchList list(4);
    EXPECT_EXIT(diag::ending_on_failure([&] {
                  builder.build(&list.list, 4, dst.get());
                  return 0;
                }),
                ::testing::ExitedWithCode(1),
                "Assertion failed: dst->size_vector == number_otus" + tail);
  }
}

// The trial block, then the five work arrays, then the partition table of
// the branch extraction, in that order.
TEST_P(Builders, AllocationFailures) {
  const Builder builder = GetParam();
  Matrix dst(4, {4, 5, 5, 7, 7, 4});
  BranchList list(4);
  {
    Messages messages;
    mem::fail_countdown = 0;
    EXPECT_EQ(builder.build(&list.list, 4, dst.get()), 11u);
    EXPECT_EQ(messages.text(), "\n Run-Time Error: Memory overflow\n");
  }
  // The countdown is the number of allocations that still succeed: 1 lets the trial block pass and
  // fails the first work array, 5 fails the last. It is set inside the child process, so it does
  // not carry over to the next round.
  for (long array = 1; array <= 5; ++array)
    EXPECT_EXIT(diag::ending_on_failure([&] {
                  mem::fail_countdown = array;
                  builder.build(&list.list, 4, dst.get());
                  return 0;
                }),
                ::testing::ExitedWithCode(1),
                "\n Run-Time Error: File\\(" + std::string(builder.module) +
                    "\\) Line\\([0-9]+\\)\n")
        << "work array " << array;
  {
    Messages messages;
    // Six successes cover the trial block and the five arrays, so the seventh allocation fails.
    // Unlike a missing work array, this comes back as a code.
    mem::fail_countdown = 6;
    EXPECT_EQ(builder.build(&list.list, 4, dst.get()), 12u);
    EXPECT_EQ(messages.text(), "\n Run-Time Error: Memory overflow\n");
  }
  mem::fail_countdown = -1;
}

// A sound unrooted tree: every set leaves out OTU 1 and every bit beyond
// the last OTU, no two branches split alike, and every leaf has its branch.
void expect_sound_partitions(const BranchList &list, Count n) {
  std::set<std::vector<unsigned char>> splits;
  for (std::size_t branch = 0; branch < list.branches.size(); ++branch) {
    const std::vector<unsigned char> set = list.set(branch);
    // Bit 0 of byte 0 is OTU 1. A split can be written by either side, and leaving out OTU 1 fixes
    // which, so equal splits have equal bytes.
    ASSERT_EQ(set[0] & 1, 0) << "branch " << branch;
    const unsigned last_bits = n % CHARBIT;
    // For 9 OTUs one bit of the last byte is used and the shift by 1 must leave 0. For 16 the last
    // byte is full; a shift by 0 would keep its valid bits and report them as excess.
    const unsigned beyond = last_bits == 0 ? 0u : set.back() >> last_bits;
    ASSERT_EQ(beyond, 0u) << "branch " << branch;
    ASSERT_TRUE(splits.insert(set).second) << "branch " << branch << " repeats a split";
  }
  // Starts at 2 because the branch to OTU 1 is stored as the set of all the others.
  for (Count otu = 2; otu <= n; ++otu) {
    std::vector<unsigned char> single(list.size_partition, 0);
    // OTU 10, for example, is bit 9 % 8 = 1 of byte 9 / 8 = 1, so that byte becomes 0x02.
    single[(otu - 1) / CHARBIT] = static_cast<unsigned char>(1u << ((otu - 1) % CHARBIT));
    ASSERT_EQ(splits.count(single), 1u) << "no branch to OTU " << otu;
  }
}

TEST_P(Builders, RandomMatricesGiveTreesTheExtractionAccepts) {
  const Builder builder = GetParam();
  // The fixed seed gives both builders the same start. One generator serves all rounds, so
  // changing the list of sizes also changes the matrices that come after.
  std::mt19937 random(20261222);
  // 8, 9, 16 and 17 lie on both sides of a step in the bytes per set; 3 is the smallest tree that
  // is built.
  for (Count n : {3, 4, 5, 8, 9, 16, 17, 40, 121, 362}) {
    for (int levels : {0, 3}) {
      SCOPED_TRACE(std::to_string(n) + " OTUs, levels " + std::to_string(levels));
      Matrix dst(n, tree_testing::random_distances(n, random, levels));
      BranchList list(n);
      ASSERT_EQ(builder.build(&list.list, n, dst.get()), 0u);
      expect_sound_partitions(list, n);
    }
  }
}

}  // namespace
