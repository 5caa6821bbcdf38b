// Reading Newick trees as pelmor-run, ape and PHYLIP write them: the tree
// written back as it was read, support as percentages or proportions, an
// unrooted tree kept so and rooted again on request, and the faults named at
// their line.
#include <gtest/gtest.h>

#include "export.h"

using exports::RootChoice;

namespace {

// Checks that Newick text survives reading, rooting and writing, and that malformed text is
// refused with the right message and line. Valid text goes through read_back, which chains the
// reader, the rooting step and the writer, so a mismatch can stem from each of the three. Results
// are compared as whole strings, six decimals included, so a change of number format fails here
// too. Faulty text goes to the reader alone, which has to refuse it before rooting begins.
std::string read_back(const std::string &text, Tree_method method = Tree_method::nj,
                      const RootChoice &root = {}) {
  return exports::newick(exports::root_newick(exports::read_newick(text), method, root));
}

}  // namespace

TEST(ExportNewickReading, TheTreeComesBackAsItWasWritten) {
  struct Case {
    const char *what, *text, *written;
  } cases[] = {
      {"pelmor-run's neighbor-joining line",
       "(('Red Fen':0.020570,'Stony Point':0.005152)100:0.054150,(('Oak Hill':-0.009316,'Beaver "
       "Pond':0.048007)93:"
       "0.054168,'Mill Creek':-0.024078):0.054150);",
       "(('Red Fen':0.020570,'Stony Point':0.005152)100:0.054150,(('Oak Hill':-0.009316,'Beaver "
       "Pond':0.048007)93:"
       "0.054168,'Mill Creek':-0.024078):0.054150);"},
      {"support on the root's second child", "((A:1,B:1):1,(C:1,D:1)80:1);",
       "((A:1.000000,B:1.000000)80:1.000000,(C:1.000000,D:1.000000):1.000000);"},
      {"ape's unrooted tree keeps its three subtrees, each split its support",
       "(A:0.1,B:0.2,(C:0.3,D:0.4)95:0.5);",
       "(A:0.100000,B:0.200000,(C:0.300000,D:0.400000)95:0.500000);"},
      {"support as proportions", "(A:1,B:1,(C:1,(D:1,E:1)0.5:1)0.955:1);",
       "(A:1.000000,B:1.000000,(C:1.000000,(D:1.000000,E:1.000000)50:1.000000)96:1.000000);"},
      {"names of inner nodes carry no support", "(A:1,B:1,(C:1,D:1)cd:1);",
       "(A:1.000000,B:1.000000,(C:1.000000,D:1.000000):1.000000);"},
      {"a node without a label has none", "(A:1,B:1,((C:1,D:1):1,E:1)70:1);",
       "(A:1.000000,B:1.000000,((C:1.000000,D:1.000000):1.000000,E:1.000000)70:1.000000);"},
      {"no lengths, blanks, line ends, comments and the root's length",
       "[&R] ( A ,\n B [a comment] ,(C,D)) :0.0 ;\n\n",
       "(A:0.000000,B:0.000000,(C:0.000000,D:0.000000):0.000000);"},
      {"quoted names with doubled quotes, underscores kept", "('N''Dama':1,Zebu_Bororo:1,'a,b':1);",
       "('N''Dama':1.000000,Zebu_Bororo:1.000000,'a,b':1.000000);"},
      {"a byte-order mark and a line end after the tree", "\xEF\xBB\xBF(A:1,B:2);\r\n",
       "(A:1.000000,B:2.000000);"},
  };
  for (const auto &c : cases) {
    // Detection must accept what the reader accepts, even where a byte-order mark or a [&R]
    // comment stands before the first '('.
    EXPECT_TRUE(exports::is_newick(c.text)) << c.what;
    EXPECT_EQ(read_back(c.text), c.written) << c.what;
  }
  // Neither a line of counts nor mere blanks has an opening '(', so neither may be taken for a
  // tree.
  EXPECT_FALSE(exports::is_newick("4 otus  0 replications\n"));
  EXPECT_FALSE(exports::is_newick(" \n"));
}

// Midpoint by numbers: B to D is 2 + 5 + 4 = 11, so the root lies 5.5 from D. That uses up D's
// branch of 4 and 1.5 of the inner branch, which leaves 3.5 of it on the side of A and B.
TEST(ExportNewickReading, AnUnrootedTreeIsRootedAgainOnRequest) {
  const char *unrooted = "(A:1,B:2,(C:3,D:4)90:5);";
  // The outgroup's branch is halved; the split of C and D keeps its support.
  EXPECT_EQ(read_back(unrooted, Tree_method::nj, exports::parse_root_choice("outgroup:A")),
            "(A:0.500000,(B:2.000000,(C:3.000000,D:4.000000)90:5.000000):0.500000);");
  // The longest path, B to D, is 11 long: its middle lies 3.5 above C and D's
  // node, whose split is now the root's and carries its support once.
  EXPECT_EQ(read_back(unrooted, Tree_method::nj, exports::parse_root_choice("midpoint")),
            "((A:1.000000,B:2.000000)90:3.500000,(C:3.000000,D:4.000000):1.500000);");
  // The same text was read without complaint above, so the refusal comes from the rooting step: a
  // UPGMA tree keeps its own root.
  EXPECT_THROW(read_back(unrooted, Tree_method::upgma, exports::parse_root_choice("midpoint")),
               exports::InputError);
}

TEST(ExportNewickReading, FaultsAreNamedAtTheirLine) {
  struct Case {
    const char *text;
    std::size_t line;
    const char *message;
  } cases[] = {
      {"3 otus", 1, "a Newick tree starts with '('"},
      {"(A:1,B:1)", 1, "the tree does not end with ';'"},
      {"(A:1,\nB:1", 2, "the tree ends before its last ')'"},
      {"(A:1,(B:1):1,C:1);", 1, "a node with a single subtree; each inner node joins two or more"},
      {"(A:1,\n\nB:x);", 3, "the length 'x' is not a number"},
      {"(A:1,\nB:inf);", 2, "the length inf is not a finite number"},
      {"(A:1,:1);", 1, "a leaf without a name"},
      {"(A:1,B:1);\n(A:1,B:1);", 2,
       "more than one tree in the file; pelmor-tree draws one at a time"},
      {"(A:1,B:1,\n(C:1,D:1)150:1);", 2,
       "the support 150 is no percentage (0 to 100) nor proportion (0 to 1)"},
      {"[note\n(A:1,B:1);", 1, "a comment '[' is never closed with ']'"},
      {"(A:1,'B:1);", 1, "a quoted name is never closed"},
      {"(A:1 B:1);", 1, "expected ',' or ')', found 'B'"},
  };
  for (const auto &c : cases) {
    try {
      // Reached only when the reader accepts the text; the failure is not fatal, so the remaining
      // cases still run.
      exports::read_newick(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const exports::InputError &error) {
      EXPECT_EQ(error.what(), std::string(c.message)) << c.text;
      EXPECT_EQ(error.line(), c.line) << c.text;
    }
  }
}
