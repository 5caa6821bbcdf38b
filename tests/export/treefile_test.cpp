// The layout of a tree file: header, OTU lines, branch lines, and the
// counts that must agree with the header.
#include <gtest/gtest.h>

#include "tree_text.h"

using namespace export_test;

namespace {

// Stops after parsing, without the root_tree step that rooted() adds, so these tests see faults of
// the layout and the counts but not of the tree's shape. An InputError passes through to the
// caller.
exports::TreeFile read(const std::string &text) {
  std::istringstream in(text);
  return exports::read_tree_file(in);
}

const std::string worked = tree_text(0, four_names, worked_upgma);

// The worked file with line `number` (from 1) replaced, or dropped when
// `replacement` is null.
std::string with_line(std::size_t number, const char *replacement) {
  std::istringstream in(worked);
  std::string text, line;
  for (std::size_t at = 1; std::getline(in, line); ++at) {
    if (at != number)
      text += line + "\n";
    else if (replacement)
      text += std::string(replacement) + "\n";
  }
  return text;
}

struct Malformed {
  const char *fault;
  std::string text;
  std::size_t line;
  const char *message;
};

}  // namespace

// The writer pads names with blanks to 32 characters, so equal names here also show that the
// padding is cut off. A negative branch length is legal and keeps its sign.
TEST(ExportFile, ReadsHeaderNamesAndBranchesAsWritten) {
  const auto file = read(tree_text(100, {"N'Dama", "Somba", "Zebu", "Lagunaire"},
                                   {{5, 6, 0.25, 97},
                                    {5, 1, 0.05, 100},
                                    {5, 2, 0.05, 100},
                                    {6, 3, 0.15, 100},
                                    {6, 4, -0.15, 100}}));
  EXPECT_EQ(file.number_otus, 4u);
  EXPECT_EQ(file.number_replications, 100u);
  EXPECT_EQ(file.names, (std::vector<std::string>{"N'Dama", "Somba", "Zebu", "Lagunaire"}));
  ASSERT_EQ(file.branches.size(), 5u);
  EXPECT_EQ(file.branches[0].nodeid1, 5u);
  EXPECT_EQ(file.branches[0].nodeid2, 6u);
  // Exact comparison works because the lengths used here have few decimals: 0.15 is written as
  // 0.150000, which reads back to the same double.
  EXPECT_EQ(file.branches[0].length, 0.25);
  EXPECT_EQ(file.branches[0].bootstrap, 97u);
  EXPECT_EQ(file.branches[0].line, 6u);
  EXPECT_EQ(file.branches[4].length, -0.15);
}

TEST(ExportFile, ToleratesCarriageReturnsAndTrailingBlankLines) {
  std::string crlf;
  for (char c : worked) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The three variants are CRLF line ends, blank lines after the last branch (one of them holding
  // spaces), and a last line without its newline. A carriage return left on a line would show up
  // in the names.
  for (const auto &text : {crlf, worked + "\n  \n", worked.substr(0, worked.size() - 1)}) {
    const auto file = read(text);
    EXPECT_EQ(file.names, four_names);
    EXPECT_EQ(file.branches.size(), 5u);
  }
}

TEST(ExportFile, AnEmptyNameIsAName) {
  // '#P = (a,,b)' gives pelmor an empty name; its OTU line is the number and
  // 32 blanks, or just the number once an editor has trimmed it.
  EXPECT_EQ(read(with_line(3, "2 ")).names[1], "");
  EXPECT_EQ(read(with_line(3, "2")).names[1], "");
}

TEST(ExportFile, MalformedFilesAreRefusedWithTheirLine) {
  // The OTU lines are counted before the branch lines. With a header of 5 otus, the line '5 and 6
  // ...' is taken as a branch and not as OTU 5 with an odd name, so the file lists 4. N otus make
  // 2N - 3 branches, 5 for 4 otus. Node ids run to 2N - 2, which is 65534 for 32768 otus and still
  // fits 16 bits, but 65536 for 32769.
  const Malformed cases[] = {
      {"empty file", "", 0, "the file is empty, not a pelmor tree file"},
      {"only blank lines", "\n\n \n", 0, "the file is empty, not a pelmor tree file"},
      {"a data file", "#P = (a, b, c)\n@L locus1\n", 1,
       "not a pelmor tree file: the first line should read 'N otus  R replications' (a Newick tree "
       "starts with '(')"},
      {"header without replications", with_line(1, "4 otus"), 1,
       "not a pelmor tree file: the first line should read 'N otus  R replications' (a Newick tree "
       "starts with '(')"},
      {"negative count in the header", with_line(1, "-4 otus  0 replications"), 1,
       "not a pelmor tree file: the first line should read 'N otus  R replications' (a Newick tree "
       "starts with '(')"},
      {"one otu", "1 otus  0 replications\n1 A\n", 1,
       "the header announces 1 otus; a tree needs at least 2"},
      {"more otus than 16-bit node ids allow", with_line(1, "32769 otus  0 replications"), 1,
       "the header announces 32769 otus; a pelmor tree file holds at most 32768"},
      {"more replications than pelmor runs", with_line(1, "4 otus  65536 replications"), 1,
       "the header announces 65536 replications; pelmor runs at most 65535"},
      {"header counts more otus than listed", with_line(1, "5 otus  0 replications"), 1,
       "the header announces 5 otus but the file lists 4"},
      {"an OTU line missing", with_line(5, nullptr), 1,
       "the header announces 4 otus but the file lists 3"},
      {"an OTU line too many", with_line(1, "3 otus  0 replications"), 1,
       "the header announces 3 otus but the file lists 4"},
      {"OTUs out of order", with_line(3, "3 B"), 3, "expected OTU 2, found OTU 3"},
      {"OTU line without a number", with_line(3, "B"), 3,
       "expected the line of OTU 2 ('2 NAME'), found 'B'"},
      {"OTU number glued to the name", with_line(3, "2B"), 3,
       "expected the line of OTU 2 ('2 NAME'), found '2B'"},
      {"a branch line missing", with_line(10, nullptr), 1,
       "the header announces 4 otus, which make 5 branches, but the file has 4 branch lines"},
      {"a branch line too many", worked + "6 and 4  0.150000  0\n", 1,
       "the header announces 4 otus, which make 5 branches, but the file has 6 branch lines"},
      {"a stray line among the branches", with_line(8, "5 to 2  0.050000  0"), 8,
       "expected a branch line 'A and B  LENGTH  COUNT', found '5 to 2  0.050000  0'"},
      {"a branch line without its count", with_line(9, "6 and 3  0.150000"), 9,
       "expected a branch line 'A and B  LENGTH  COUNT', found '6 and 3  0.150000'"},
      {"a length that is no number", with_line(9, "6 and 3  short  0"), 9,
       "expected a branch line 'A and B  LENGTH  COUNT', found '6 and 3  short  0'"},
      {"an infinite length", with_line(6, "5 and 6  inf  0"), 6,
       "the length of the branch 5 and 6 is inf, not a finite number; Newick cannot hold it"},
      {"a NaN length", with_line(7, "5 and 1  -nan  0"), 7,
       "the length of the branch 5 and 1 is -nan, not a finite number; Newick cannot hold it"},
      {"support without replications", with_line(6, "5 and 6  0.250000  1"), 6,
       "the bootstrap count 1 is more than the 0 replications of the header"},
  };
  for (const auto &c : cases) {
    try {
      read(c.text);
      // Reached only when read() returns, that is, when the malformed text was accepted; without
      // it such a case would pass unnoticed.
      ADD_FAILURE() << c.fault << ": accepted";
    } catch (const exports::InputError &error) {
      EXPECT_EQ(error.line(), c.line) << c.fault;
      EXPECT_STREQ(error.what(), c.message) << c.fault;
    }
  }
}

// The limit is inclusive: a count equal to the replications, a split found in every one of them,
// is valid, and one more is refused.
TEST(ExportFile, BootstrapCountsUpToTheReplications) {
  auto branches = worked_upgma;
  for (auto &branch : branches) branch.bootstrap = 10;
  EXPECT_NO_THROW(read(tree_text(10, four_names, branches)));
  branches[2].bootstrap = 11;
  try {
    read(tree_text(10, four_names, branches));
    ADD_FAILURE() << "a count above the replications accepted";
  } catch (const exports::InputError &error) {
    EXPECT_EQ(error.line(), 8u);
    EXPECT_STREQ(error.what(),
                 "the bootstrap count 11 is more than the 10 replications of the header");
  }
}
