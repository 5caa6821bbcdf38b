// Gene differentiation: Ht and Hs averaged over all loci.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "diag.h"
#include "records_fixture.h"
#include "stats.h"

namespace {

using stats_test::Records;
using stats_test::ThreePopulations;
using stats_test::warning;

// Starts from values no successful run reports (-1 and 999), so a test can tell an output gst
// wrote, even a zero, from one it left alone.
struct Result {
  size_r hs = -1, ht = -1;
  Count number_polymorphic_loci = 999;
};

// Passes the counts the record was built with, so sizes and counts agree unless a test spoils one.
// Tests that need a null argument or a wrong count call gst directly.
int run_gst(Records &run, Result &result) {
  return gst(&run.loci, &result.hs, &result.ht, run.number_loci, run.number_populations,
             run.number_registered_loci, &result.number_polymorphic_loci, &run.wgt_loci);
}

// Three registered loci with Ht 0.5, 0.3 and 0, and two monomorphic loci.
struct ListedExample : Records {
  // The arguments are 5 loci, 2 populations and 3 registered loci. The diversity field feeds Ht
  // and mean_diversity feeds Hs.
  ListedExample() : Records(5, 2, 3) {
    locus(0).diversity = 0.5, locus(0).mean_diversity = 0.25;
    locus(1).diversity = 0.3, locus(1).mean_diversity = 0.2;
    locus(2).diversity = 0.0, locus(2).mean_diversity = 0.0;
    set_weights({1, 1, 1});
  }
};

TEST(Gst, ListedExampleLeavesOutTheLocusWithoutDiversity) {
  ListedExample run;
  Result result;
  EXPECT_EQ(run_gst(run, result), 0);
  // The sum is spelled out in the order of accumulation, first locus onto zero and then the
  // second, because EXPECT_EQ compares doubles exactly. The divisor is all 5 loci, not the 2
  // polymorphic ones: 0.8 / 5 = 0.16.
  EXPECT_EQ(result.ht, (0.3 * 1.0 + (0.5 * 1.0 + 0.0)) / 5.0);
  // Neighbouring doubles near 0.16 lie about 2.8e-17 apart, so this tolerance admits no other
  // double than the one nearest 0.16.
  EXPECT_NEAR(result.ht, 0.16, 1e-17);
  EXPECT_EQ(result.hs, (0.2 * 1.0 + (0.25 * 1.0 + 0.0)) / 5.0);
  EXPECT_EQ(result.number_polymorphic_loci, 2);
}

TEST(Gst, HandWorkedValuesToTheLastBit) {
  struct Case {
    const char *name;
    // Draws of the two registered loci. What is missing from the 3 loci of the fixture went to the
    // monomorphic locus, which adds nothing to the sums but stays in the divisor. With {2, 0} Hs
    // is 2 * 0.43333 / 3 = 0.28889.
    std::array<Count, 2> weights;
    double hs, ht;
    // Counts draws, not distinct loci: weights {2, 1} give 3 although two loci are registered.
    Count polymorphic;
  };
  const Case cases[] = {
      {"equal weights", {1, 1}, 0.315, 0.37685185185185183, 2},
      {"first locus twice", {2, 0}, 0.28888888888888881, 0.32740740740740737, 2},
      {"weights sum to n", {2, 1}, 0.45944444444444438, 0.54055555555555557, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations run;
    run.set_weights({c.weights[0], c.weights[1]});
    Result result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_gst(run, result), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result.hs, c.hs);
    EXPECT_EQ(result.ht, c.ht);
    EXPECT_EQ(result.number_polymorphic_loci, c.polymorphic);
  }
}

TEST(Gst, NoPolymorphicLocusGivesZeroWithAWarning) {
  struct Case {
    const char *name;
    std::array<Count, 3> weights;
  };
  // Two ways to reach a count of zero: the one locus drawn has diversity 0, or no registered locus
  // was drawn at all. Both are a warning with code 0, not a failure.
  for (const Case c : {Case{"every locus without diversity", {0, 0, 2}},
                       Case{"only monomorphic loci drawn", {0, 0, 0}}}) {
    SCOPED_TRACE(c.name);
    ListedExample run;
    run.set_weights({c.weights[0], c.weights[1], c.weights[2]});
    Result result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_gst(run, result), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warning("\r gst: no polymorphic locus available\n"));
    EXPECT_EQ(result.ht, 0.0);
    EXPECT_EQ(result.hs, 0.0);
    EXPECT_EQ(result.number_polymorphic_loci, 0);
  }
}

TEST(Gst, NoLocusGivesZeroWithAWarning) {
  // With zero loci there is nothing to divide by, so gst reports zeros under a message different
  // from the one for no polymorphic locus.
  Records run(0, 2, 0);
  Result result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_gst(run, result), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("\r gst: no locus available\n"));
  EXPECT_EQ(result.ht, 0.0);
  EXPECT_EQ(result.hs, 0.0);
  EXPECT_EQ(result.number_polymorphic_loci, 0);
}

TEST(Gst, WeightsAboveTheNumberOfLociFail) {
  ListedExample run;
  // The weights sum to 6, above the 5 loci, so more draws were made than there are loci. Ht and Hs
  // come back as zero, while the count keeps the full sum of 6, including the 2 draws of the locus
  // without diversity.
  run.set_weights({2, 2, 2});
  Result result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_gst(run, result), 22);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "GST"));
  EXPECT_EQ(result.ht, 0.0);
  EXPECT_EQ(result.hs, 0.0);
  EXPECT_EQ(result.number_polymorphic_loci, 6);
}

TEST(Gst, NegativeDiversitiesStopAtTheFirstOffendingLocus) {
  struct Case {
    const char *name;
    double diversity, mean_diversity;
    int code;
    const char *message;
  };
  // The second case has both values negative and still yields code 3, which pins that Ht is tested
  // before Hs within a locus.
  const Case cases[] = {
      {"negative Hs on the second locus", 0.3, -0.1, 4, "\r gst: diversity(hs) is out of range\n"},
      {"negative Ht on the second locus", -0.3, -0.1, 3, "\r gst: diversity(ht) is out of range\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ListedExample run;
    run.locus(1).diversity = c.diversity;
    run.locus(1).mean_diversity = c.mean_diversity;
    // A second offending locus: going on past the first would add another warning to the captured
    // text, which must hold exactly one.
    run.locus(2).diversity = -1;  // never looked at
    Result result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_gst(run, result), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning(c.message));
    // The first locus is valid and already passed, yet the outputs keep their starting values: no
    // partial sum is stored when a later locus fails.
    EXPECT_EQ(result.ht, -1.0);
    EXPECT_EQ(result.number_polymorphic_loci, 999);
  }
}

TEST(Gst, MissingRecordCodes) {
  ListedExample run;
  Result result;
  // Both records carry the right size, 3, so the null array is the one thing wrong with them and
  // the code returned can be put down to it.
  Loclist no_locus{3, nullptr, nullptr};
  Tvcdata no_weights{3, nullptr, nullptr};
  // One capture spans all seven calls; the count of 7 passed to file_line_errors below must change
  // with the number of calls.
  testing::internal::CaptureStderr();
  EXPECT_EQ(gst(nullptr, &result.hs, &result.ht, 5, 2, 3, &result.number_polymorphic_loci,
                &run.wgt_loci),
            1);
  EXPECT_EQ(gst(&no_locus, &result.hs, &result.ht, 5, 2, 3, &result.number_polymorphic_loci,
                &run.wgt_loci),
            2);
  EXPECT_EQ(gst(&run.loci, nullptr, &result.ht, 5, 2, 3, &result.number_polymorphic_loci,
                &run.wgt_loci),
            5);
  EXPECT_EQ(gst(&run.loci, &result.hs, nullptr, 5, 2, 3, &result.number_polymorphic_loci,
                &run.wgt_loci),
            6);
  EXPECT_EQ(gst(&run.loci, &result.hs, &result.ht, 5, 2, 3, nullptr, &run.wgt_loci), 10);
  EXPECT_EQ(gst(&run.loci, &result.hs, &result.ht, 5, 2, 3, &result.number_polymorphic_loci,
                nullptr),
            11);
  EXPECT_EQ(gst(&run.loci, &result.hs, &result.ht, 5, 2, 3, &result.number_polymorphic_loci,
                &no_weights),
            12);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "GST", 7));
  EXPECT_EQ(result.ht, -1.0);
}

TEST(Gst, NoPopulationIsAnError) {
  // Two loci but zero populations: unlike zero loci, which is a warning with code 0, this is an
  // error with its own code.
  Records run(2, 0, 2);
  Result result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_gst(run, result), 8);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "GST"));
}

TEST(GstDeath, SizesDisagreeingWithTheCountsEndTheProgram) {
  ListedExample run;
  Result result;
  // EXPECT_EXIT runs the statement in a child process, so the test goes on after the exit. The
  // return 0 is reached only if gst comes back, and the expected exit code is 1. Here the weights
  // also disagree with the count of 2, so the message shows that the loci are compared first.
  EXPECT_EXIT(diag::ending_on_failure([&] {
                gst(&run.loci, &result.hs, &result.ht, 5, 2, 2, &result.number_polymorphic_loci,
                    &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: loci->size == number_registered_loci, file GST, line [0-9]+\n$");
  EXPECT_EXIT(diag::ending_on_failure([&] {
                gst(&run.loci, &result.hs, &result.ht, 5, 3, 3, &result.number_polymorphic_loci,
                    &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: locus->size == number_populations, file GST");
  // The child starts from the parent's state, so the size is changed out here and set back to 3
  // before the record is destroyed.
  run.wgt_loci.size = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                run_gst(run, result);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: wgt_loci->size == number_registered_loci, file GST");
  run.wgt_loci.size = 3;
}

}  // namespace
