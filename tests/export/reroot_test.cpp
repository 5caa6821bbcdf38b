// Rooting again at the midpoint or on an outgroup: worked trees, the splits
// and their support unchanged however the tree is rooted, and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tree.h"
#include "tree/tree_testing.h"
#include "tree_text.h"

using namespace export_test;
using exports::RootChoice;

namespace {

const RootChoice midpoint{RootChoice::Kind::midpoint, {}};

RootChoice outgroup(std::vector<std::string> names) {
  return {RootChoice::Kind::outgroup, std::move(names)};
}

std::string newick_rooted(const std::string &text, const RootChoice &root) {
  std::istringstream in(text);
  return exports::newick(exports::root_tree(exports::read_tree_file(in), Tree_method::nj, root));
}

// A and B on node 5, C and D on node 6, the first branch 5-6 of length 2:
// the longest path is B-D, 3 + 2 + 4 = 9, and its middle lies on 5-6, 1.5
// from node 5.
const std::vector<Line> four_otus{
    {5, 6, 2, 7}, {5, 1, 1, 10}, {5, 2, 3, 10}, {6, 3, 2, 10}, {6, 4, 4, 10}};

TEST(ExportReroot, WorkedTrees) {
  const auto text = tree_text(10, four_names, four_otus);
  struct Case {
    const char *name;
    RootChoice root;
    const char *newick;
  } cases[] = {
      {"the file's root",
       {},
       "((A:1.000000,B:3.000000)70:1.000000,(C:2.000000,D:4.000000):1.000000);"},
      {"midpoint", midpoint,
       "((A:1.000000,B:3.000000)70:1.500000,(C:2.000000,D:4.000000):0.500000);"},
      {"outgroup of two", outgroup({"D", "C"}),
       "((C:2.000000,D:4.000000)70:1.000000,(A:1.000000,B:3.000000):1.000000);"},
      {"outgroup of one", outgroup({"B"}),
       "(B:1.500000,((C:2.000000,D:4.000000)70:2.000000,A:1.000000):1.500000);"},
      {"outgroup of all but one", outgroup({"B", "C", "D"}),
       "(((C:2.000000,D:4.000000)70:2.000000,B:3.000000):0.500000,A:0.500000);"},
  };
  for (const auto &c : cases) EXPECT_EQ(newick_rooted(text, c.root), c.newick) << c.name;
}

TEST(ExportReroot, MidpointTiesGoToThePopulationsFirstInTheFile) {
  // With the negative branch between the cherries, A-B and C-D are both 4
  // long and longer than any path across (2 - 1 + 2 = 3): two longest paths
  // with different middles. The pair of OTUs 1 and 2 wins; the middle of
  // A-B is node 5 itself, so the root lies at the end of the branch of A.
  const std::vector<Line> tied{
      {5, 6, -1, 0}, {5, 1, 2, 0}, {5, 2, 2, 0}, {6, 3, 2, 0}, {6, 4, 2, 0}};
  EXPECT_EQ(newick_rooted(tree_text(0, {"A", "B", "C", "D"}, tied), midpoint),
            "(A:2.000000,((C:2.000000,D:2.000000):-1.000000,B:2.000000):0.000000);");
  EXPECT_EQ(newick_rooted(tree_text(0, {"C", "D", "A", "B"}, tied), midpoint),
            "(C:2.000000,((A:2.000000,B:2.000000):-1.000000,D:2.000000):0.000000);");
}

TEST(ExportReroot, MidpointCountsNegativeLengthsAsWritten) {
  // C-D = 2 + 4 = 6 is the longest path once 5-6 counts -2 (B-D would be 7
  // with it as zero, 9 with its absolute value); its middle lies on the
  // branch of D, 1 from node 6.
  const std::vector<Line> negative{
      {5, 6, -2, 0}, {5, 1, 1, 0}, {5, 2, 3, 0}, {6, 3, 2, 0}, {6, 4, 4, 0}};
  EXPECT_EQ(newick_rooted(tree_text(0, four_names, negative), midpoint),
            "(((A:1.000000,B:3.000000):-2.000000,C:2.000000):1.000000,D:3.000000);");
}

TEST(ExportReroot, MidpointOfHugeLengths) {
  // Lengths of a million and more are added as doubles; still the middle of
  // B-D, 3e6 + 2e6 + 4e6, lies on 5-6, 1.5e6 from node 5.
  auto huge = four_otus;
  for (auto &line : huge) {
    line.length *= 1e6;
    line.bootstrap = 0;
  }
  EXPECT_EQ(
      newick_rooted(tree_text(0, four_names, huge), midpoint),
      "((A:1000000.000000,B:3000000.000000):1500000.000000,(C:2000000.000000,D:4000000.000000):"
      "500000.000000);");
  // Populations that share no allele: lengths near the largest double whose
  // sum has no middle.
  for (auto &line : huge) line.length = 1.7e308;
  EXPECT_THROW(newick_rooted(tree_text(0, four_names, huge), midpoint), exports::InputError);
}

TEST(ExportReroot, RefusedRoots) {
  const auto text = tree_text(10, {"A", "B", "C", "D", "B"}, comb(5, 0.1, 5));
  struct Case {
    RootChoice root;
    const char *message;
  } cases[] = {
      {outgroup({"A", "C"}),
       "the outgroup A, C is not one side of any branch of the tree: no branch "
       "separates these populations from all the others"},
      {outgroup({"Zebu", "A", "Yak"}),
       "the outgroup names populations the tree does not have: Zebu, Yak"},
      {outgroup({"B"}), "the outgroup cannot name 'B': populations 2 and 5 both have that name"},
      {outgroup({"A", "A"}), "the outgroup names 'A' twice"},
      {outgroup({"A", "C", "D", "E"}), "the outgroup names a population the tree does not have: E"},
  };
  for (const auto &c : cases) {
    try {
      newick_rooted(text, c.root);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const exports::InputError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  const auto all = tree_text(10, four_names, four_otus);
  EXPECT_THROW(newick_rooted(all, outgroup({"A", "B", "C", "D"})), exports::InputError);
  std::istringstream in(tree_text(0, four_names, worked_upgma));
  const auto file = exports::read_tree_file(in);
  for (const auto &root : {midpoint, outgroup({"A"})})
    EXPECT_THROW(exports::root_tree(file, Tree_method::upgma, root), exports::InputError)
        << "UPGMA keeps its root";
}

TEST(ExportReroot, RootChoicesAsWritten) {
  EXPECT_EQ(exports::parse_root_choice("file").kind, RootChoice::Kind::file);
  EXPECT_EQ(exports::parse_root_choice("midpoint").kind, RootChoice::Kind::midpoint);
  const auto two = exports::parse_root_choice("outgroup:Zebu,N'Dama cattle");
  EXPECT_EQ(two.kind, RootChoice::Kind::outgroup);
  EXPECT_EQ(two.outgroup, (std::vector<std::string>{"Zebu", "N'Dama cattle"}));
  for (const char *wrong :
       {"", "Midpoint", "outgroup", "outgroup:", "outgroup:A,", "outgroup:,A", "root"})
    EXPECT_THROW(exports::parse_root_choice(wrong), exports::InputError) << wrong;
}

// The splits of a rooted tree, each as the set of OTUs away from OTU 1,
// with the support shown for it (-1: none); the two edges at the root are
// one split.
std::map<std::vector<bool>, int> splits_of(const exports::RootedTree &tree) {
  const std::size_t n = tree.names.size();
  std::vector<std::vector<bool>> below(tree.nodes.size(), std::vector<bool>(n + 1, false));
  const auto order = tree.preorder();
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    const auto &node = tree.nodes[*at];
    if (node.otu != 0) below[*at][node.otu] = true;
    for (auto child : node.children)
      for (std::size_t otu = 1; otu <= n; ++otu)
        if (below[child][otu]) below[*at][otu] = true;
  }
  std::map<std::vector<bool>, int> splits;
  for (std::size_t at = 1; at < tree.nodes.size(); ++at) {
    auto side = below[at];
    if (side[1])
      for (std::size_t otu = 1; otu <= n; ++otu) side[otu] = !side[otu];
    const int support = tree.nodes[at].support ? static_cast<int>(*tree.nodes[at].support) : -1;
    auto [place, fresh] = splits.emplace(side, support);
    if (!fresh) place->second = std::max(place->second, support);
  }
  return splits;
}

// The same splits, read straight from the file's branch lines.
std::map<std::vector<bool>, int> splits_of(const exports::TreeFile &file) {
  const std::size_t n = file.names.size();
  std::map<std::uint64_t, std::vector<std::uint64_t>> children;
  for (std::size_t branch = 1; branch < file.branches.size(); ++branch)
    children[file.branches[branch].nodeid1].push_back(file.branches[branch].nodeid2);
  std::map<std::vector<bool>, int> splits;
  for (std::size_t branch = 0; branch < file.branches.size(); ++branch) {
    std::vector<bool> side(n + 1, false);
    std::vector<std::uint64_t> stack{branch == 0 ? file.branches[0].nodeid1
                                                 : file.branches[branch].nodeid2};
    std::size_t size = 0;
    while (!stack.empty()) {
      const auto node = stack.back();
      stack.pop_back();
      if (node <= n) {
        side[node] = true;
        ++size;
      }
      for (auto child : children[node]) stack.push_back(child);
    }
    if (side[1])
      for (std::size_t otu = 1; otu <= n; ++otu) side[otu] = !side[otu];
    const bool trivial = size == 1 || size == n - 1;
    splits[side] =
        trivial || file.number_replications == 0
            ? -1
            : static_cast<int>(exports::support_percentage(file.branches[branch].bootstrap,
                                                           file.number_replications));
  }
  return splits;
}

// The longest path between two leaves and the farthest leaf on each side
// of the root, summed from the root.
double farthest_below(const exports::RootedTree &tree, std::size_t top) {
  double farthest = -1e300;
  std::vector<std::pair<std::size_t, double>> stack{{top, tree.nodes[top].length}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (tree.nodes[node].children.empty()) farthest = std::max(farthest, depth);
    for (auto child : tree.nodes[node].children)
      stack.push_back({child, depth + tree.nodes[child].length});
  }
  return farthest;
}

TEST(ExportReroot, EverySplitKeepsItsSupportHoweverTheTreeIsRooted) {
  std::vector<exports::TreeFile> files;
  for (const std::string data : {"microbov", "nancycats"})
    for (const std::string name : {"stdnj.tre", "danj.tre"}) {
      std::ifstream in(std::string(PELMOR_FIXTURES) + "/../export/fixtures/" + data + "/" + name);
      files.push_back(exports::read_tree_file(in));
    }
  std::mt19937 random(5);
  for (Count n : {3, 4, 12, 40}) {
    tree_testing::Matrix dst(n, tree_testing::random_distances(n, random, n == 12 ? 3 : 0));
    tree_testing::BranchList list(n);
    ASSERT_EQ(njt(&list.list, n, dst.get()), 0u);
    for (auto &branch : list.branches) branch.bootstrap = static_cast<Count>(random() % 101);
    tree_testing::Names names(numbered_names(n, "P"));
    files.push_back(exports::tree_file_of_branches(list.list, names.list, 100));
  }
  for (const auto &file : files) {
    const auto expected = splits_of(file);
    std::vector<RootChoice> roots{{}, midpoint};
    for (const auto &name : file.names) roots.push_back(outgroup({name}));
    for (const auto &root : roots) {
      const auto tree = exports::root_tree(file, Tree_method::nj, root);
      const auto what =
          file.names.front() + ", " + exports::root_description(root, Tree_method::nj);
      EXPECT_EQ(splits_of(tree), expected) << what;
      if (root.kind == RootChoice::Kind::midpoint) {
        const double left = farthest_below(tree, tree.nodes[0].children[0]);
        const double right = farthest_below(tree, tree.nodes[0].children[1]);
        EXPECT_NEAR(left, right, 1e-9 * std::max(1.0, std::fabs(left))) << what;
      }
    }
  }
}

}  // namespace
