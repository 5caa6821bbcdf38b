// The stages' records as pelmor-run tells them: each fact once, on the
// observed data and in the replicates together, with the pairs or
// populations it concerns and what was done; and the line of the progress
// bar.
#include <gtest/gtest.h>

#include "progress.h"
#include "warnings.h"

namespace {

using run::Evidence;
using run::Place;

using Records = std::vector<diag::Record>;
using diag::Code;

// A stage's warning as it reports it.
Records warned(const char *stage, Code code, const std::string &message) {
  return {diag::record_of(stage, code, diag::Form::warning, "\r " + message + "\n")};
}

Records operator+(Records first, const Records &then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::vector<std::string> lines(const run::Warnings &warnings) {
  std::vector<std::string> all;
  for (const auto &warning : warnings.all()) all.push_back(run::warning_line(warning));
  return all;
}

// Four populations; the packed pairs AB AC AD BC BD CD.
struct Matrix {
  std::vector<std::string> names{"Oak", "Elm", "Ash", "Yew"};
  std::vector<size_r> values;
  Utmtx utmtx{};
  explicit Matrix(std::vector<size_r> packed) : values(std::move(packed)) {
    utmtx = Utmtx{static_cast<Count>(values.size()), values.data(), 4, nullptr};
  }
  Evidence evidence() const { return Evidence{&names, &utmtx, nullptr, nullptr, nullptr, nullptr}; }
};

// A record's message in one line, whatever pelmor's form around it.
TEST(RecordMessages, PelmorsFormsBecomeOneLineEach) {
  using diag::Form;
  const Records records{
      diag::record_of("NJT", Code::negative_distances, Form::warning,
                      "\r njt: negative distances are detected\n"),
      diag::record_of("GETGF", Code::frequencies_below_one, Form::plain,
                      "\r estss: sum of allele frequencies below lower bound at 1 population\n"),
      diag::record_of("PREPGN", Code::summary_failed, Form::error,
                      "\r prepgn: fail to estimate summary statistics\n"),
      diag::record_of("STDDST", Code::missing_record, Form::missing, {}, 218),
      diag::record_of("UPGMA", Code::assertion_failed, Form::assertion,
                      "dst->size == number_comparisons", 68),
      diag::record_of("PREPMM", Code::out_of_memory, Form::memory, {}),
  };
  std::vector<std::string> messages;
  for (const diag::Record &record : records) messages.push_back(diag::message_of(record));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "njt: negative distances are detected",
                          "estss: sum of allele frequencies below lower bound at 1 population",
                          "prepgn: fail to estimate summary statistics",
                          "File(STDDST) Line(218)",
                          "Assertion failed: dst->size == number_comparisons, file UPGMA, line 68",
                          "Memory overflow",
                      }));
}

// Both trees of a distance print both messages of its negative distances
// on the observed data, and in most replicates: one line for all of it.
TEST(Warnings, NegativeDistancesOnceForBothTreesAndTheReplicates) {
  const Records upgma =
      warned("UPGMA", Code::negative_distances, "upgma: negative distances are detected") +
      warned("UPGMA", Code::negative_distance_zeroed, "upgma: negative distance converted to zero");
  const Records nj =
      warned("NJT", Code::negative_distances, "njt: negative distances are detected") +
      warned("NJT", Code::negative_distance_zeroed, "njt: negative distance converted to zero");
  const Matrix observed({-0.01, 0.3, 0.4, 0.2, 0.5, -0.02});
  const Matrix other({0.1, 0.3, -0.4, 0.2, 0.5, 0.6});
  run::Warnings warnings;
  warnings.add_records(Place{"ds, upgma tree", "ds"}, upgma + upgma, observed.evidence());
  warnings.add_records(Place{"ds, nj tree", "ds"}, nj, observed.evidence());
  for (int k = 0; k < 3; ++k)
    warnings.add_replicate(Place{"ds, upgma tree", "ds"}, upgma, observed.evidence(), 5);
  warnings.add_replicate(Place{"ds, upgma tree", "ds"}, {}, observed.evidence(), 5);
  warnings.add_replicate(Place{"ds, nj tree", "ds"}, nj + nj, other.evidence(), 5);
  warnings.add_replicate(Place{"da, nj tree", "da"}, nj, other.evidence(), 5);
  EXPECT_EQ(lines(warnings), (std::vector<std::string>{
                                 "ds: negative distances (Oak / Elm, Ash / Yew, Oak / Yew), in the "
                                 "observed data and in 3 of 5 "
                                 "bootstrap replicates of the upgma tree and 1 of 5 of the nj "
                                 "tree: set to 0 before the trees were "
                                 "built",
                                 "da: negative distances (Oak / Yew), in 1 of 5 bootstrap "
                                 "replicates of the nj tree: set to 0 before "
                                 "the trees were built",
                             }));
}

TEST(Warnings, SubjectsBeyondThreeAreCounted) {
  EXPECT_EQ(run::subject_list({"A"}), "A");
  EXPECT_EQ(run::subject_list({"A", "B", "C"}), "A, B, C");
  EXPECT_EQ(run::subject_list({"A", "B", "C", "D", "E"}), "A, B, C and 2 more");
}

// Pairs that share no allele: the distance's two messages and the trees'
// one are a single fact, each adding what was done about it.
TEST(Warnings, LargestDistancesSayWhatEachStageDid) {
  const Matrix observed({MAXDISTANCE, 0.3, 0.4, 0.2, MAXDISTANCE, 0.1});
  run::Warnings warnings;
  warnings.add_records(Place{"ds", "ds"},
                       warned("STDDST", Code::complete_differentiation,
                              "stddst: complete differentiation: set maximum distance(s) as "
                              "specified in a header file") +
                           warned("STDDST", Code::complete_differentiation_errors,
                                  "stddst: complete differentiation: set maximum standard error(s) "
                                  "as specified in a header file"),
                       observed.evidence());
  warnings.add_records(Place{"ds, nj tree", "ds"},
                       warned("NJT", Code::distances_too_large,
                              "njt: some distances are too large and may cause overflow"),
                       observed.evidence());
  EXPECT_EQ(lines(warnings),
            (std::vector<std::string>{
                "ds: distances at the largest number, 1.7976931348623157e+308 (Oak / Elm, Elm / "
                "Yew): set there as "
                "the two populations share no allele at any locus counted; their standard errors "
                "set to the same; "
                "kept in the trees, whose sums of them may overflow to inf or nan"}));
}

// pelmor-run's own finding and the distance's message are one fact about
// the population, with different consequences on the observed data and in
// the replicates.
TEST(Warnings, NegativeVarianceNamesItsPopulations) {
  const std::vector<std::string> names{"Oak", "Elm", "Ash"};
  std::vector<size_r> mean{0.4, 0.5, 0.3}, variance{0.01, -0.002, 0.02}, drawn{-0.1, 0.01, 0.02};
  Rvcdata means{3, mean.data(), nullptr}, variances{3, variance.data(), nullptr},
      drawns{3, drawn.data(), nullptr};
  const Htrdata observed{&means, &variances, 2, nullptr}, replicate{&means, &drawns, 2, nullptr};
  const Evidence seen{&names, nullptr, nullptr, &observed, nullptr, nullptr};
  const Evidence resampled{&names, nullptr, nullptr, &replicate, nullptr, nullptr};
  run::Warnings warnings;
  warnings.add_records(Place{"summary statistics", ""}, {run::negative_variance_found()}, seen);
  const Records stddst = warned("STDDST", Code::heterozygosity_variance_out_of_range,
                                "stddst: a variance of an average heterozygousity is out of range");
  warnings.add_records(Place{"ds", "ds"}, stddst, seen);
  warnings.add_replicate(Place{"ds, nj tree", "ds"}, stddst + stddst, resampled, 100);
  EXPECT_EQ(lines(warnings),
            (std::vector<std::string>{"average heterozygosity: negative variance (Elm, Oak), in "
                                      "the observed data and in 1 of 100 bootstrap "
                                      "replicates of the ds, nj tree: its standard error written "
                                      "as nan; taken as it is in the standard "
                                      "errors of ds; not used by the replicates' distances"}));
}

// A record pelmor-run has no words of its own for is told as the stage
// wrote it; pelmor-run's own stay as they are, and notes are not told.
TEST(Warnings, OtherMessagesAsPrinted) {
  run::Warnings warnings;
  warnings.add("data file", "population 4 has an empty name");
  warnings.add("data file", "population 4 has an empty name");
  diag::Record title = diag::record_of("PREPGN", Code::locus_read, diag::Form::progress,
                                       "\r prepgn: reading @L Adh\n");
  warnings.add_records("data file",
                       warned("GETGF", Code::block_comment_unended, "getgf: no end of comment") +
                           Records{title});
  warnings.add_replicate(Place{"ds, nj tree", "ds"},
                         warned("BRNCMP", Code::no_branch, "brncmp: no branch to compare"), {}, 10);
  EXPECT_EQ(lines(warnings),
            (std::vector<std::string>{
                "data file: population 4 has an empty name",
                "data file: getgf: no end of comment",
                "ds, nj tree: brncmp: no branch to compare, in 1 of 10 bootstrap replicates",
            }));
}

TEST(ProgressBar, TheWholeRunWithItsStepInWords) {
  using run::ProgressBar;
  using run::Step;
  EXPECT_EQ(ProgressBar::line(Step{"reading the data file", 0, 1000, 0, 4008}, -1),
            "pelmor-run: [                              ]   0%: reading the data file");
  EXPECT_EQ(ProgressBar::line(Step{"ds, nj tree", 500, 1000, 1504, 4008}, 75),
            "pelmor-run: [###########                   ]  37%, 1:15 left: ds, nj tree, bootstrap "
            "replicate 500 of "
            "1000");
  EXPECT_EQ(ProgressBar::line(Step{"da, upgma tree", 3, 4, 9, 12}, 4000),
            "pelmor-run: [######################        ]  75%, 1:06:40 left: da, upgma tree, "
            "bootstrap replicate 3 "
            "of 4");
  EXPECT_EQ(ProgressBar::finished_line(),
            "pelmor-run: [##############################] 100%: done");
  // A run that ends before its count (too few populations for a tree) and
  // one of no steps still draw a whole bar, never beyond it.
  EXPECT_EQ(ProgressBar::line(Step{"ds", 0, 0, 9, 4}, -1),
            "pelmor-run: [##############################] 100%: ds");
}

}  // namespace
