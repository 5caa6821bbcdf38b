// The DA distance.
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

// The counts and the weights come from the record set itself, so a test steers the call by editing
// fields of run. The distances land in run.dst, and the return value is the code, which is 0 even
// when only warnings were written.
unsigned run_dadst(Records &run) {
  return dadst(&run.loci, run.number_loci, run.number_populations, run.number_registered_loci,
               &run.wgt_loci, &run.dst);
}

// For each pair the distance is the sum of the weights less the weighted root products, divided by
// the number of loci. The first and the last case both weigh the loci 1 and 1 and so share a sum,
// about 0.19508 for the first pair: divided by 3 it gives 0.06503, divided by 2 it gives 0.09754.
TEST(Dadst, HandWorkedValuesToTheLastBit) {
  struct Case {
    const char *name;
    Count number_loci;
    std::array<Count, 2> weights;
    std::array<double, 3> distance;
  };
  // Worked out independently in the stated order of evaluation (17 digits).
  const Case cases[] = {
      {"equal weights, one monomorphic locus",
       3,
       {1, 1},
       {0.065028190932253718, 0.1146347445405171, 0.063225572767829211}},
      {"first locus twice",
       3,
       {2, 0},
       {0.058602942357990941, 0.0033758979965840354, 0.034211134632990824}},
      {"weights sum to n",
       3,
       {2, 1},
       {0.094329662111249199, 0.11632269353880913, 0.080331140084324626}},
      {"only monomorphic loci drawn", 3, {0, 0}, {0, 0, 0}},
      {"equal weights, no monomorphic locus",
       2,
       {1, 1},
       {0.097542286398380584, 0.17195211681077566, 0.094838359151743823}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations run(c.number_loci);
    run.set_weights({c.weights[0], c.weights[1]});
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_dadst(run), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(run.dst.size, 3);
    EXPECT_EQ(run.dst.size_vector, 3);
    for (std::size_t pair = 0; pair < 3; ++pair) {
      EXPECT_EQ(run.dst.data[pair], c.distance[pair]);
      // The mean over all loci of 1 - S, a monomorphic locus adding 0.
      double sum = 0;
      // Two loci are enough here, as a monomorphic one adds 0. This sum takes the weighted 1 - S
      // locus by locus, an order other than that of the stage, so the rounding may differ and the
      // check allows 1e-16.
      for (Count locus = 0; locus < 2; ++locus)
        sum +=
            c.weights[locus] * (1 - pairwise_of(*run.locus(locus).sum_square_root_product)[pair]);
      EXPECT_NEAR(run.dst.data[pair], sum / c.number_loci, 1e-16);
    }
  }
}

// Two of the four loci are registered. The weights sum to 2 but the divisor is 4, so the distance
// is (2 - 0.9 - 0.7) / 4, about 0.1.
TEST(Dadst, MonomorphicLociEnlargeOnlyTheDivisor) {
  Records run(4, 2, 2);
  run.set_root_products(0, {0.9});
  run.set_root_products(1, {0.7});
  run.set_weights({1, 1});
  ASSERT_EQ(run_dadst(run), 0u);
  // The comparison is exact, so the expectation keeps the order of evaluation: start from the sum
  // of the weights, subtract locus by locus, divide last.
  EXPECT_EQ(run.dst.data[0], ((2.0 - 0.9 * 1.0) - 0.7 * 1.0) / 4.0);
}

// A weight multiplies the root product of its locus: (3 - 2.7) / 3 is about 0.1. The second locus
// has a very different root product, 0.1, which would show at once if a locus of weight 0 were
// read into the sum.
TEST(Dadst, LocusDrawnThreeTimesAndLocusNotDrawn) {
  Records run(3, 2, 2);
  run.set_root_products(0, {0.9});
  run.set_root_products(1, {0.1});
  run.set_weights({3, 0});
  ASSERT_EQ(run_dadst(run), 0u);
  EXPECT_EQ(run.dst.data[0], (3.0 - 0.9 * 3.0) / 3.0);
}

TEST(Dadst, SlightlyNegativeDistanceIsKept) {
  // Identical populations whose frequencies add up to a little over 1.
  Records run(1, 2, 1);
  // The distance is 1 - 1.0004, about -0.0004. dadst does not raise it to 0, so code that takes a
  // root of the result has to deal with the sign.
  run.set_root_products(0, {1.0004});
  run.set_weights({1});
  ASSERT_EQ(run_dadst(run), 0u);
  EXPECT_EQ(run.dst.data[0], (1.0 - 1.0004 * 1.0) / 1.0);
  EXPECT_LT(run.dst.data[0], 0.0);
}

TEST(Dadst, WithoutLociEveryDistanceIsZero) {
  struct Case {
    const char *name;
    Count number_loci;
    std::string messages;
  };
  const Case cases[] = {
      {"no locus at all", 0,
       warning("\r dadst: no locus available\n") +
           warning("\r dadst: no polymorphic locus available\n")},
      {"only monomorphic loci", 3, warning("\r dadst: no polymorphic locus available\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Records run(c.number_loci, 3, 0);
    // The matrix starts at 9, so the zeros checked below must have been written by the call.
    for (std::size_t pair = 0; pair < 3; ++pair) run.dst.data[pair] = 9;
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_dadst(run), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    for (std::size_t pair = 0; pair < 3; ++pair) EXPECT_EQ(run.dst.data[pair], 0.0);
  }
}

// The weights sum to 4, more than the number of loci. The code is 21, and the 9 put into the
// matrix beforehand shows that the check comes before the first result is written.
TEST(Dadst, WeightsAboveTheNumberOfLociFailAndLeaveTheMatrix) {
  ThreePopulations run;
  run.set_weights({3, 1});
  run.dst.data[0] = 9;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_dadst(run), 21u);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "DADST"));
  EXPECT_EQ(run.dst.data[0], 9.0);
}

// One record or data pointer is missing per call and the rest is intact, so each code can only
// come from its own check. The eight failing calls must leave eight error lines, which the last
// expectation counts.
TEST(Dadst, MissingRecordCodes) {
  ThreePopulations run;
  Loclist no_locus{2, nullptr, nullptr};
  Tvcdata no_weights{2, nullptr, nullptr};
  Utmtx no_data{3, nullptr, 3, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(dadst(nullptr, 3, 3, 2, &run.wgt_loci, &run.dst), 1u);
  EXPECT_EQ(dadst(&no_locus, 3, 3, 2, &run.wgt_loci, &run.dst), 2u);
  EXPECT_EQ(dadst(&run.loci, 3, 3, 2, nullptr, &run.dst), 8u);
  EXPECT_EQ(dadst(&run.loci, 3, 3, 2, &no_weights, &run.dst), 9u);
  EXPECT_EQ(dadst(&run.loci, 3, 3, 2, &run.wgt_loci, nullptr), 11u);
  EXPECT_EQ(dadst(&run.loci, 3, 3, 2, &run.wgt_loci, &no_data), 12u);
  // The second locus is the one damaged, so the check has to reach beyond the first. The data
  // pointer is put back before the record itself is taken away, otherwise the two causes would
  // overlap.
  Utmtx *roots = run.locus(1).sum_square_root_product;
  size_r *root_data = roots->data;
  roots->data = nullptr;
  EXPECT_EQ(run_dadst(run), 4u);
  roots->data = root_data;
  run.locus(1).sum_square_root_product = nullptr;
  EXPECT_EQ(run_dadst(run), 3u);
  run.locus(1).sum_square_root_product = roots;
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "DADST", 8));
}

// One population forms no pair, which is an error with code 6 and not an empty result.
TEST(Dadst, OnePopulationHasNoDistance) {
  Records run(2, 1, 2);
  run.set_weights({1, 1});
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_dadst(run), 6u);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "DADST"));
}

// The statement of EXPECT_EXIT runs in a child process, so the records of this process survive
// each failure. Every size is spoilt alone and restored before the next, because the first
// assertion that fails ends the child.
TEST(DadstDeath, SizesDisagreeingWithTheCountsEndTheProgram) {
  ThreePopulations run;
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        // The list holds two registered loci while the call claims one.
        dadst(&run.loci, 3, 3, 1, &run.wgt_loci, &run.dst);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "^Assertion failed: loci->size == number_registered_loci, file DADST, line [0-9]+\n$");
  run.locus(0).size = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                run_dadst(run);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: locus->size == number_populations, file DADST");
  run.locus(0).size = 3;
  // A pairwise record carries two sizes, the number of pairs and the number of populations. Both
  // are 3 for three populations, so each is set to 2 in turn to tell the two assertions apart.
  run.locus(1).sum_square_root_product->size = 2;
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        run_dadst(run);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "^Assertion failed: \\(locus->sum_square_root_product->size\\) == number_comparisons, "
      "file DADST");
  run.locus(1).sum_square_root_product->size = 3;
  run.locus(1).sum_square_root_product->size_vector = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                run_dadst(run);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: \\(locus->sum_square_root_product->size_vector\\) == "
              "number_populations, file DADST");
  run.locus(1).sum_square_root_product->size_vector = 3;
  run.wgt_loci.size = 1;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                run_dadst(run);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: wgt_loci->size == number_registered_loci, file DADST");
  run.wgt_loci.size = 2;
  run.dst.size = 2;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                run_dadst(run);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: dadst->size == number_comparisons, file DADST");
  run.dst.size = 3;
}

}  // namespace
