// The records of the faults of a data file that pelmor-run tells in words:
// the reader that found the fault, its code, and the fields a front end
// places it by (the locus, the population, the value found and the line of
// the file), read from the records themselves, never from their text.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag.h"
#include "input.h"
#include "support.h"

namespace {

using diag::Code;

// What the scan reported of `text` when it failed, or else the loading
// pass.
std::vector<diag::Record> records_of(const std::string &text) {
  DataFile file(text);
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  diag::Collect scan;
  {
    const diag::Reporting reporting(scan);
    if (getnum(file.path(), &alleles, &loci, &populations, &registered, &names) != 0)
      return scan.records;
  }
  RunRecords run;
  EXPECT_EQ(run.allocate(loci, populations, registered, names), 0);
  diag::Collect load;
  const diag::Reporting reporting(load);
  EXPECT_NE(prepgn(file.path(), &run.loci, &run.poplist, alleles, populations, registered, names),
            0);
  return load.records;
}

// The line of a byte offset in `text`, from 1; 0 for no offset.
long line_of(const std::string &text, long position) {
  if (position < 0) return 0;
  const auto end = text.begin() + std::min<long>(position, static_cast<long>(text.size()));
  return 1 + std::count(text.begin(), end, '\n');
}

struct Fault {
  const char *name;
  std::string text;
  const char *stage;
  Code code;
  unsigned locus;       // 0: none
  unsigned population;  // 0: none
  double value;         // NaN: none
  long line;            // 0: no position
};

const std::string names = "#P = (Oak Hill,Mill Creek)\n";
const double none = std::nan("");

const Fault faults[] = {
    {"AllelesWithoutTitle", "#P = 2\n#A = 2\n", "GETNUM", Code::locus_title_missing, 0, 0, none, 2},
    {"AllelesUnreadable", names + "@L Adh\n#A = x\n", "GETNUM", Code::allele_count_unreadable, 0, 0,
     none, 3},
    {"MonomorphicUnreadable", names + "#M = ?\n", "GETNUM", Code::monomorphic_count_unreadable, 0,
     0, none, 2},
    {"PopulationsUnreadable", "\n#P = ?\n", "GETNUM", Code::population_count_unreadable, 0, 0, none,
     2},
    {"TitleAfterTitle", names + "@L Adh\n\n@L Pgm\n#A = 2\n", "GETNUM", Code::locus_without_alleles,
     0, 0, none, 4},
    {"NumberAbove65535", "#P = 65536\n", "GETNUM", Code::number_too_large, 0, 0, none, 1},
    {"SumBelow", names + "@L Adh\n#A = 2\n0.6 0.3 20\n0.5 0.5 20\n", "GETGF",
     Code::frequencies_below_one, 1, 1, 0.6 + 0.3, 4},
    {"SumAboveOnARowOverTwoLines",
     names + "@L Adh\n#A = 2\n0.5 0.5 20\n0.5 0.5 20\n/* next */\n@L  Pgm \n#A = 2\n0.5 0.5 20\n  "
             "0.7\n  0.4 20\n",
     "GETGF", Code::frequencies_above_one, 2, 2, 0.7 + 0.4, 10},
    {"SampleBelowTwo", names + "@L Adh\n#A = 2\n0.5 0.5 20\n.5 .5 1.5\n", "GETGF",
     Code::sample_size_below_two, 1, 2, 1.5, 5},
    {"ShortBlock", names + "@L Adh\n#A = 2\n0.5 0.5 20\n0.5 0.5\n", "GETGF", Code::block_incomplete,
     1, 0, none, 5},
    {"NumberOf132Characters",
     names + "@L Adh\n#A = 2\n0.5 0.5 20\n0." + std::string(130, '5') + " 0.5 20\n", "GETGF",
     Code::number_too_long, 1, 0, none, 5},
    {"UnendedCommentInABlock", names + "@L Adh\n#A = 2\n0.5 0.5 20\n/* 0.5\n0.5 20\n", "GETGF",
     Code::block_comment_unended, 1, 0, none, 6},
};

class DataFileFault : public testing::TestWithParam<Fault> {};

// The first record that is no note is the fault's, with its fields.
TEST_P(DataFileFault, IsReportedWithItsFields) {
  const Fault &fault = GetParam();
  const std::vector<diag::Record> records = records_of(fault.text);
  const auto first = std::find_if(records.begin(), records.end(), [](const diag::Record &r) {
    return r.severity() != diag::Severity::note;
  });
  ASSERT_NE(first, records.end());
  EXPECT_STREQ(first->stage, fault.stage);
  EXPECT_EQ(first->code, fault.code) << diag::message_of(*first);
  EXPECT_EQ(first->locus, fault.locus);
  EXPECT_EQ(first->population, fault.population);
  if (std::isnan(fault.value))
    EXPECT_FALSE(first->has_value()) << first->value;
  else
    EXPECT_EQ(first->value, fault.value);
  EXPECT_EQ(line_of(fault.text, first->position), fault.line);
}

INSTANTIATE_TEST_SUITE_P(Table, DataFileFault, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault> &info) {
                           return std::string(info.param.name);
                         });

TEST(DataFileFault, FileThatCannotBeOpenedHasNoPosition) {
  diag::Collect collect;
  {
    const diag::Reporting reporting(collect);
    Count alleles, loci, populations, registered, names;
    EXPECT_NE(getnum("/nonexistent/data.dat", &alleles, &loci, &populations, &registered, &names),
              0);
  }
  ASSERT_EQ(collect.records.size(), 1u);
  EXPECT_EQ(collect.records[0].code, Code::open_failed);
  EXPECT_EQ(collect.records[0].position, -1);
}

// The loading pass notes each locus's title and alleles (by the locus's
// number alone), where "#P" named the populations and numbers it passed
// over, for a front end to name them;
// pelmor writes the title notes as its progress lines and nothing else.
TEST(LoadingPassNotes, TitlesNamesAndLeftoverNumbers) {
  const std::string text = names +
                           "@L Adh \n#A = 2\n0.5 0.5 20\n0.5 0.5 20\n 7 8 9\n@L Pgm\n#A = 3\n" +
                           "0.2 0.3 0.5 20\n0.2 0.3 0.5 20\n";
  DataFile file(text);
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names_size = 0;
  ASSERT_EQ(getnum(file.path(), &alleles, &loci, &populations, &registered, &names_size), 0);
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, populations, registered, names_size), 0);
  diag::Collect collect;
  {
    const diag::Reporting reporting(collect);
    ASSERT_EQ(prepgn(file.path(), &run.loci, &run.poplist, alleles, populations, registered,
                     names_size),
              0);
  }
  std::vector<std::string> told;
  for (const diag::Record &r : collect.records)
    told.push_back(std::to_string(static_cast<int>(r.code)) + " locus " + std::to_string(r.locus) +
                   " line " + std::to_string(line_of(text, r.position)) + " [" + r.name + "] " +
                   (r.has_value() ? std::to_string(static_cast<int>(r.value)) : "-") + " {" +
                   diag::text_of(r) + "}");
  const auto code = [](Code c) { return std::to_string(static_cast<int>(c)); };
  EXPECT_EQ(told,
            (std::vector<std::string>{
                code(Code::population_names) + " locus 0 line 1 [] - {}",
                code(Code::locus_read) + " locus 1 line 0 [ Adh ] - {\r prepgn: reading @L Adh \n}",
                code(Code::locus_alleles) + " locus 1 line 0 [] 2 {}",
                code(Code::numbers_left_over) + " locus 1 line 6 [] 3 {}",
                code(Code::locus_read) + " locus 2 line 0 [ Pgm] - {\r prepgn: reading @L Pgm\n}",
                code(Code::locus_alleles) + " locus 2 line 0 [] 3 {}",
            }));
}

}  // namespace
