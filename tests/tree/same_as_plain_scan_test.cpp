// The builders pick the pair the plain scan picks, with the same tie rules,
// and get the same bits, at every vector width, on many random matrices:
// continuous distances, distances from a few levels (ties everywhere),
// distances that add up along a star (where every criterion of neighbor
// joining ties), and matrices sprinkled with zeros, negative values, the
// largest distance and not-a-number.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "plain_scan.h"
#include "simd.h"
#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::Matrix;
using tree_testing::Messages;

struct Builder {
  const char *name;
  unsigned (*build)(Btbrnlist *, Count, const Utmtx *);
  unsigned (*plain)(Btbrnlist *, Count, const Utmtx *);
};

const Builder builders[] = {{"UPGMA", upgma, plain::upgma}, {"NJ", njt, plain::njt}};

void PrintTo(const Builder &builder, std::ostream *out) { *out << builder.name; }

class SameAsPlainScan : public ::testing::TestWithParam<std::tuple<Builder, simd::Width>> {
 protected:
  void SetUp() override {
    const simd::Width width = std::get<1>(GetParam());
    if (!simd::available(width))
      GTEST_SKIP() << "this CPU has no " << simd::name(width) << " width";
    simd::force(width);
  }
  void TearDown() override { simd::reset(); }
  static const Builder &builder() { return std::get<0>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(BothMethodsEveryWidth, SameAsPlainScan,
                         ::testing::Combine(::testing::ValuesIn(builders),
                                            ::testing::ValuesIn(simd::every_width)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  simd::name(std::get<1>(info.param));
                         });

// Ids, the bits of the lengths and the sets, branch by branch.
bool same_branches(const BranchList &built, const BranchList &plain, std::string &difference) {
  for (std::size_t branch = 0; branch < built.branches.size(); ++branch) {
    const Btbrn &a = built.branches[branch];
    const Btbrn &b = plain.branches[branch];
    if (a.nodeid1 != b.nodeid1 || a.nodeid2 != b.nodeid2 ||
        std::bit_cast<std::uint64_t>(a.length) != std::bit_cast<std::uint64_t>(b.length) ||
        built.set(branch) != plain.set(branch)) {
      difference = "branch " + std::to_string(branch) + ": " + std::to_string(a.nodeid1) + "-" +
                   std::to_string(a.nodeid2) + " " + std::to_string(a.length) + " against " +
                   std::to_string(b.nodeid1) + "-" + std::to_string(b.nodeid2) + " " +
                   std::to_string(b.length);
      return false;
    }
  }
  return true;
}

// A few entries of a random matrix become special values.
void sprinkle(std::vector<size_r> &values, std::mt19937 &random) {
  const size_r special[] = {0.0, -0.0, -0.5, MAXDISTANCE, std::numeric_limits<size_r>::quiet_NaN()};
  std::uniform_int_distribution<std::size_t> element(0, values.size() - 1);
  std::uniform_int_distribution<int> kind(0, 4);
  for (int count = 0; count < 3; ++count) values[element(random)] = special[kind(random)];
}

void expect_same(const Builder &builder, Count n, std::vector<size_r> values,
                 const std::string &what) {
  Matrix dst(n, std::move(values));
  BranchList built(n), plain(n);
  Messages messages;
  ASSERT_EQ(builder.build(&built.list, n, dst.get()), 0u) << what;
  ASSERT_EQ(builder.plain(&plain.list, n, dst.get()), 0u) << what;
  std::string difference;
  ASSERT_TRUE(same_branches(built, plain, difference)) << what << ", " << difference;
}

// Distances along a star from a few branch lengths: d(i, j) = a_i + a_j.
std::vector<size_r> star_distances(Count n, std::mt19937 &random, int levels) {
  std::uniform_int_distribution<int> level(1, levels);
  std::vector<size_r> branch(n);
  for (size_r &length : branch) length = 0.0625 * level(random);
  std::vector<size_r> values;
  for (Count i = 0; i < n; ++i)
    for (Count j = i + 1; j < n; ++j) values.push_back(branch[i] + branch[j]);
  return values;
}

TEST_P(SameAsPlainScan, ManySmallMatrices) {
  const Builder builder = SameAsPlainScan::builder();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(3, 50);
  for (int trial = 0; trial < 3000; ++trial) {
    const Count n = static_cast<Count>(size(random));
    const int levels = trial % 4 == 0 ? 0 : 1 + trial % 5;
    std::vector<size_r> values = trial % 6 == 5 ? star_distances(n, random, 1 + trial % 4)
                                                : tree_testing::random_distances(n, random, levels);
    if (trial % 7 == 3) sprinkle(values, random);
    expect_same(builder, n, std::move(values),
                "trial " + std::to_string(trial) + ", " + std::to_string(n) + " OTUs");
  }
}

TEST_P(SameAsPlainScan, LargeMatrices) {
  const Builder builder = SameAsPlainScan::builder();
  std::mt19937 random(11);
  for (Count n : {100, 255, 362}) {
    for (int levels : {0, 2, 9})
      expect_same(builder, n, tree_testing::random_distances(n, random, levels),
                  std::to_string(n) + " OTUs, levels " + std::to_string(levels));
    expect_same(builder, n, star_distances(n, random, 3), std::to_string(n) + " OTUs, star");
  }
}

// All distances equal, and the populations that share no allele: every
// choice is a tie or finds no pair at all.
TEST_P(SameAsPlainScan, DegenerateMatrices) {
  const Builder builder = SameAsPlainScan::builder();
  for (Count n : {3, 4, 5, 9, 30}) {
    const std::size_t pairs = std::size_t{n} * (n - 1) / 2;
    expect_same(builder, n, std::vector<size_r>(pairs, 1.0), "equal, " + std::to_string(n));
    expect_same(builder, n, std::vector<size_r>(pairs, 0.0), "zero, " + std::to_string(n));
    expect_same(builder, n, std::vector<size_r>(pairs, MAXDISTANCE),
                "largest, " + std::to_string(n));
    expect_same(builder, n, std::vector<size_r>(pairs, std::numeric_limits<size_r>::quiet_NaN()),
                "not a number, " + std::to_string(n));
  }
}

}  // namespace
