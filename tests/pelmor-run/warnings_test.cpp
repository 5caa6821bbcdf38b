// The stages' messages as pelmor-run tells them: one line each, every
// warning once, those of the bootstrap counted over the replicates; and the
// line of the progress bar.
#include <gtest/gtest.h>

#include "progress.h"
#include "warnings.h"

namespace {

TEST(StageMessages, PelmorsFormsBecomeOneLineEach) {
  const std::string printed =
      "\n Run-Time Warning: \r njt: negative distances are detected\n\n"
      "\r estss: sum of allele frequencies below lower bound at 1 population\n"
      "\n Run-Time Error: \r prepgn: fail to estimate summary statistics\n\n"
      "\n Run-Time Error: File(STDDST) Line(218)\n";
  EXPECT_EQ(run::stage_messages(printed),
            (std::vector<std::string>{"njt: negative distances are detected",
                                      "estss: sum of allele frequencies below lower bound at 1 population",
                                      "prepgn: fail to estimate summary statistics", "File(STDDST) Line(218)"}));
  EXPECT_TRUE(run::stage_messages("").empty());
}

TEST(Warnings, EachOnceAndReplicatesCountedOncePerReplicate) {
  const std::string negative = "\n Run-Time Warning: \r njt: negative distances are detected\n\n";
  const std::string converted = "\n Run-Time Warning: \r njt: negative distance converted to zero\n\n";
  run::Warnings warnings;
  warnings.add_printed("ds", negative + negative);
  warnings.add_replicate("ds, nj tree", negative + converted + converted, 10);
  warnings.add_replicate("ds, nj tree", "", 10);
  warnings.add_replicate("ds, nj tree", negative, 10);
  warnings.add_replicate("da, nj tree", negative, 10);
  std::vector<std::string> lines;
  for (const auto &warning : warnings.all()) lines.push_back(run::warning_line(warning));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ds: njt: negative distances are detected",
                       "ds, nj tree: njt: negative distances are detected (in 2 of 10 replicates)",
                       "ds, nj tree: njt: negative distance converted to zero (in 1 of 10 replicates)",
                       "da, nj tree: njt: negative distances are detected (in 1 of 10 replicates)",
                   }));
}

TEST(ProgressBar, CountBarAndTimeLeft) {
  EXPECT_EQ(run::ProgressBar::line("ds, nj tree", 1, 1000, -1),
            "pelmor-run: ds, nj tree [                              ] 1/1000");
  EXPECT_EQ(run::ProgressBar::line("ds, nj tree", 500, 1000, 75),
            "pelmor-run: ds, nj tree [###############               ] 500/1000, 1:15 left");
  EXPECT_EQ(run::ProgressBar::line("da, upgma tree", 3, 4, 4000),
            "pelmor-run: da, upgma tree [######################        ] 3/4, 1:06:40 left");
  EXPECT_EQ(run::ProgressBar::line("ds, nj tree", 7, 7, 0),
            "pelmor-run: ds, nj tree [##############################] 7/7");
}

}  // namespace
