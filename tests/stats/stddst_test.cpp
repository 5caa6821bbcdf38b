// The standard genetic distance and its standard error.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "diag.h"
#include "memory.h"
#include "records_fixture.h"
#include "stats.h"

namespace {

using stats_test::error;
using stats_test::Records;
using stats_test::ThreePopulations;
using stats_test::warning;

// These texts are compared with the whole captured stderr, so the number of warnings and their
// order count as much as the wording. Each text ends in its own newline and warning() adds a
// second one.
const std::string differentiation = warning(
    "\r stddst: complete differentiation: set maximum distance(s) as specified in a header file\n");
const std::string no_stderror = warning(
    "\r stddst: complete differentiation: set maximum standard error(s) as specified in a header "
    "file\n");
const std::string no_variance = warning("\r stddst: no variance is estimated\n");

// The heterozygosities of the same weights, then both matrices.
int heterozygosity_and_distance(Records &run, bool with_standard_errors = true) {
  // htrzgs fills the means and variances that stddst then reads from the same run, so it has to
  // come first and with the same weights. The check is EXPECT because ASSERT needs a function
  // returning void; after a failure here stddst still runs.
  EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, run.number_loci, run.number_populations,
                   run.number_registered_loci, &run.wgt_loci),
            0);
  // The distances go to run.dst and the standard errors to run.dstmtx. A null last argument asks
  // for the distances alone, as for a bootstrap replicate.
  return stddst(&run.htrzgsty, &run.loci, run.number_loci, run.number_populations,
                run.number_registered_loci, &run.wgt_loci, &run.dst,
                with_standard_errors ? &run.dstmtx : nullptr);
}

int distance_only(Records &run) { return heterozygosity_and_distance(run, false); }

struct WeightedCase {
  const char *name;
  Count number_loci;
  // How often each of the two registered loci is drawn. What is left up to number_loci counts as
  // draws of a monomorphic locus: 3 loci with weights {2, 0} leave one.
  std::array<Count, 2> weights;
  // One value for each pair of populations, in the order (1,2), (1,3), (2,3) in which the matrices
  // store them.
  std::array<double, 3> distance, stderror;
};

// Worked out independently in the stated order of evaluation (17 digits).
const WeightedCase weighted_cases[] = {
    {"equal weights, one monomorphic locus",
     3,
     {1, 1},
     {0.10101804821621514, 0.10488529419018476, 0.088258245780337433},
     {0.08370707985078113, 0.15362754183375035, 0.071404840248435408}},
    {"first locus twice: a negative distance is kept",
     3,
     {2, 0},
     {0.12049394255888006, -0.033901551675681423, 0.058618538840792669},
     {0.087543115897524282, 0.025862068965515, 0.039670775471990063}},
    {"weights sum to n",
     3,
     {2, 1},
     {0.22535295624134202, 0.11966853909810783, 0.15780853513242402},
     {0.010688705117672868, 0.20605644527672426, 0.047371685151027389}},
    {"only monomorphic loci drawn", 3, {0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"equal weights, no monomorphic locus",
     2,
     {1, 1},
     {0.21953520354782349, 0.22830929400816444, 0.18042034562137579},
     {0.01899639436989204, 0.34437510283712969, 0.064427649534032252}},
};

// What the values mean: averages over all n loci, a monomorphic locus
// counting 1 in every sum, and the variance of D by the delta method.
void expect_closed_forms(ThreePopulations &run, const WeightedCase &c) {
  // Subtracting in double gives the monomorphic draws: 1 for weights {1, 1} of 3 loci, 0 for {2,
  // 1}, 3 for {0, 0}.
  const double n = c.number_loci, monomorphic = n - c.weights[0] - c.weights[1];
  // The running index follows the two loops through the upper triangle, so 0, 1, 2 are the pairs
  // (1,2), (1,3), (2,3) in run.dst, run.dstmtx and sum_product alike.
  std::size_t pair = 0;
  for (Count k = 0; k < 3; ++k)
    for (Count l = k + 1; l < 3; ++l, ++pair) {
      // All sums start at the monomorphic count because such a locus has Jxy = Jx = Jy = 1, and so
      // has products of 1 as well.
      double jxy = monomorphic, jx = monomorphic, jy = monomorphic;
      double s2 = monomorphic, skl = monomorphic, sk = monomorphic, sl = monomorphic;
      for (Count locus = 0; locus < 2; ++locus) {
        const double w = c.weights[locus],
                     product = pairwise_of(*run.locus(locus).sum_product)[pair];
        const double x = run.locus(locus).population[k].unbiased_estimate_sum_square;
        const double y = run.locus(locus).population[l].unbiased_estimate_sum_square;
        jxy += w * product, jx += w * x, jy += w * y;
        // These four stay plain sums over the loci. Their division by n(n - 1) comes in the
        // variance below, while the three J sums become means first.
        s2 += w * product * product, skl += w * x * y, sk += w * product * x, sl += w * product * y;
      }
      // For the pair (1,2) with equal weights and three loci the sums are 1 + 0.44 + 0.29 = 1.73,
      // 1.790303 and 2.046015. The common factor 1/3 cancels in D, which is -log(1.73 /
      // sqrt(1.790303 * 2.046015)) = 0.10102, the first distance of the table.
      jxy /= n, jx /= n, jy /= n;
      // A tolerance is enough here, since this formula may round differently from stddst; the
      // caller compares the exact bits with the table.
      EXPECT_NEAR(run.dst.data[pair], -std::log(jxy / std::sqrt(jx * jy)), 1e-14);
      // Each variance or covariance of means is (sum of products - n * product of means) / (n(n -
      // 1)). Once divided by the means, the subtracted parts are -n, -n/2, +n and +n, which add up
      // to n/2 and leave the last term 1 / (2(n - 1)). The variances of Jx and Jy are taken from
      // htrzgs, because H = 1 - J has the same variance as J. With only monomorphic loci drawn the
      // terms are (3 + 1.5 - 3 - 3) / 6 = -0.25 and +0.25, so the standard error is 0. The formula
      // needs n above 1.
      const double variance =
          (s2 / (jxy * jxy) + skl / (2 * jx * jy) - sk / (jxy * jx) - sl / (jxy * jy)) /
              (n * (n - 1)) +
          run.htrzgsty.variance->data[k] / (4 * jx * jx) +
          run.htrzgsty.variance->data[l] / (4 * jy * jy) + 1 / (2 * (n - 1));
      EXPECT_NEAR(run.dstmtx.data[pair], std::sqrt(variance), 1e-12);
    }
}

// The comparison is exact, so regrouping a sum or changing the order of operations in stddst can
// fail this test even when the result is mathematically the same. The closed forms then tell
// whether the values still mean the right thing.
TEST(Stddst, HandWorkedDistancesAndStandardErrorsToTheLastBit) {
  for (const WeightedCase &c : weighted_cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations run(c.number_loci);
    run.set_weights({c.weights[0], c.weights[1]});
    testing::internal::CaptureStderr();
    ASSERT_EQ(heterozygosity_and_distance(run), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The two threes are different things: dst.size counts the pairs, 3 * 2 / 2, and size_vector
    // counts the populations. They agree only because there are three populations.
    EXPECT_EQ(run.dst.size, 3);
    EXPECT_EQ(run.dstmtx.size_vector, 3);
    for (std::size_t pair = 0; pair < 3; ++pair) {
      // Equality also accepts a negative zero, which is what -log(1) yields when only monomorphic
      // loci are drawn.
      EXPECT_EQ(run.dst.data[pair], c.distance[pair]);
      EXPECT_EQ(run.dstmtx.data[pair], c.stderror[pair]);
    }
    expect_closed_forms(run, c);
  }
}

TEST(Stddst, ReplicateWithoutStandardErrorsGivesTheSameDistances) {
  ThreePopulations run;
  // These are the weights of weighted_cases[1], whose distances are expected below; moving rows in
  // that table means changing the index here.
  run.set_weights({2, 0});
  // A marker value: it must still be there at the end, which shows that a call without standard
  // errors leaves the matrix alone.
  run.dstmtx.data[0] = 42;
  ASSERT_EQ(distance_only(run), 0);
  for (std::size_t pair = 0; pair < 3; ++pair)
    EXPECT_EQ(run.dst.data[pair], weighted_cases[1].distance[pair]);
  EXPECT_EQ(run.dstmtx.data[0], 42.0);
}

// Populations 1 and 3 share no allele at either locus.
struct OnePairDifferentiated : Records {
  explicit OnePairDifferentiated(Count loci_count) : Records(loci_count, 3, 2) {
    for (Count locus = 0; locus < 2; ++locus) {
      set_estimates(locus, {0.45, 0.5, 0.45});
      // The zero is the pair (1,3). Whether its mean Jxy is 0 then depends on the number of loci:
      // with two it is 0, with a third, monomorphic one it is 1/3.
      set_products(locus, {0.3, 0.0, 0.4});
    }
    set_weights({1, 1});
  }
};

TEST(Stddst, CompleteDifferentiationGivesTheMaximumDistanceOncePerPair) {
  // With two loci Jxy of the pair (1,3) is (0 + 0) / 2 = 0, and -log(0) has no finite value to
  // store.
  OnePairDifferentiated run(2);
  testing::internal::CaptureStderr();
  ASSERT_EQ(heterozygosity_and_distance(run), 0);
  // Each warning appears once for the one pair concerned, the distance before the standard error.
  // Since the capture also covers htrzgs, that stage has to be silent.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), differentiation + no_stderror);
  EXPECT_EQ(run.dst.data[1], MAXDISTANCE);
  EXPECT_EQ(run.dstmtx.data[1], MAXDISTANCE);
  // The other pairs must keep their ordinary values: for (1,2) the distance is -log(0.3 /
  // sqrt(0.45 * 0.5)), about 0.458.
  for (std::size_t pair : {0, 2}) {
    EXPECT_LT(run.dst.data[pair], 10.0);
    EXPECT_LT(run.dstmtx.data[pair], 10.0);
  }
}

TEST(Stddst, OneMonomorphicLocusMakesTheDistanceFinite) {
  OnePairDifferentiated run(3);
  testing::internal::CaptureStderr();
  ASSERT_EQ(heterozygosity_and_distance(run), 0);
  // Jxy is no longer 0, so neither replacement by the maximum may be reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Jxy = 1/3 and Jx = Jy = (1 + 0.45 + 0.45)/3 over the three loci.
  EXPECT_NEAR(run.dst.data[1], std::log(1.9), 1e-14);
  EXPECT_TRUE(std::isfinite(run.dstmtx.data[1]));
}

TEST(Stddst, IdenticalPopulationsAtASingleLocus) {
  // Frequencies (0.5, 0.5) in samples of 10 in both: J = 4/9 < Jxy = 1/2.
  Records run(1, 2, 1);
  // The unbiased estimate (n * sum of squares - 1) / (n - 1) with n = 10 and a sum of 0.5 gives
  // 4/9.
  run.set_estimates(0, {(10 * 0.5 - 1) / 9, (10 * 0.5 - 1) / 9});
  run.set_products(0, {0.5});
  run.set_weights({1});
  testing::internal::CaptureStderr();
  ASSERT_EQ(heterozygosity_and_distance(run), 0);
  // With one locus the divisor n - 1 is 0, so both stages report that they have no variance,
  // htrzgs first.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r htrzgs: no variance is estimated for average heterozygousity\n") +
                no_variance);
  EXPECT_LT(run.dst.data[0], 0.0);
  // D = -log((1/2) / (4/9)) = log(8/9), about -0.118. The negative value is kept and not raised to
  // 0.
  EXPECT_NEAR(run.dst.data[0], std::log(8.0 / 9.0), 1e-15);
  EXPECT_EQ(run.dstmtx.data[0], 0.0);
}

TEST(Stddst, NoLocusAtAllGivesZeroDistancesAndErrors) {
  Records run(0, 3, 0);
  // The nines make sure that the zeros expected below are written by stddst and are not left from
  // the allocation.
  for (std::size_t pair = 0; pair < 3; ++pair) run.dst.data[pair] = run.dstmtx.data[pair] = 9;
  testing::internal::CaptureStderr();
  ASSERT_EQ(stddst(&run.htrzgsty, &run.loci, 0, 3, 0, &run.wgt_loci, &run.dst, &run.dstmtx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r stddst: no locus available\n") +
                warning("\r stddst: no registered locus available\n") + no_variance);
  for (std::size_t pair = 0; pair < 3; ++pair) {
    EXPECT_EQ(run.dst.data[pair], 0.0);
    EXPECT_EQ(run.dstmtx.data[pair], 0.0);
  }
}

// htrzgs is left out on purpose: it would replace the variances set by hand.
TEST(Stddst, NegativeVariancesWarnAndANegativeSquareBecomesZero) {
  Records run(2, 2, 2);
  for (Count locus = 0; locus < 2; ++locus) {
    run.set_estimates(locus, {0.5, 0.5});
    run.set_products(locus, {0.4});
  }
  run.set_weights({1, 1});
  run.set_means({0.5, 0.5});
  // With J = 0.5, Jxy = 0.4 and n = 2 the locus terms give -0.5 + 0.5 = 0, and each variance adds
  // -10 / (4 * 0.25) = -10. The square of the standard error is thus -20, far from any rounding.
  run.set_variances({-10, -10});
  testing::internal::CaptureStderr();
  ASSERT_EQ(stddst(&run.htrzgsty, &run.loci, 2, 2, 2, &run.wgt_loci, &run.dst, &run.dstmtx), 0);
  const std::string out_range =
      warning("\r stddst: a variance of an average heterozygousity is out of range\n");
  // The range warning comes once per population, the negative variance once for the single pair.
  // All are warnings, so the code stays 0.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            out_range + out_range + warning("\r stddst: negative variance\n"));
  EXPECT_EQ(run.dstmtx.data[0], 0.0);
}

TEST(Stddst, WeightsAboveTheNumberOfLociFailAndLeaveTheMatrices) {
  ThreePopulations run;
  // These weights sum to 3, the number of loci, so htrzgs accepts them. The sum of 4 set
  // afterwards is then for stddst alone to refuse.
  run.set_weights({2, 1});
  ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
  run.set_weights({2, 2});
  for (std::size_t pair = 0; pair < 3; ++pair) run.dst.data[pair] = run.dstmtx.data[pair] = 9;
  testing::internal::CaptureStderr();
  EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx), 31);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "STDDST"));
  // The nines survive because the weights are refused before a result is stored.
  EXPECT_EQ(run.dst.data[2], 9.0);
  EXPECT_EQ(run.dstmtx.data[2], 9.0);
}

TEST(Stddst, TrialAllocationFailureIsReportedWithItsCode) {
  ThreePopulations run;
  ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
  run.dst.data[0] = 9;
  testing::internal::CaptureStderr();
  // Zero makes the very next allocation fail. It is set after htrzgs so that the count applies to
  // stddst's own allocations.
  mem::fail_countdown = 0;
  EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx), 32);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n Run-Time Error: Memory overflow\n");
  EXPECT_EQ(run.dst.data[0], 9.0);
}

TEST(StddstDeath, FailedWorkArrayEndsTheProgram) {
  ThreePopulations run;
  ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
  EXPECT_EXIT(diag::ending_on_failure([&] {
                // The death test runs this block in a child process, so the countdown set here
                // does not reach later tests.
                mem::fail_countdown = 1;  // the trial block passes, the work arrays fail
                stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^\n Run-Time Error: File\\(STDDST\\) Line\\([0-9]+\\)\n$");
}

TEST(Stddst, AverageHeterozygosityOutOfRange) {
  // The upper bound 1 is itself out of range. NaN is listed because every ordered comparison with
  // it is false, so a test for being below 0 or at least 1 would let it pass.
  for (double mean : {1.0, -0.01, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(mean);
    ThreePopulations run;
    // The bad mean stands between two good ones, so the check has to look beyond the first
    // population.
    run.set_means({0.2, mean, 0.3});
    testing::internal::CaptureStderr();
    EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              error("\r stddst: an average heterozygosity is out of range\n"));
  }
}

// Every array a spoiled case may take away, put back before the release.
struct Arrays {
  Rvcdata *mean, *variance;
  size_r *mean_data, *variance_data, *product_data, *distance_data, *stderror_data;
  Locdata *locus;
  Utmtx *product;
  Popdata *population;
  Count *weights;
  // Must be built before the run is spoiled, as it follows the pointers that a case may set to
  // null.
  explicit Arrays(ThreePopulations &run)
      : mean(run.htrzgsty.mean),
        variance(run.htrzgsty.variance),
        mean_data(mean->data),
        variance_data(variance->data),
        product_data(run.locus(1).sum_product->data),
        distance_data(run.dst.data),
        stderror_data(run.dstmtx.data),
        locus(run.loci.locus),
        product(run.locus(1).sum_product),
        population(run.locus(1).population),
        weights(run.wgt_loci.data) {}
  // Puts back pointers only. A changed number, such as the negative J, may stay because each case
  // has its own run.
  void restore(ThreePopulations &run) const {
    run.htrzgsty.mean = mean, run.htrzgsty.variance = variance;
    mean->data = mean_data, variance->data = variance_data;
    // This has to come before the calls of run.locus(1), which index through this pointer.
    run.loci.locus = locus;
    run.locus(1).sum_product = product, product->data = product_data;
    run.locus(1).population = population;
    run.wgt_loci.data = weights, run.dst.data = distance_data, run.dstmtx.data = stderror_data;
  }
};

TEST(Stddst, MissingRecordCodes) {
  struct Case {
    const char *name;
    int code;
    // Breaks one thing in a run that is otherwise complete, so the code can be put down to that
    // one thing.
    void (*spoil)(ThreePopulations &);
  };
  // The damage to locus records is done at the second locus, which a check of the first one alone
  // would miss.
  const Case cases[] = {
      {"mean vector", 2, [](ThreePopulations &r) { r.htrzgsty.mean = nullptr; }},
      {"mean data", 3, [](ThreePopulations &r) { r.htrzgsty.mean->data = nullptr; }},
      {"variance vector", 5, [](ThreePopulations &r) { r.htrzgsty.variance = nullptr; }},
      {"variance data", 5, [](ThreePopulations &r) { r.htrzgsty.variance->data = nullptr; }},
      {"locus array", 7, [](ThreePopulations &r) { r.loci.locus = nullptr; }},
      {"sum_product of the second locus", 8,
       [](ThreePopulations &r) { r.locus(1).sum_product = nullptr; }},
      {"its data", 9, [](ThreePopulations &r) { r.locus(1).sum_product->data = nullptr; }},
      {"population sums", 10, [](ThreePopulations &r) { r.locus(1).population = nullptr; }},
      {"negative J", 11,
       [](ThreePopulations &r) { r.locus(1).population[2].unbiased_estimate_sum_square = -0.5; }},
      {"weight data", 16, [](ThreePopulations &r) { r.wgt_loci.data = nullptr; }},
      {"distance data", 19, [](ThreePopulations &r) { r.dst.data = nullptr; }},
      {"standard-error data", 20, [](ThreePopulations &r) { r.dstmtx.data = nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations run;
    // Computed before the damage, so that the heterozygosities are in range and their own code 4
    // does not hide the expected one.
    ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
    const Arrays arrays(run);
    c.spoil(run);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx),
              c.code);
    EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "STDDST"));
    arrays.restore(run);
  }
  ThreePopulations run;
  ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
  testing::internal::CaptureStderr();
  // Null arguments leave the run itself whole, so nothing has to be restored. The four calls share
  // one capture, hence the four errors expected at the end.
  EXPECT_EQ(stddst(nullptr, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx), 1);
  EXPECT_EQ(stddst(&run.htrzgsty, nullptr, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx), 6);
  EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, nullptr, &run.dst, &run.dstmtx), 15);
  EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, nullptr, &run.dstmtx), 18);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "STDDST", 4));
}

TEST(Stddst, OnePopulationHasNoDistance) {
  Records run(2, 1, 2);
  run.set_estimates(0, {0.5});
  run.set_estimates(1, {0.5});
  run.set_weights({1, 1});
  testing::internal::CaptureStderr();
  // One population makes 1 * 0 / 2 = 0 pairs. The helper also expects htrzgs to succeed, so the
  // code 13 comes from stddst.
  EXPECT_EQ(heterozygosity_and_distance(run), 13);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "STDDST"));
}

TEST(StddstDeath, SizesDisagreeingWithTheCountsEndTheProgram) {
  ThreePopulations run;
  ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
  // Captures the run by reference, so each death test sees the size changed just before it.
  auto call = [&run] {
    stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx);
  };
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        // htrzgs recorded three loci, and the call claims two.
        stddst(&run.htrzgsty, &run.loci, 2, 3, 2, &run.wgt_loci, &run.dst, &run.dstmtx);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "^Assertion failed: htrzgsty->number_loci == number_loci, file STDDST, line [0-9]+\n$");
  // One size is wrong at a time and is put right before the next is changed; otherwise an earlier
  // assertion would end the program with another text. The patterns quote the asserted
  // expressions, so rewording an assertion changes the expected message.
  run.locus(1).sum_product->size = 2;
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        call();
        return 0;
      }),
      testing::ExitedWithCode(1),
      "^Assertion failed: \\(locus->sum_product->size\\) == number_comparisons, file STDDST");
  run.locus(1).sum_product->size = 3;
  run.locus(0).sum_product->size_vector = 4;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                call();
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: \\(locus->sum_product->size_vector\\) == number_populations, "
              "file STDDST");
  run.locus(0).sum_product->size_vector = 3;
  run.dst.size = 1;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                call();
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: stddst->size == number_comparisons, file STDDST");
  run.dst.size = 3;
  run.dstmtx.size_vector = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                call();
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: stddstse->size_vector == number_populations, file STDDST");
  run.dstmtx.size_vector = 3;
}

}  // namespace
