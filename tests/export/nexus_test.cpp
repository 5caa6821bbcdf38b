// The NEXUS file of a distance: its blocks as SplitsTree, FigTree and
// DendroPy read them, and the names quoted where a bare NEXUS word would
// change them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export.h"

// Pins down how names are quoted in NEXUS and what the whole file looks like for one small matrix
// and tree. The label cases fix the quoting rule by itself; the full-text comparison then shows
// the same labels in the taxa, the matrix rows and the tree. Since that text is matched character
// by character, a change in layout or number format must be made here as well.
TEST(ExportNexus, LabelsAreQuotedWhereABareWordWouldChangeThem) {
  struct Case {
    std::string name, label;
  } cases[] = {
      {"Zebu", "Zebu"},
      {"Zebu_Bororo", "'Zebu_Bororo'"},  // bare, the underscore reads as a blank
      {"Oak Hill", "'Oak Hill'"},
      {"N'Dama", "'N''Dama'"},
      {"Han-NChina", "'Han-NChina'"},
      {"a=b", "'a=b'"},
      {"x{1}", "'x{1}'"},
      {"", "''"},
      {"Montb\xc3\xa9liard", "Montb\xc3\xa9liard"},
  };
  for (const auto &c : cases) EXPECT_EQ(exports::nexus_label(c.name), c.label) << c.name;
}

TEST(ExportNexus, TaxaDistancesAndTrees) {
  // One value per pair, in the order A-B, A-C, B-C; the zero diagonal is not stored. Infinity and
  // NaN are both written as the '?' that the FORMAT line declares as missing.
  std::vector<double> distances{0.5, std::numeric_limits<double>::infinity(), std::nan("")};
  const Utmtx matrix{3, distances.data(), 3, nullptr};
  exports::RootedTree tree;
  tree.names = {"A", "B b", "C"};
  tree.nodes.resize(5);
  // Children are positions in the node list, whereas a leaf's first field is its 1-based place
  // among the names, with 0 for an inner node.
  tree.nodes[0].children = {1, 2};
  tree.nodes[1] = {1, {}, 0.25, 0, {}};
  tree.nodes[2] = {0, {3, 4}, 0.25, 0, {}};
  tree.nodes[3] = {2, {}, 1, 0, {}};
  tree.nodes[4] = {3, {}, 2, 0, {}};
  // Square brackets in the title become round ones, because a ']' would end the NEXUS comment
  // early.
  EXPECT_EQ(exports::nexus({"A", "B b", "C"}, matrix, {{"nj", &tree}}, "pelmor-run: ds of [x].dat"),
            "#NEXUS\n"
            "[pelmor-run: ds of (x).dat]\n"
            "\n"
            "BEGIN TAXA;\n"
            "  DIMENSIONS NTAX=3;\n"
            "  TAXLABELS\n"
            "    A\n"
            "    'B b'\n"
            "    C\n"
            "  ;\n"
            "END;\n"
            "\n"
            "BEGIN DISTANCES;\n"
            "  DIMENSIONS NTAX=3;\n"
            "  FORMAT TRIANGLE=BOTH DIAGONAL LABELS=LEFT MISSING=?;\n"
            "  MATRIX\n"
            "    A 0 0.5 ?\n"
            "    'B b' 0.5 0 ?\n"
            "    C ? ? 0\n"
            "  ;\n"
            "END;\n"
            "\n"
            "BEGIN TREES;\n"
            "  TREE nj = [&R] (A:0.250000,('B b':1.000000,C:2.000000):0.250000);\n"
            "END;\n");
  // Without trees there is no TREES block.
  const auto alone = exports::nexus({"A", "B b", "C"}, matrix, {}, "t");
  // With no trees given, the distances block has to be the last thing in the file.
  EXPECT_TRUE(alone.ends_with("\n  ;\nEND;\n"));
  EXPECT_EQ(alone.find("TREES"), std::string::npos);
}
