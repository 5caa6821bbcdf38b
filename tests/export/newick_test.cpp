// The rooted Newick of pelmor's tree files: where the root goes for each
// method, the support percentages, the quoting of names, and the branch
// lists that do not form a tree.
#include <gtest/gtest.h>

#include "tree_text.h"

using namespace export_test;

TEST(ExportNewick, WorkedUpgmaKeepsTheUltrametricHeights) {
  // Node 5 stands at 0.05 and node 6 at 0.15; the root at 0.225, so its edges
  // are 0.175 and 0.075 and every leaf lies 0.225 below it.
  EXPECT_EQ(newick_of(tree_text(0, four_names, worked_upgma), Tree_method::upgma),
            "((A:0.050000,B:0.050000):0.175000,(C:0.150000,D:0.150000):0.075000);");
}

TEST(ExportNewick, WorkedNeighborJoiningRootsInTheMiddleOfTheFirstBranch) {
  EXPECT_EQ(newick_of(tree_text(0, four_names, worked_nj), Tree_method::nj),
            "(D:1.000000,((A:1.000000,B:3.000000):2.000000,C:2.000000):1.000000);");
}

TEST(ExportNewick, TheMethodDecidesWhereTheRootLies) {
  // Three OTUs at equal distance 1: UPGMA joins 2 and 3 at height 0.5 and
  // puts the root at 0.5 too, so the inner node's edge is 0 and OTU 1's is
  // 0.5; the middle of that first branch would be wrong.
  const auto text = tree_text(0, {"A", "B", "C"}, {{1, 4, 0.5, 0}, {4, 2, 0.5, 0}, {4, 3, 0.5, 0}});
  EXPECT_EQ(newick_of(text, Tree_method::upgma), "(A:0.500000,(B:0.500000,C:0.500000):0.000000);");
  EXPECT_EQ(newick_of(text, Tree_method::nj), "(A:0.250000,(B:0.500000,C:0.500000):0.250000);");
}

TEST(ExportNewick, NegativeLengthsKeepTheirSign) {
  // d(1,2) = 2, d(1,3) = 2, d(2,3) = 6 gives OTU 1 the edge -1.
  const auto text = tree_text(0, {"A", "B", "C"}, {{3, 4, 3, 0}, {4, 1, -1, 0}, {4, 2, 3, 0}});
  EXPECT_EQ(newick_of(text, Tree_method::nj), "(C:1.500000,(A:-1.000000,B:3.000000):1.500000);");
}

TEST(ExportNewick, SupportOnEveryInnerNodeAsPercentOfReplications) {
  // The first branch's support goes once, on its first end, when both are
  // inner nodes, and nowhere when one is a leaf (the split of a single
  // population is in every tree); leaves and the root carry none.
  auto upgma = worked_upgma;
  for (auto &branch : upgma) branch.bootstrap = 100;
  upgma[0].bootstrap = 87;
  EXPECT_EQ(newick_of(tree_text(100, four_names, upgma), Tree_method::upgma),
            "((A:0.050000,B:0.050000)87:0.175000,(C:0.150000,D:0.150000):0.075000);");

  auto nj = worked_nj;
  for (auto &branch : nj) branch.bootstrap = 8;
  nj[1].bootstrap = 1;  // node 5: 1 of 8 is 12.5 %
  EXPECT_EQ(newick_of(tree_text(8, four_names, nj), Tree_method::nj),
            "(D:1.000000,((A:1.000000,B:3.000000)13:2.000000,C:2.000000):1.000000);");
}

TEST(ExportNewick, SupportRoundsToTheNearestWholePercentHalvesUp) {
  struct Case {
    std::uint64_t count, replications;
    unsigned percent;
  } cases[] = {{0, 10, 0},       {10, 10, 100},       {1, 8, 13},        {1, 3, 33},
               {2, 3, 67},       {4, 1000, 0},        {5, 1000, 1},      {994, 1000, 99},
               {995, 1000, 100}, {65535, 65535, 100}, {32767, 65535, 50}};
  for (const auto &c : cases)
    EXPECT_EQ(exports::support_percentage(c.count, c.replications), c.percent)
        << c.count << " of " << c.replications;
}

TEST(ExportNewick, LabelsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string name, label;
  } cases[] = {
      {"Zebu", "Zebu"},
      {"Zebu_Bororo", "Zebu_Bororo"},
      {"Montb\xc3\xa9liard", "Montb\xc3\xa9liard"},
      {"N'Dama", "'N''Dama'"},
      {"Somba cattle", "'Somba cattle'"},
      {"tab\there", "'tab\there'"},
      {"a(b)", "'a(b)'"},
      {"x[1]", "'x[1]'"},
      {"a:b", "'a:b'"},
      {"a;b", "'a;b'"},
      {"a,b", "'a,b'"},
      {"''", "''''''"},
      {"", "''"},
      {"bell\x07", "'bell\x07'"},
  };
  for (const auto &c : cases) EXPECT_EQ(exports::newick_label(c.name), c.label) << c.name;
}

TEST(ExportNewick, NamesComeFromTheOtuLinesWithoutTheirPadding) {
  // Blanks around a name are padding; blanks inside are kept and quoted. A
  // name longer than the 32-character field is written whole.
  const std::string long_name(40, 'x');
  const auto text = tree_text(0, {"N'Dama", " Somba", long_name, "Red Angus"}, worked_upgma);
  EXPECT_EQ(newick_of(text, Tree_method::upgma), "(('N''Dama':0.050000,Somba:0.050000):0.175000,(" +
                                                     long_name +
                                                     ":0.150000,'Red Angus':0.150000):0.075000);");
}

TEST(ExportNewick, NamesThatAreNotUtf8AreReadAsCodePage437) {
  // As the tables and drawings spell them: 0x81 is u-umlaut, 0xE1 sharp s;
  // a name in UTF-8 already stays as it is.
  const auto text = tree_text(0,
                              {"Z\x81rich",
                               "Stra\xE1"
                               "e",
                               "M\xC3\xBCnster", "D"},
                              worked_upgma);
  EXPECT_EQ(newick_of(text, Tree_method::upgma),
            "((Z\xC3\xBCrich:0.050000,Stra\xC3\x9F"
            "e:0.050000):0.175000,(M\xC3\xBCnster:0.150000,D:0.150000):0.075000);");
}

TEST(ExportNewick, ThreeHundredSixtyTwoOtusInOneLine) {
  const auto tree =
      rooted(tree_text(5, numbered_names(362, "P"), comb(362, 0.01, 5)), Tree_method::nj);
  const auto text = exports::newick(tree);
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), 361);
  EXPECT_EQ(std::count(text.begin(), text.end(), ')'), 361);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind("(P1:0.005000,(P2:0.010000,(P3:", 0), 0u);
  EXPECT_NE(text.find("(P361:0.010000,P362:0.010000)100:0.010000)100:0.010000)"),
            std::string::npos);
  // The root lies on the branch of P1, a trivial split: no support there.
  EXPECT_EQ(text.substr(text.size() - 21), ":0.010000):0.005000);");
}
