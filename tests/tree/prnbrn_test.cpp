/*
 * Checks the text prnbrn writes for a branch list: a header, one line per OTU name and one per
 * branch. The lists come from upgma or njt, or straight from BranchList where names or faults
 * matter; the output goes to a temporary file and is read back. Missing records must return a
 * code, and sizes that disagree must end the program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag.h"
#include "tree.h"
#include "tree_testing.h"

namespace {

using tree_testing::BranchList;
using tree_testing::contents;
using tree_testing::Matrix;
using tree_testing::Messages;
using tree_testing::Names;

// Closes the stream when it goes out of scope, so it must not be copied: a second copy would close
// it again.
struct TreeFile {
  std::FILE *file = std::tmpfile();
  ~TreeFile() { std::fclose(file); }
  std::string text() const { return contents(file); }
};

// Takes at most 32 characters: for a longer name the unsigned difference wraps to a huge count.
std::string padded(const std::string &name) { return name + std::string(32 - name.size(), ' '); }

TEST(Prnbrn, FourOtuUpgmaExampleGivesTheTenLineFile) {
  // OTUs 1 and 2 join at height 0.05, 3 and 4 at 0.15. The mean distance between the pairs is
  // 0.45, so the branch across the root is 0.45 - 0.05 - 0.15 = 0.25.
  Matrix dst(4, {0.1, 0.4, 0.5, 0.4, 0.5, 0.3});
  BranchList list(4);
  ASSERT_EQ(upgma(&list.list, 4, dst.get()), 0u);
  Names names({"alpha", "beta", "gamma", "delta"});
  TreeFile out;
  ASSERT_EQ(prnbrn(&list.list, out.file, &names.list, 0, 4), 0u);
  EXPECT_EQ(out.text(),
            "4 otus  0 replications\n"
            "1 " +
                padded("alpha") +
                "\n"
                "2 " +
                padded("beta") +
                "\n"
                "3 " +
                padded("gamma") +
                "\n"
                "4 " +
                padded("delta") +
                "\n"
                "5 and 6  0.250000  0\n"
                "5 and 1  0.050000  0\n"
                "5 and 2  0.050000  0\n"
                "6 and 3  0.150000  0\n"
                "6 and 4  0.150000  0\n");
}

// The neighbor-joining tree of three OTUs with the edge -1 to OTU 1.
TEST(Prnbrn, ThreeOtusGiveSevenLinesWithSignedLengthsAndCounts) {
  // The branch of OTU 1 is (2 + 2 - 6) / 2 = -1, that of OTU 2 is (2 + 6 - 2) / 2 = 3, and OTU 3
  // gets 3 likewise. The root lies on the branch of OTU 3, which therefore comes first.
  Matrix dst(3, {2, 2, 6});
  BranchList list(3);
  ASSERT_EQ(njt(&list.list, 3, dst.get()), 0u);
  // Set after njt, because building the branches resets the counts to 0; the third branch keeps
  // that 0.
  list[0].bootstrap = 12;
  list[1].bootstrap = 7;
  Names names({"a", "b", "c"});
  TreeFile out;
  ASSERT_EQ(prnbrn(&list.list, out.file, &names.list, 12, 3), 0u);
  EXPECT_EQ(out.text(),
            "3 otus  12 replications\n"
            "1 " +
                padded("a") +
                "\n"
                "2 " +
                padded("b") +
                "\n"
                "3 " +
                padded("c") +
                "\n"
                "3 and 4  3.000000  12\n"
                "4 and 1  -1.000000  7\n"
                "4 and 2  3.000000  0\n");
}

TEST(Prnbrn, NamesArePaddedToThirtyTwoAndNeverCut) {
  const std::string n31(31, 'x'), n32(32, 'y'), n33(33, 'z');
  BranchList list(3);
  Names names({n31, n32, n33});
  TreeFile out;
  ASSERT_EQ(prnbrn(&list.list, out.file, &names.list, 0, 3), 0u);
  const std::string text = out.text();
  const std::string lines = "1 " + n31 + " \n2 " + n32 + "\n3 " + n33 + "\n";
  EXPECT_EQ(text.substr(text.find('\n') + 1, lines.size()), lines);
}

// Five populations that share no allele: lengths that overflow are written
// as the C library writes them.
TEST(Prnbrn, InfiniteAndUndefinedLengthsArePrintedAsTheyAre) {
  // Averaging two such distances overflows to infinity. The third join then has infinite height,
  // and the branch across the root takes infinity from infinity, which is not a number.
  Matrix dst(5, std::vector<size_r>(10, MAXDISTANCE));
  BranchList list(5);
  {
    Messages messages;
    ASSERT_EQ(upgma(&list.list, 5, dst.get()), 0u);
  }
  Names names({"1", "2", "3", "4", "5"});
  TreeFile out;
  ASSERT_EQ(prnbrn(&list.list, out.file, &names.list, 0, 5), 0u);
  const std::string text = out.text();
  EXPECT_NE(text.find("\n8 and 6  -nan  0\n8 and 1  inf  0\n8 and 7  inf  0\n"), std::string::npos)
      << text;
}

TEST(Prnbrn, NoOtuOrASingleOtuWarnsAndWritesNothing) {
  Btbrn spare{};
  Btbrnlist empty{0, &spare, nullptr};
  struct Case {
    Count n;
    const char *warning;
  };
  for (const Case &c : {Case{0, "\n Run-Time Warning: \r prnbrn: no otu available\n\n"},
                        Case{1, "\n Run-Time Warning: \r prnbrn; no branch available\n\n"}}) {
    Names names(std::vector<std::string>(c.n, "only"));
    char *no_name = nullptr;
    // The pointer array of an empty Names may be null, which would return code 5 instead of the
    // warning.
    if (c.n == 0) names.list.name = &no_name;
    TreeFile out;
    Messages messages;
    EXPECT_EQ(prnbrn(&empty, out.file, &names.list, 0, c.n), 0u);
    EXPECT_EQ(messages.text(), c.warning);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(Prnbrn, MissingRecordsReturnTheirCodesBeforeAnythingIsWritten) {
  struct Case {
    const char *name;
    unsigned code;
  };
  for (const Case &c :
       {Case{"no list", 1}, Case{"no branches", 2}, Case{"no file", 3}, Case{"no names", 4},
        Case{"no name pointers", 5}, Case{"last name missing", 6}}) {
    BranchList list(3);
    Names names({"a", "b", "c"});
    TreeFile out;
    // Local copies, so that a case can pass a null file while out still owns and closes the real
    // one.
    const Btbrnlist *branchlist = &list.list;
    std::FILE *fileout = out.file;
    const Otulist *otulist = &names.list;
    const std::string name = c.name;
    if (name == "no list") branchlist = nullptr;
    if (name == "no branches") list.list.ptr_brns = nullptr;
    if (name == "no file") fileout = nullptr;
    if (name == "no names") otulist = nullptr;
    if (name == "no name pointers") names.list.name = nullptr;
    // Only the last of three names is missing, so the empty output shows that the names are
    // checked before the first line is written.
    if (name == "last name missing") names.pointers[2] = nullptr;
    Messages messages;
    EXPECT_EQ(prnbrn(branchlist, fileout, otulist, 0, 3), c.code) << c.name;
    EXPECT_EQ(messages.text().rfind("\n Run-Time Error: File(PRNBRN) Line(", 0), 0u) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
  }
}

TEST(Prnbrn, SizesThatDisagreeEndTheProgram) {
  // larger has 5 branches where 3 OTUs need 3, and fewer has 2 names for 3 OTUs; each call below
  // gets one wrong size.
  BranchList list(3), larger(4);
  Names names({"a", "b", "c"}), fewer({"a", "b"});
  TreeFile out;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                prnbrn(&larger.list, out.file, &names.list, 0, 3);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: branchlist->size == number_branchs, file PRNBRN, line [0-9]+\n");
  EXPECT_EXIT(diag::ending_on_failure([&] {
                prnbrn(&list.list, out.file, &fewer.list, 0, 3);
                return 0;
              }),
              ::testing::ExitedWithCode(1),
              "Assertion failed: otulist->size == number_otus, file PRNBRN, line [0-9]+\n");
}

}  // namespace
