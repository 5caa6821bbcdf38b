// The tree model from pelmor's branch lists in memory is the one read from
// the tree file that pelmor writes of them: same Newick, same drawing, same
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "export.h"
#include "tree.h"
#include "tree/tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::Matrix;
using tree_testing::Names;

// Names that the padding of the file could change: blanks around and
// inside, exactly 32 characters, longer than 32, empty.
std::vector<std::string> awkward_names(Count n) {
  // Appending the OTU's number keeps the names distinct when the kinds repeat.
  const std::vector<std::string> kinds{
      " Zebu", "N'Dama ", "Blonde d'Aquitaine", std::string(32, 'x'), std::string(40, 'y') + " z",
      ""};
  std::vector<std::string> names;
  for (Count otu = 0; otu < n; ++otu)
    names.push_back(kinds[otu % kinds.size()] + std::to_string(otu));
  // Set after the loop because the appended number leaves no name empty there. It needs n to be at
  // least 1.
  names[n - 1] = "";
  return names;
}

// The temporary file vanishes when closed, so its contents are taken first. Parsing comes after
// the close, so an InputError thrown by read_tree_file passes to the caller with no file left
// open.
exports::TreeFile read_back(const Btbrnlist &branches, const Otulist &names, Count replications) {
  std::FILE *file = std::tmpfile();
  EXPECT_EQ(prnbrn(&branches, file, &names, replications, names.size), 0u);
  std::istringstream in(tree_testing::contents(file));
  std::fclose(file);
  return exports::read_tree_file(in);
}

// Both sides get the same caption, so a difference in the drawings can only come from the trees.
void expect_same_trees(const exports::TreeFile &from_file, const exports::TreeFile &in_memory,
                       Tree_method method, const std::string &name) {
  const auto tree_from_file = exports::root_tree(from_file, method);
  const auto tree_in_memory = exports::root_tree(in_memory, method);
  EXPECT_EQ(exports::newick(tree_in_memory), exports::newick(tree_from_file)) << name;
  EXPECT_EQ(exports::svg(tree_in_memory, exports::caption_of_tree_file("stdnj.tre", method)),
            exports::svg(tree_from_file, exports::caption_of_tree_file("stdnj.tre", method)))
      << name;
}

TEST(ExportBranches, BuiltTreesGiveWhatTheirTreeFileGives) {
  // The fixed seed repeats the same distances and bootstrap counts on each run, so a failure can
  // be reproduced.
  std::mt19937 random(7);
  struct Builder {
    const char *name;
    unsigned (*build)(Btbrnlist *, Count, const Utmtx *);
    Tree_method method;
  };
  const Builder builders[] = {{"UPGMA", upgma, Tree_method::upgma}, {"NJ", njt, Tree_method::nj}};
  for (Count n : {3, 9, 40})
    for (int levels : {0, 3})
      for (const auto &builder : builders) {
        const std::string name = std::string(builder.name) + " over " + std::to_string(n) +
                                 (levels ? " OTUs, tied distances" : " OTUs");
        Matrix dst(n, tree_testing::random_distances(n, random, levels));
        BranchList list(n);
        ASSERT_EQ(builder.build(&list.list, n, dst.get()), 0u) << name;
        // Without a bootstrap the counts are 0; with one, any up to the replications.
        const Count replications = levels ? 0 : 1000;
        // The 1 added to the replications makes them a possible count themselves and avoids a
        // division by zero: 1000 gives 0 to 1000, and 0 gives a remainder by 1, which is 0.
        for (auto &branch : list.branches)
          branch.bootstrap = static_cast<Count>(random() % (replications + 1u));
        Names names(awkward_names(n));
        expect_same_trees(read_back(list.list, names.list, replications),
                          exports::tree_file_of_branches(list.list, names.list, replications),
                          builder.method, name);
      }
}

TEST(ExportBranches, RefusedAsTheTreeFileWouldBe) {
  struct Case {
    const char *name;
    double length;
    Count bootstrap;
  };
  // Each case spoils one thing only: the first two have a length that is not finite but a valid
  // count, the last a valid length but 11 supporting replications out of 10.
  const Case cases[] = {{"not a number", std::nan(""), 0},
                        {"infinite", HUGE_VAL, 0},
                        {"more support than replications", 0.5, 11}};
  for (const auto &c : cases) {
    Matrix dst(4, {0.1, 0.4, 0.5, 0.4, 0.5, 0.3});
    BranchList list(4);
    // A valid tree is built first and one branch is then altered, so the refusal can be put down
    // to that branch.
    ASSERT_EQ(upgma(&list.list, 4, dst.get()), 0u);
    list[2].length = c.length;
    list[2].bootstrap = c.bootstrap;
    Names names({"A", "B", "C", "D"});
    // The texts hold the error's line number as well as its message, so the path in memory must
    // name the line the fault would have in a tree file, though it reads none.
    std::string from_file, in_memory;
    try {
      read_back(list.list, names.list, 10);
    } catch (const exports::InputError &error) {
      from_file = std::to_string(error.line()) + ": " + error.what();
    }
    try {
      exports::tree_file_of_branches(list.list, names.list, 10);
    } catch (const exports::InputError &error) {
      in_memory = std::to_string(error.line()) + ": " + error.what();
    }
    // An empty text means nothing was thrown. Without this check, two paths that both accepted the
    // bad branch would compare equal and pass.
    EXPECT_NE(from_file, "") << c.name;
    EXPECT_EQ(in_memory, from_file) << c.name;
  }
}

}  // namespace
