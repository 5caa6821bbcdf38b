// Records for the tree tests: branch lists and distance matrices that own
// their storage, node trees built by hand, and the messages of a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "diag.h"
#include "records.h"

namespace tree_testing {

// A branch list for n OTUs shaped as the data store makes it: every branch
// points at its own zero-filled bit set.
struct BranchList {
  Count number_otus;
  Count size_partition;
  std::vector<Btbrn> branches;
  std::vector<unsigned char> bits;
  Btbrnlist list{};

  explicit BranchList(Count n)
      : number_otus(n),
        size_partition(static_cast<Count>(1 + (n - 1) / CHARBIT)),
        branches(n >= 2 ? 2u * n - 3 : 0),
        bits(branches.size() * size_partition) {
    list.size = static_cast<Count>(branches.size());
    list.ptr_brns = branches.data();
    for (std::size_t branch = 0; branch < branches.size(); ++branch)
      branches[branch].vptr_partition = bits.data() + branch * size_partition;
  }
  BranchList(const BranchList &) = delete;

  Btbrn &operator[](std::size_t branch) { return branches[branch]; }
  const unsigned char *partition(std::size_t branch) const {
    return static_cast<const unsigned char *>(branches[branch].vptr_partition);
  }
  std::vector<unsigned char> set(std::size_t branch) const {
    return {partition(branch), partition(branch) + size_partition};
  }
};

// A packed distance matrix over n OTUs: (1,2), (1,3), ..., (n-1,n).
struct Matrix {
  std::vector<size_r> data;
  Utmtx utmtx{};

  Matrix(Count n, std::vector<size_r> values) : data(std::move(values)) {
    utmtx.size = static_cast<Count>(data.size());
    utmtx.data = data.data();
    utmtx.size_vector = n;
  }
  Matrix(const Matrix &) = delete;
  const Utmtx *get() const { return &utmtx; }
};

// Distances drawn from a few levels, so that equal distances are common, or
// from a continuum.
inline std::vector<size_r> random_distances(Count n, std::mt19937 &random, int levels) {
  std::vector<size_r> values(static_cast<std::size_t>(n) * (n - 1) / 2);
  std::uniform_int_distribution<int> level(1, levels > 0 ? levels : 1);
  std::uniform_real_distribution<size_r> uniform(0.0, 2.0);
  for (size_r &value : values) value = levels > 0 ? 0.125 * level(random) : uniform(random);
  return values;
}

// The population names as the loading pass leaves them.
struct Names {
  std::vector<std::string> text;
  std::vector<char *> pointers;
  Otulist list{};
  explicit Names(std::vector<std::string> names) : text(std::move(names)) {
    for (std::string &name : text) pointers.push_back(name.data());
    list.size = static_cast<Count>(text.size());
    list.name = pointers.data();
  }
};

// Node trees built by hand; the nodes live as long as the builder.
struct Nodes {
  std::deque<Btnode> store;

  Btnode *leaf(Count otu, size_r length_top = 0) {
    Btnode &node = store.emplace_back();
    node.nodeid = otu;
    node.length_top = length_top;
    return &node;
  }
  Btnode *join(Btnode *left, Btnode *right, Count nodeid, size_r length_top = 0) {
    Btnode &node = store.emplace_back();
    node.ptr_left = left;
    node.ptr_right = right;
    node.nodeid = nodeid;
    node.length_top = length_top;
    left->ptr_top = &node;
    right->ptr_top = &node;
    return &node;
  }
  // ((((1,2),3),4),...,n): every inner node adds the next OTU on the right;
  // `order` gives the OTUs in another order.
  Btnode *caterpillar(Count n, const std::vector<Count> &order = {}) {
    const auto otu = [&](Count place) { return order.empty() ? place : order[place - 1]; };
    Btnode *top = join(leaf(otu(1), 0.5), leaf(otu(2), 0.5), static_cast<Count>(n + 1), 0.25);
    for (Count place = 3; place <= n; ++place)
      top = join(top, leaf(otu(place), 0.5), static_cast<Count>(n + place - 1), 0.25);
    return top;
  }
};

// The messages a call writes to the standard error stream.
class Messages {
 public:
  Messages() = default;
  Messages(const Messages &) = delete;
  const std::string &text() const { return text_; }

 private:
  std::string text_;
  diag::Capture capture_{text_};
};

inline std::string repeat(const std::string &text, int times) {
  std::string all;
  for (int time = 0; time < times; ++time) all += text;
  return all;
}

// A branch as the tree file shows it, with its set when the case names it.
struct Branch {
  Count id1, id2;
  size_r length;
  std::vector<unsigned char> set;
};

inline void expect_branches(const BranchList &list, const std::vector<Branch> &expected) {
  ASSERT_EQ(list.list.size, expected.size());
  for (std::size_t branch = 0; branch < expected.size(); ++branch) {
    SCOPED_TRACE("branch " + std::to_string(branch));
    EXPECT_EQ(list.branches[branch].nodeid1, expected[branch].id1);
    EXPECT_EQ(list.branches[branch].nodeid2, expected[branch].id2);
    EXPECT_DOUBLE_EQ(list.branches[branch].length, expected[branch].length);
    if (!expected[branch].set.empty()) {
      EXPECT_EQ(list.set(branch), expected[branch].set);
    }
  }
}

// What a stream holds, read back from its start.
inline std::string contents(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

}  // namespace tree_testing
