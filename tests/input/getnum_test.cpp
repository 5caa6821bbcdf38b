/*
 * Checks getnum, which scans an input file and counts its populations, loci and alleles and the
 * bytes its population names need. scan writes a text to a file, runs getnum over it and returns
 * the code with the counts and messages, which the table compares. Code 0 can still come with a
 * warning. Codes 1 to 5 report a missing output pointer, 11 a file that does not open, and 12 to
 * 19 a text that cannot be counted.
 */
#include <gtest/gtest.h>

#include <string>

#include "input.h"
#include "support.h"

namespace {

const std::string fail_allele = error_of("\r getnum: fail to get the number of alleles\n");
const std::string fail_population = error_of("\r getnum: fail to get the number of populations\n");
const std::string incomplete_warning = warning_of("\r getnum: incomplete data for locus\n");

// ---------------------------------------------------------------- getnum

struct Counts {
  // The tables give the counts in this order, which is not the order of getnum's arguments. loci
  // includes the monomorphic ones and registered only the '@L' blocks, so the example with '#M =
  // 1' and two blocks has 3 and 2. alleles is the largest count of a single locus. names counts
  // terminators: North, South and East need 6 + 6 + 5 = 17.
  Count populations, loci, registered, alleles, names;
  bool operator==(const Counts &) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints the counts by name when a
// comparison fails; without it the message would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Counts &c) {
  return out << "{populations " << c.populations << ", loci " << c.loci << ", registered "
             << c.registered << ", alleles " << c.alleles << ", names " << c.names << "}";
}

struct ScanCase {
  const char *name;
  std::string text;
  int code;
  Counts counts;  // checked when the code is 0
  std::string messages;
};

struct Scanned {
  int code;
  Counts counts;
  std::string messages;
};

Scanned scan(const std::string &text) {
  DataFile file(text);
  Messages messages;
  // Starting from 9 lets an expected 0 show that getnum wrote the value itself.
  Counts counts{9, 9, 9, 9, 9};
  const int code = getnum(file.path(), &counts.alleles, &counts.loci, &counts.populations,
                          &counts.registered, &counts.names);
  return {code, counts, messages.text()};
}

class Getnum : public testing::TestWithParam<ScanCase> {};

TEST_P(Getnum, CountsTheFile) {
  const ScanCase &row = GetParam();
  const Scanned result = scan(row.text);
  EXPECT_EQ(result.code, row.code);
  if (row.code == 0) {
    EXPECT_EQ(result.counts, row.counts);
  }
  EXPECT_EQ(result.messages, row.messages);
}

const char example[] =
    "/* allele frequencies: three populations */\n"
    "#P = (North,South,East)\n"
    "#M = 1\n"
    "@L ADA\n"
    "#A = 2\n"
    "0.60 0.40 100\n"
    "0.55 0.45 80\n"
    "0.70 0.30 120\n"
    "@L PGM1\n"
    "#A = 3\n"
    "0.50 0.30 0.20 50    /* North */\n"
    ".45 .35 .20 60       /* South */\n"
    "0.40 0.40 0.20 40    /* East */\n";

// The last '#P' wins: a number after a list sets the name size back to 0. A space inside a list
// counts, so '(a, b)' needs 2 + 3 = 5 bytes, but a line feed does not. The search for '=' runs
// past the end of the line, so '#P 4' takes the 1 of the following '#M = 1'. A number that ends
// the file is accepted for '#P' and '#M' but fails for '#A'. A title without alleles is a warning
// at the end of the file and error 16 before another title. '#M = 65535' and one block make 65536
// loci, one too many.
INSTANTIATE_TEST_SUITE_P(
    Table, Getnum,
    testing::Values(
        ScanCase{"EmptyFile", "", 0, {0, 0, 0, 0, 0}, ""},
        ScanCase{"NoDirective", "just some words\n= 5 (a,b)\n", 0, {0, 0, 0, 0, 0}, ""},
        ScanCase{"Example", example, 0, {3, 3, 2, 3, 17}, ""},
        ScanCase{"PopulationNumber", "#P = 5\n", 0, {5, 0, 0, 0, 0}, ""},
        ScanCase{"PopulationNames", "#P = (x,y,z)\n", 0, {3, 0, 0, 0, 6}, ""},
        ScanCase{"SpaceCountsInTheSize", "#P = (a, b)\n", 0, {2, 0, 0, 0, 5}, ""},
        ScanCase{"LineFeedDoesNotCount", "#P = (North,\nSouth)\n", 0, {2, 0, 0, 0, 12}, ""},
        ScanCase{"PopulationNumberEndsTheFile", "@L a\n#A = 1\n#P = 4", 0, {4, 1, 1, 1, 0}, ""},
        ScanCase{"PopulationListAfterNumber", "#P = 2\n#P = (a,b,c)\n", 0, {3, 0, 0, 0, 6}, ""},
        ScanCase{"PopulationNumberAfterList", "#P = (a,b)\n#P = 4\n", 0, {4, 0, 0, 0, 0}, ""},
        ScanCase{"DoubleHashIsADirective", "##P = 2\n", 0, {2, 0, 0, 0, 0}, ""},
        ScanCase{"SlashEqualsIsTheEquals", "#P /= 3\n", 0, {3, 0, 0, 0, 0}, ""},
        ScanCase{"ValueAfterTheNextEquals", "#P 4\n#M = 1\n", 0, {1, 0, 0, 0, 0}, ""},
        ScanCase{"MonomorphicNumber", "#M = 2\n@L a\n#A=1\n@L b\n#A=2\n", 0, {0, 4, 2, 2, 0}, ""},
        ScanCase{
            "MonomorphicList", "#M = (X, Y)\n@L a\n#A=1\n@L b\n#A=2\n", 0, {0, 4, 2, 2, 0}, ""},
        ScanCase{"MonomorphicNumberEndsTheFile", "#P = 1\n#M = 3", 0, {1, 3, 0, 0, 0}, ""},
        ScanCase{"AlleleList", "@L a\n#A = (A1,A2,A3)\n", 0, {0, 1, 1, 3, 0}, ""},
        ScanCase{
            "LargestAlleleCount", "@L a\n#A=4\n@L b\n#A=7\n@L c\n#A=5\n", 0, {0, 3, 3, 7, 0}, ""},
        ScanCase{
            "TitleHoldsNoDirectiveOrComment", "@L locus #P /* x\n#A = 2\n", 0, {0, 1, 1, 2, 0}, ""},
        ScanCase{"TitleAtTheEndOfTheFile", "#P = 2\n@L a", 0, {2, 1, 1, 0, 0}, incomplete_warning},
        ScanCase{"CommentsDoNotNest", "/* a /* b */ #P = 2 */\n", 0, {2, 0, 0, 0, 0}, ""},
        ScanCase{"CommentHidesDirectives", "/* #P = 2 @L x */ #P = 3", 0, {3, 0, 0, 0, 0}, ""},
        ScanCase{"StarsCloseAComment", "/* x **/ #P = 3\n", 0, {3, 0, 0, 0, 0}, ""},
        ScanCase{"UnendedComment",
                 "#P = 2\n/* #P = 5\n",
                 0,
                 {2, 0, 0, 0, 0},
                 warning_of("\r getnum: no end of comment\n")},
        ScanCase{"LocusWithoutAllelesAtTheEnd",
                 "#P = 2\n@L a\n",
                 0,
                 {2, 1, 1, 0, 0},
                 incomplete_warning},
        ScanCase{"LowerCaseP",
                 "#p = 4\n",
                 0,
                 {0, 0, 0, 0, 0},
                 warning_of("\r getnum: found #p. Use #P to specify the number of populations\n")},
        ScanCase{"LowerCaseA",
                 "#a = 4\n",
                 0,
                 {0, 0, 0, 0, 0},
                 warning_of("\r getnum: found #a. Use #A to specify the number of alleles\n")},
        ScanCase{
            "LowerCaseM",
            "#m = 4\n",
            0,
            {0, 0, 0, 0, 0},
            warning_of("\r getnum: found #m. Use #M to specify the number of monomorphic loci\n")},
        ScanCase{"LowerCaseL",
                 "@l x\n",
                 0,
                 {0, 0, 0, 0, 0},
                 warning_of("\r getnum: found @l. Use @L to start data for a locus\n")},
        ScanCase{"HashAtTheEnd", "#P = 2 #", 0, {2, 0, 0, 0, 0}, ""},
        ScanCase{"AtAtTheEnd", "#P = 2 @", 0, {2, 0, 0, 0, 0}, ""},
        ScanCase{"SlashAtTheEnd", "#P = 2 /", 0, {2, 0, 0, 0, 0}, ""},
        ScanCase{"AlleleNumberEndsTheFile", "@L a\n#A = 4", 12, {}, fail_allele},
        ScanCase{"AlleleValueUnreadable", "@L a\n#A = x\n", 12, {}, fail_allele},
        ScanCase{"AllelesBeforeAnyLocus",
                 "#A = 3\n",
                 13,
                 {},
                 error_of("\r getnum: fail to get the locus title\n")},
        ScanCase{"SecondAllelesInOneLocus",
                 "@L a\n#A = 3\n#A = 3\n",
                 13,
                 {},
                 error_of("\r getnum: fail to get the locus title\n")},
        ScanCase{"MonomorphicValueUnreadable",
                 "#M = x\n",
                 14,
                 {},
                 error_of("\r getnum: fail to get the number of monomorphic loci\n")},
        ScanCase{"PopulationValueUnreadable", "#P = -3\n", 15, {}, fail_population},
        ScanCase{"PopulationListUnended", "#P = (a,b\n", 15, {}, fail_population},
        ScanCase{"PopulationWithoutEquals", "#P 3\n", 15, {}, fail_population},
        ScanCase{"TwoTitlesWithoutAlleles",
                 "@L a\n@L b\n#A = 2\n",
                 16,
                 {},
                 error_of("\r getnum: incomplete data for locus\n")},
        ScanCase{"DirectiveNumberAbove65535",
                 "#P = 65536\n",
                 17,
                 {},
                 error_of("\r getnum: a number above 65535 in a directive\n")},
        ScanCase{"AlleleNumberAbove65535",
                 "@L a\n#A = 99999\n",
                 17,
                 {},
                 error_of("\r getnum: a number above 65535 in a directive\n")},
        ScanCase{"NameListTooLong",
                 "#P = (" + std::string(32767, 'n') + ")\n",
                 18,
                 {},
                 error_of("\r getnum: a list of 32767 or more characters\n")},
        ScanCase{"LociAbove65535",
                 "#M = 65535\n@L a\n#A = 1\n",
                 19,
                 {},
                 error_of("\r getnum: more than 65535 loci\n")}),
    [](const testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

// Each block is valid by itself and only the total is refused. The limit has to be tested before
// the count is stored, as 65536 would wrap to 0 in 16 bits.
TEST(Getnum, MoreThan65535LocusBlocksAreRefused) {
  std::string text;
  for (int locus = 0; locus < 65536; ++locus) text += "@L\n#A=1\n";
  const Scanned result = scan(text);
  EXPECT_EQ(result.code, 19);
  EXPECT_EQ(result.messages, error_of("\r getnum: more than 65535 loci\n"));
}

TEST(Getnum, MissingOutputIsReportedWithTheLineOfItsCheck) {
  DataFile file("#P = 2\n");
  Count a = 0, b = 0, c = 0, d = 0, e = 0;
  Count *outputs[] = {&a, &b, &c, &d, &e};
  // Exactly one output is null in each turn, and the code is its place in the argument list: 1 for
  // alleles, 2 for loci, 3 for populations, 4 for registered, 5 for names.
  for (int missing = 0; missing < 5; ++missing) {
    Count *given[5];
    for (int i = 0; i < 5; ++i) given[i] = i == missing ? nullptr : outputs[i];
    Messages messages;
    EXPECT_EQ(getnum(file.path(), given[0], given[1], given[2], given[3], given[4]), missing + 1);
    EXPECT_TRUE(is_file_line_error(messages.text(), "GETNUM")) << messages.text();
  }
}

TEST(Getnum, FileThatCannotBeOpenedLeavesTheOutputsUntouched) {
  Messages messages;
  // Here the 9s must survive: a caller whose file does not open keeps its old counts, so getnum
  // may not clear the outputs before opening succeeds.
  Counts counts{9, 9, 9, 9, 9};
  EXPECT_EQ(getnum("/nonexistent/pelmor.dat", &counts.alleles, &counts.loci, &counts.populations,
                   &counts.registered, &counts.names),
            11);
  EXPECT_EQ(counts, (Counts{9, 9, 9, 9, 9}));
  EXPECT_EQ(messages.text(), error_of("\r getnum: fail to open the input file\n"));
}

}  // namespace
