// Locus weights, bootstrap resampling and the random generator behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "diag.h"
#include "records_fixture.h"
#include "stats.h"

namespace {

using stats_test::Records;
using stats_test::warning;

// Copies the weights up to the current size, so later draws into the same vector do not change the
// result, and a vector emptied by stewgt gives an empty list.
std::vector<Count> weights_of(const Records &run) {
  return std::vector<Count>(run.wgt_loci.data, run.wgt_loci.data + run.wgt_loci.size);
}

// The first deviates of the seed -1, as floats (slots 30, 58, 2, 28, 35,
// then 71, 78, 18): worked out independently of this program.
TEST(Ran1, SeedMinusOneGivesTheListedDeviates) {
  std::int16_t idum = -1;
  const float expected[] = {0.5942543745040894f,   0.13778604567050934f, 0.13590413331985474f,
                            0.028645256534218788f, 0.038947943598032f,   0.03658697009086609f,
                            0.44666042923927307f,  0.7978172302246094f};
  for (float deviate : expected) {
    EXPECT_EQ(ran1(&idum), deviate);
    // The negative seed asks for a restart, and ran1 replaces it by 1, so the following calls
    // continue the sequence.
    EXPECT_EQ(idum, 1);
  }
  // The values as listed, to seven decimals.
  idum = -1;
  // The tolerance is half a unit of the seventh decimal, all that the listed values can promise.
  for (double listed : {0.5942544, 0.1377860, 0.1359041, 0.0286453, 0.0389479})
    EXPECT_NEAR(ran1(&idum), listed, 5e-8);
}

TEST(Ran1, NegativeSeedRestartsAndSeedOneContinues) {
  std::int16_t idum = -1;
  std::vector<float> first;
  for (int call = 0; call < 200; ++call) first.push_back(ran1(&idum));
  std::int16_t other = -1;
  for (int call = 0; call < 200; ++call) EXPECT_EQ(ran1(&other), first[call]);
  // A caller whose seed is already 1 continues the shared sequence.
  idum = -1;
  ran1(&idum);
  // The position in the sequence is kept inside the generator and not in the seed: another
  // variable holding 1 gets the second deviate, because one was used just before.
  std::int16_t continuing = 1;
  EXPECT_EQ(ran1(&continuing), first[1]);
  EXPECT_EQ(continuing, 1);
}

TEST(Ran1, DifferentSeedsDifferentSequences) {
  std::int16_t idum = -1;
  const float first = ran1(&idum);
  idum = -2;
  EXPECT_NE(ran1(&idum), first);
}

TEST(Stewgt, EveryRegisteredLocusOnce) {
  Records run(5, 3, 5);
  EXPECT_EQ(stewgt(5, &run.wgt_loci), 0);
  EXPECT_EQ(weights_of(run), (std::vector<Count>{1, 1, 1, 1, 1}));
}

TEST(Stewgt, NoRegisteredLocusWarnsAndEmptiesTheVector) {
  Records run(2, 3, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(stewgt(0, &run.wgt_loci), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r stewgt: no registered locus available\n"));
  // The vector was made for no registered locus, and its size must still be 0 after the warning.
  EXPECT_EQ(run.wgt_loci.size, 0);
}

TEST(Stewgt, MissingVectorCodes) {
  // The size agrees with the count passed below, so the missing data is the only thing wrong.
  Tvcdata no_data{3, nullptr, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(stewgt(3, nullptr), 2);
  EXPECT_EQ(stewgt(3, &no_data), 3);
  // The messages spell the module SETEWGT, unlike the function name, and the helper compares that
  // spelling exactly.
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "SETEWGT", 2));
}

TEST(StewgtDeath, SizeDisagreeingWithTheCountEndsTheProgram) {
  Records run(3, 3, 3);
  EXPECT_EXIT(diag::ending_on_failure([&] {
                stewgt(2, &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: wgt_loci->size == number_registered_loci, file SETEWGT, line "
              "[0-9]+\n$");
}

TEST(Rsmplc, ListedWeightVectorsOfTheSeedMinusOne) {
  Records all_registered(4, 2, 4);
  std::int16_t idum = -1;
  EXPECT_EQ(rsmplc(&idum, 4, 4, &all_registered.wgt_loci), 0);
  // A draw is the whole part of deviate * 4. The first four deviates 0.594, 0.138, 0.136 and 0.029
  // give the loci 2, 0, 0, 0, hence three draws of locus 0 and one of locus 2.
  EXPECT_EQ(weights_of(all_registered), (std::vector<Count>{3, 0, 1, 0}));
  EXPECT_EQ(rsmplc(&idum, 4, 4, &all_registered.wgt_loci), 0);
  // The seed is now 1, so this replicate uses the next four deviates: the loci 0, 0, 1, 3. The
  // weights are {2, 1, 0, 1} and not added to those of the first replicate.
  EXPECT_EQ(weights_of(all_registered), (std::vector<Count>{2, 1, 0, 1}));

  // Indices 3 and 4 stand for the two monomorphic loci.
  Records with_monomorphic(5, 2, 3);
  idum = -1;
  EXPECT_EQ(rsmplc(&idum, 5, 3, &with_monomorphic.wgt_loci), 0);
  // Multiplied by 5, the first five deviates give 2, 0, 0, 0, 0. No draw falls on a monomorphic
  // locus, so the weights sum to 5.
  EXPECT_EQ(weights_of(with_monomorphic), (std::vector<Count>{4, 0, 1}));
}

TEST(Rsmplc, SameSeedSameReplicatesAndSumsWithinTheLoci) {
  struct Case {
    Count number_loci, registered;
  };
  for (const Case c : {Case{5, 5}, Case{5, 3}, Case{40, 37}}) {
    SCOPED_TRACE(testing::Message() << c.registered << " registered of " << c.number_loci);
    Records run(c.number_loci, 2, c.registered);
    std::vector<std::vector<Count>> first;
    std::int16_t idum = -7;
    for (int replicate = 0; replicate < 30; ++replicate) {
      ASSERT_EQ(rsmplc(&idum, c.number_loci, c.registered, &run.wgt_loci), 0);
      first.push_back(weights_of(run));
      unsigned sum = 0;
      for (Count weight : first.back()) sum += weight;
      // Only when every locus is registered does each draw add to a weight. Otherwise draws of
      // monomorphic loci are missing from the sum, which may then be below the number of loci but
      // not above it; stddst refuses a larger sum.
      if (c.registered == c.number_loci) {
        EXPECT_EQ(sum, c.number_loci);
      }
      EXPECT_LE(sum, c.number_loci);
    }
    // The seed is reset once and not for each replicate, so the second pass has to repeat the
    // whole chain of 30.
    idum = -7;
    for (int replicate = 0; replicate < 30; ++replicate) {
      ASSERT_EQ(rsmplc(&idum, c.number_loci, c.registered, &run.wgt_loci), 0);
      EXPECT_EQ(weights_of(run), first[replicate]);
    }
  }
}

// The 2529023rd deviate of the seed -3 is exactly 1 (and the next one
// 0.1273...). With two loci, 1 * 2 = 2 must wrap to locus 0.
TEST(Rsmplc, DeviateOfOneCountsForLocusZero) {
  std::int16_t idum = -3;
  // Makes 2529022 calls, one short of the deviate wanted, so that it becomes the first draw of
  // rsmplc.
  for (long call = 1; call < 2529023; ++call) ran1(&idum);
  Records run(2, 2, 2);
  EXPECT_EQ(rsmplc(&idum, 2, 2, &run.wgt_loci), 0);
  // The first draw wraps from 2 to 0, and the second is the whole part of 0.1273 * 2 = 0.25, also
  // 0. Without the wrap the first would fall outside the two weights.
  EXPECT_EQ(weights_of(run), (std::vector<Count>{2, 0}));
}

TEST(Rsmplc, NoLocusDrawsNothing) {
  Records run(0, 2, 0);
  std::int16_t idum = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rsmplc(&idum, 0, 0, &run.wgt_loci), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r rsmplc: no locus available\n") +
                warning("\r rsmplc: no registered locus available\n"));
  // The generator was not touched: a fresh start gives the same next value.
  const float next = ran1(&idum);
  // The value to compare has to be read before this seed is used, because both seeds drive the
  // same generator and a negative one restarts it.
  std::int16_t fresh = -1;
  EXPECT_EQ(next, ran1(&fresh));
}

TEST(Rsmplc, OnlyMonomorphicLociDrawButWeightNothing) {
  Records run(3, 2, 0);
  std::int16_t idum = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rsmplc(&idum, 3, 0, &run.wgt_loci), 0);
  // There are loci to draw from, so only the lack of registered ones is reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("\r rsmplc: no registered locus available\n"));
  // Three deviates were used, one per draw: the next is the fourth.
  const float next = ran1(&idum);
  std::int16_t fresh = -1;
  // Skips the three deviates that rsmplc must have used, one per locus, although no weight could
  // record them.
  for (int call = 0; call < 3; ++call) ran1(&fresh);
  EXPECT_EQ(next, ran1(&fresh));
}

TEST(Rsmplc, MissingVectorCodes) {
  Tvcdata no_data{3, nullptr, nullptr};
  std::int16_t idum = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rsmplc(&idum, 3, 3, nullptr), 3);
  EXPECT_EQ(rsmplc(&idum, 3, 3, &no_data), 4);
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "RSMPLC", 2));
}

TEST(RsmplcDeath, SizeDisagreeingWithTheCountEndsTheProgram) {
  Records run(3, 3, 3);
  std::int16_t idum = -1;
  EXPECT_EXIT(diag::ending_on_failure([&] {
                // Two registered of three loci is a valid request in itself; only the vector, made
                // for three, disagrees with it.
                rsmplc(&idum, 3, 2, &run.wgt_loci);
                return 0;
              }),
              testing::ExitedWithCode(1),
              "^Assertion failed: wgt_loci->size == number_registered_loci, file RSMPLC, line "
              "[0-9]+\n$");
}

}  // namespace
