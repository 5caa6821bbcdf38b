// Average heterozygosity over all loci and the variance of that average.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "diag.h"
#include "records_fixture.h"
#include "stats.h"

namespace {

using stats_test::Records;
using stats_test::ThreePopulations;
using stats_test::warning;

// One row of the table: the weights of the two registered loci and the results expected for each
// of three populations. A monomorphic locus has h = 0 but counts in number_loci. With weights {2,
// 0} and 3 loci, the first population has h = 1 - 0.46667 = 0.53333, so its mean is 2 * 0.53333 /
// 3 = 0.35556.
struct WeightedCase {
  const char *name;
  Count number_loci;
  std::array<Count, 2> weights;
  std::array<double, 3> mean, variance;
};

// Expected values worked out independently in the stated order of
// evaluation, written with 17 digits.
const WeightedCase weighted_cases[] = {
    {"equal weights, one monomorphic locus",
     3,
     {1, 1},
     {0.40323232323232316, 0.31799498746867161, 0.3166666666666666},
     {0.042353882256912535, 0.031827578972493921, 0.026203703703703691}},
    {"first locus drawn twice, one draw monomorphic",
     3,
     {2, 0},
     {0.35555555555555557, 0.22456140350877182, 0.35555555555555557},
     {0.031604938271604967, 0.012606955986457372, 0.031604938271604967}},
    {"every draw on a registered locus (weights sum to n)",
     3,
     {2, 1},
     {0.58101010101010087, 0.43027568922305753, 0.4944444444444443},
     {0.0022730741761044873, 0.0087298346115916772, 0.0015123456790122614}},
    {"only monomorphic loci drawn", 3, {0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"equal weights, no monomorphic locus",
     2,
     {1, 1},
     {0.60484848484848475, 0.47699248120300741, 0.47499999999999992},
     {0.0051144168962350411, 0.019642127876081217, 0.0034027777777777546}},
};

// The meaning of the two values, summed the plain way over all n loci.
void expect_closed_forms(Records &run, const WeightedCase &c) {
  // A double, so that the divisions below are not done in integers. It must be at least 2, since n
  // * (n - 1) is the divisor of the variance; the smallest in the table is 2.
  const double n = c.number_loci;
  // The bounds are those of ThreePopulations, three populations and two registered loci; a record
  // of another shape would need other bounds.
  for (Count population = 0; population < 3; ++population) {
    double sum = 0, sum_squares = 0;
    for (Count locus = 0; locus < 2; ++locus) {
      const double h = 1 - run.locus(locus).population[population].unbiased_estimate_sum_square;
      sum += c.weights[locus] * h;
      // The weight multiplies h * h once and is not squared itself, since a locus drawn w times
      // stands for w equal loci. For h = 0.53333 drawn twice among 3 loci, the squares sum to
      // 0.56889 and the variance is (0.56889 - 1.06667 * 1.06667 / 3) / 6 = 0.0316.
      sum_squares += c.weights[locus] * h * h;
    }
    // This sum is formed in another order than the tested one, so the last bits may differ and a
    // small tolerance is used instead of equality.
    EXPECT_NEAR(run.htrzgsty.mean->data[population], sum / n, 1e-15);
    EXPECT_NEAR(run.htrzgsty.variance->data[population],
                (sum_squares - sum * sum / n) / (n * (n - 1)), 1e-15);
  }
}

TEST(Htrzgs, HandWorkedValuesToTheLastBit) {
  for (const WeightedCase &c : weighted_cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations run(c.number_loci);
    run.set_weights({c.weights[0], c.weights[1]});
    testing::internal::CaptureStderr();
    // ASSERT rather than EXPECT: after a failure code the vectors would hold no results worth
    // comparing.
    ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, c.number_loci, 3, 2, &run.wgt_loci), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(run.htrzgsty.number_loci, c.number_loci);
    for (Count population = 0; population < 3; ++population) {
      EXPECT_EQ(run.htrzgsty.mean->data[population], c.mean[population]);
      EXPECT_EQ(run.htrzgsty.variance->data[population], c.variance[population]);
    }
    // Reads the mean and variance that htrzgs has just stored in run, so it has to come after the
    // call. The exact comparison pins the rounding, this one the meaning of the numbers.
    expect_closed_forms(run, c);
  }
}

TEST(Htrzgs, LocusDrawnThreeTimesCountsAsThreeIdenticalLoci) {
  // Four loci with three draws of the first leave one monomorphic draw, so for the first
  // population both records should give a mean of 3 * 0.53333 / 4 = 0.4.
  ThreePopulations drawn(4);
  drawn.set_weights({3, 0});
  ASSERT_EQ(htrzgs(&drawn.htrzgsty, &drawn.loci, 4, 3, 2, &drawn.wgt_loci), 0);
  // The same draws as three separate registered loci of weight 1, each with the estimates of the
  // first locus of ThreePopulations.
  Records copies(4, 3, 3);
  for (Count locus = 0; locus < 3; ++locus)
    copies.set_estimates(locus, {0.46666666666666667, 0.66315789473684228, 0.46666666666666667});
  copies.set_weights({1, 1, 1});
  ASSERT_EQ(htrzgs(&copies.htrzgsty, &copies.loci, 4, 3, 3, &copies.wgt_loci), 0);
  for (Count population = 0; population < 3; ++population) {
    EXPECT_DOUBLE_EQ(drawn.htrzgsty.mean->data[population], copies.htrzgsty.mean->data[population]);
    // The variance is a difference of sums: equal up to its cancellation.
    EXPECT_NEAR(drawn.htrzgsty.variance->data[population],
                copies.htrzgsty.variance->data[population], 1e-15);
  }
}

TEST(Htrzgs, SingleLocusHasNoVariance) {
  Records single(1, 3, 1);
  single.set_estimates(0, {0.46666666666666667, 0.66315789473684228, 0.25});
  single.set_weights({1});
  // Fills the variances with a nonzero mark, so the zeros expected below must have been written by
  // htrzgs. With n = 1 the divisor n * (n - 1) would be zero, hence a warning and zeros in place
  // of a computed variance.
  single.set_variances({7, 7, 7});
  testing::internal::CaptureStderr();
  ASSERT_EQ(htrzgs(&single.htrzgsty, &single.loci, 1, 3, 1, &single.wgt_loci), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r htrzgs: no variance is estimated for average heterozygousity\n"));
  // The mean over one locus is that locus's h, formed as W - J.
  EXPECT_EQ(single.htrzgsty.mean->data[0], 1.0 - 0.46666666666666667);
  EXPECT_EQ(single.htrzgsty.mean->data[1], 1.0 - 0.66315789473684228);
  EXPECT_EQ(single.htrzgsty.mean->data[2], 0.75);
  for (Count population = 0; population < 3; ++population)
    EXPECT_EQ(single.htrzgsty.variance->data[population], 0.0);
}

TEST(Htrzgs, NoLocusLeavesTheVectorsAsTheyWere) {
  Records run(0, 2, 0);
  // Marks both vectors, because with no locus htrzgs returns 0 after its warning without storing
  // anything. This differs from gst, which sets its results to zero in the same situation.
  run.set_means({0.25, 0.5});
  run.set_variances({0.125, 0.0625});
  testing::internal::CaptureStderr();
  EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, 0, 2, 0, &run.wgt_loci), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("\r htrzgs: no locus available\n"));
  EXPECT_EQ(run.htrzgsty.number_loci, 0);
  EXPECT_EQ(run.htrzgsty.mean->data[1], 0.5);
  EXPECT_EQ(run.htrzgsty.variance->data[1], 0.0625);
}

TEST(Htrzgs, OnlyMonomorphicLociGiveZeroWithAWarning) {
  // Four loci and none registered, so each has h = 0 and mean and variance are zero. Unlike the
  // case without loci, the results are defined, and the message differs too.
  Records run(4, 2, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, 4, 2, 0, &run.wgt_loci), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r htrzgs: no registered locus available\n"));
  EXPECT_EQ(run.htrzgsty.mean->data[0], 0.0);
  EXPECT_EQ(run.htrzgsty.variance->data[1], 0.0);
}

TEST(Htrzgs, WeightsAboveTheNumberOfLociFailAndLeaveTheRecord) {
  ThreePopulations run(3);
  // The weights sum to 4 for 3 loci. The failure must leave the earlier means and variances in
  // place, which the marks set below make visible.
  run.set_weights({2, 2});
  run.set_means({0.25, 0.5, 0.75});
  run.set_variances({1, 2, 3});
  testing::internal::CaptureStderr();
  EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 21);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "HTRZGS"));
  EXPECT_EQ(run.htrzgsty.mean->data[2], 0.75);
  EXPECT_EQ(run.htrzgsty.variance->data[2], 3.0);
}

TEST(Htrzgs, EstimatesOutOfRangeWarnOncePerValueAndCount) {
  Records run(2, 3, 2);
  // The range is closed: 0.0 and 1.0 pass. Over both loci three values fall outside, -0.01 and
  // 1.01 twice, hence three copies of the message below.
  run.set_estimates(0, {-0.01, 0.0, 1.0});
  run.set_estimates(1, {1.01, 0.5, 1.01});
  run.set_weights({0, 1});  // the test covers loci of weight 0 too
  testing::internal::CaptureStderr();
  EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, 2, 3, 2, &run.wgt_loci), 0);
  const std::string once =
      warning("\r htrzgs: unbiased estimate of sum of squares is out of range\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), once + once + once);
  // An estimate out of range is reported but still used: 1.01 gives a negative h of -0.01 and a
  // mean of -0.005 over the 2 loci. The first locus has weight 0 and adds nothing, though its
  // estimate was reported.
  EXPECT_EQ(run.htrzgsty.mean->data[0], (1.0 - 1.01) / 2.0);
}

TEST(Htrzgs, MissingRecordCodes) {
  struct Case {
    const char *name;
    int code;
    // Breaks one pointer in an otherwise complete record. The lambdas capture nothing, which is
    // what lets them convert to this plain function pointer.
    void (*spoil)(ThreePopulations &);
  };
  const Case cases[] = {
      {"mean vector", 2, [](ThreePopulations &run) { run.htrzgsty.mean = nullptr; }},
      {"mean data", 3, [](ThreePopulations &run) { run.htrzgsty.mean->data = nullptr; }},
      {"variance vector", 4, [](ThreePopulations &run) { run.htrzgsty.variance = nullptr; }},
      {"variance data", 5, [](ThreePopulations &run) { run.htrzgsty.variance->data = nullptr; }},
      {"locus array", 7, [](ThreePopulations &run) { run.loci.locus = nullptr; }},
      {"population sums of the second locus", 8,
       [](ThreePopulations &run) { run.locus(1).population = nullptr; }},
      {"weight data", 13, [](ThreePopulations &run) { run.wgt_loci.data = nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations run;
    // These pointers have to be saved before spoil runs, since it overwrites the record's own copy
    // and the arrays could not be put back afterwards.
    Rvcdata *mean = run.htrzgsty.mean, *variance = run.htrzgsty.variance;
    size_r *mean_data = mean->data, *variance_data = variance->data;
    Locdata *locus = run.loci.locus;
    Popdata *population = run.locus(1).population;
    Count *weights = run.wgt_loci.data;
    c.spoil(run);
    testing::internal::CaptureStderr();
    EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), c.code);
    EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "HTRZGS"));
    // Put the arrays back for the release.
    run.htrzgsty.mean = mean, run.htrzgsty.variance = variance;
    mean->data = mean_data, variance->data = variance_data;
    // The comma operator works from left to right, so the locus array is back in place before
    // locus(1) is asked for.
    run.loci.locus = locus, run.locus(1).population = population, run.wgt_loci.data = weights;
  }
  // Null arguments cannot be made by spoiling a record, so these three calls use an intact one and
  // share a single capture, whose count is the 3 below.
  ThreePopulations run;
  testing::internal::CaptureStderr();
  EXPECT_EQ(htrzgs(nullptr, &run.loci, 3, 3, 2, &run.wgt_loci), 1);
  EXPECT_EQ(htrzgs(&run.htrzgsty, nullptr, 3, 3, 2, &run.wgt_loci), 6);
  EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, nullptr), 12);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "HTRZGS", 3));
}

TEST(HtrzgsDeath, SizesDisagreeingWithTheCountsEndTheProgram) {
  ThreePopulations run;
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        // The record was built for 3 loci and the call says 4. The other sizes agree, so this
        // check is the one that ends the child process.
        htrzgs(&run.htrzgsty, &run.loci, 4, 3, 2, &run.wgt_loci);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "^Assertion failed: htrzgsty->number_loci == number_loci, file HTRZGS, line [0-9]+\n$");
  EXPECT_EXIT(diag::ending_on_failure([&] {
                htrzgs(&run.htrzgsty, &run.loci, 3, 2, 2, &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: \\(htrzgsty->mean->size\\) == number_populations, file HTRZGS");
  // The mean keeps its size of 3, so the check on it passes and the one on the variance is
  // reached. The parentheses in the pattern are escaped because they belong to the message and
  // would otherwise form a group.
  run.htrzgsty.variance->size = 2;
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "^Assertion failed: \\(htrzgsty->variance->size\\) == number_populations, file HTRZGS");
  // Each size is put back before the next is changed, so that one size at a time disagrees and the
  // message names the intended check.
  run.htrzgsty.variance->size = 3;
  // Spoils the second locus, not the first, so the check has to be made for later loci as well.
  run.locus(1).size = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: locus->size == number_populations, file HTRZGS");
  run.locus(1).size = 3;
  run.wgt_loci.size = 1;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: wgt_loci->size == number_registered_loci, file HTRZGS");
  run.wgt_loci.size = 2;
  // Now the number of loci in the list is 1 against 2 registered, while the weights are back at 2
  // and agree with the count.
  run.loci.size = 1;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: loci->size == number_registered_loci, file HTRZGS");
  // Restores the last changed size, so the fixture is destroyed with the sizes it was built with.
  run.loci.size = 2;
}

}  // namespace
