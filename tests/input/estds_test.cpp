// The distance sums of the loading pass: formed from each locus's
// frequencies where a run attached them, in estss and in the loading pass
// alike, and nothing where it did not.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input.h"
#include "memory.h"
#include "../../src/input/pairwise.h"
#include "store.h"
#include "support.h"

namespace {

constexpr unsigned every_sum = DSTSUMS_ALLELES | DSTSUMS_SQUARE_DIFFERENCE |
                               DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE | DSTSUMS_ABSOLUTE_DIFFERENCE |
                               DSTSUMS_HETEROZYGOSITY | DSTSUMS_SAMPLE_SIZE_TERM;

// prepds must have succeeded for the locus first: until then the untyped pointer is null and there
// is nothing to dereference.
const Dstsums &sums_of(const Locdata &locus) {
  return *static_cast<const Dstsums *>(locus.vptr_locdatainf);
}

// Three populations give the pairs (1,2), (1,3) and (2,3), as many as there are populations, so an
// array has three places whether it is held by pair or by population. From the rows used below,
// square[0] is 0.4 * 0.4 + 0.3 * 0.3 + 0.1 * 0.1 = 0.26 and heterozygosity[0] is 12 / 11 * (1 -
// 0.38) = 0.676.
struct Expected {
  Count alleles;
  double square[3], root_half[3], absolute[3];
  double size[3], heterozygosity[3], sample_size_term[3];
};

// The second locus of the three-population example of the distance tests,
// worked out in tests/stats/distances_expected.py.
constexpr Expected second_locus{3,
                                {0.26, 0.555, 0.33499999999999996},
                                {0.36055512754639896, 0.5267826876426369, 0.4092676385936225},
                                {0.7999999999999999, 1.1, 0.8999999999999999},
                                {12, 8, 10},
                                {0.6763636363636363, 0.6171428571428572, 0.4166666666666667},
                                {0.033685064935064936, 0.025048611111111112, 0.02907589285714286}};

// EXPECT_EQ on doubles allows no tolerance: 0.33499999999999996 is wanted, not 0.335, so another
// order of additions can fail here although the mathematics is the same. The locus must have all
// the sums attached.
void expect_sums(const Locdata &locus, const Expected &expected) {
  const Dstsums &sums = sums_of(locus);
  EXPECT_EQ(sums.number_alleles, expected.alleles);
  // One index walks both pairs and populations, which works only because 3 * 2 / 2 is 3; four
  // populations would have six pairs.
  for (std::size_t pair = 0; pair < 3; ++pair) {
    EXPECT_EQ(pairwise_of(sums.sum_square_difference, sums)[pair], expected.square[pair])
        << "pair " << pair;
    EXPECT_EQ(pairwise_of(sums.root_half_sum_square_difference, sums)[pair],
              expected.root_half[pair])
        << pair;
    EXPECT_EQ(pairwise_of(sums.sum_absolute_difference, sums)[pair], expected.absolute[pair])
        << "pair " << pair;
    EXPECT_EQ(pairwise_of(sums.sample_size_term, sums)[pair], expected.sample_size_term[pair])
        << pair;
    EXPECT_EQ(sums.sample_size[pair], expected.size[pair]) << "population " << pair;
    EXPECT_EQ(sums.heterozygosity[pair], expected.heterozygosity[pair]) << "population " << pair;
  }
}

TEST(Estds, EstssFormsTheAttachedSumsToTheLastBit) {
  RunRecords run;
  ASSERT_EQ(run.allocate(1, 3, 1, 0), 0);
  ASSERT_EQ(prepds(&run.loci, 3, 1, every_sum), 0);
  // One row per population: three frequencies, then the sample size, which comes back in
  // sample_size.
  const size_r gf[] = {0.5, 0.3, 0.2, 12, 0.1, 0.6, 0.3, 8, 0.0, 0.25, 0.75, 10};
  ASSERT_EQ(estss(&run.loci.locus[0], gf, 3, 3), 0);
  expect_sums(run.loci.locus[0], second_locus);
  finds(&run.loci);
}

TEST(Estds, OnlyTheSumsAskedForExistAndALocusWithoutThemIsLeftAlone) {
  RunRecords run;
  ASSERT_EQ(run.allocate(1, 3, 1, 0), 0);
  const size_r gf[] = {0.5, 0.3, 0.2, 12, 0.1, 0.6, 0.3, 8, 0.0, 0.25, 0.75, 10};
  ASSERT_EQ(estss(&run.loci.locus[0], gf, 3, 3), 0);
  EXPECT_EQ(run.loci.locus[0].vptr_locdatainf, nullptr);
  // With only the allele count requested the record exists but its arrays stay null, so code that
  // reads a sum must have asked for it.
  ASSERT_EQ(prepds(&run.loci, 3, 1, DSTSUMS_ALLELES), 0);
  ASSERT_EQ(estss(&run.loci.locus[0], gf, 3, 3), 0);
  const Dstsums &sums = sums_of(run.loci.locus[0]);
  EXPECT_EQ(sums.number_alleles, 3);
  EXPECT_EQ(sums.sum_square_difference, nullptr);
  EXPECT_EQ(sums.root_half_sum_square_difference, nullptr);
  EXPECT_EQ(sums.sum_absolute_difference, nullptr);
  EXPECT_EQ(sums.sample_size_term, nullptr);
  EXPECT_EQ(sums.heterozygosity, nullptr);
  finds(&run.loci);
  // The sample-size term brings the populations' values it is formed from.
  ASSERT_EQ(prepds(&run.loci, 3, 1, DSTSUMS_SAMPLE_SIZE_TERM), 0);
  ASSERT_EQ(estss(&run.loci.locus[0], gf, 3, 3), 0);
  EXPECT_EQ(sums_of(run.loci.locus[0]).sum_square_difference, nullptr);
  EXPECT_EQ(sums_of(run.loci.locus[0]).heterozygosity[2], second_locus.heterozygosity[2]);
  // Pair 1 is populations 1 and 3: the mean of their heterozygosities, (0.6764 + 0.4167) / 2,
  // times (1/12 + 1/10) / 4 gives 0.02505. That is why the heterozygosities exist here although
  // their flag was not given.
  EXPECT_EQ(pairwise_of(sums_of(run.loci.locus[0]).sample_size_term, sums_of(run.loci.locus[0]))[1],
            second_locus.sample_size_term[1]);
  finds(&run.loci);
}

// The loading pass takes estss apart (its pairwise sums may go to helper
// threads); the distance sums of every locus are there when it returns.
TEST(Estds, LoadingPassFormsThemForEveryLocus) {
  // The names take six bytes, each letter with its terminator: the 6 given to allocate and prepgn.
  std::string text = "#P = (A,B,C)\n";
  const int loci = 5;
  for (int locus = 0; locus < loci; ++locus)
    text += "@L L" + std::to_string(locus) +
            "\n#A = 3\n0.5 0.3 0.2 12\n0.1 0.6 0.3 8\n0 0.25 0.75 10\n";
  DataFile file(text);
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, 3, loci, 6), 0);
  // The sums must be attached before prepgn runs, since the pass fills only what it finds
  // attached.
  ASSERT_EQ(prepds(&run.loci, 3, loci, every_sum), 0);
  {
    Messages messages;
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepgn(file.path(), &run.loci, &run.poplist, 3, 3, loci, 6), 0);
    testing::internal::GetCapturedStdout();
  }
  for (int locus = 0; locus < loci; ++locus) {
    SCOPED_TRACE(locus);
    expect_sums(run.loci.locus[locus], second_locus);
  }
  finds(&run.loci);
}

// Loci handed to the helper threads, summed where they are read, or by
// rows when no block for columns can be had: every distance sum the bits
// of estds from the rows.
TEST(Estds, HelpersAndTheReadingThreadFormTheSameSums) {
  constexpr Count populations = 37, loci = 12, alleles = 9;
  constexpr std::size_t pairs = number_of_pairs(populations);
  std::mt19937_64 random(20261223);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<size_r>> frequencies(loci);
  for (auto &gf : frequencies) {
    gf.resize(std::size_t{alleles + 1} * populations);
    // About a fifth of the values are scaled down by 1e-7, so the terms differ widely in size and
    // rounding depends on the order of addition. The rows need not sum to 1 and the sample sizes
    // lie below 1, which estss would refuse; estds and Summing are therefore called directly.
    for (size_r &x : gf) x = unit(random) * (unit(random) < 0.2 ? 1e-7 : 1.0);
  }
  RunRecords expected;
  ASSERT_EQ(expected.allocate(loci, populations, loci, 0), 0);
  ASSERT_EQ(prepds(&expected.loci, populations, loci, every_sum), 0);
  for (Count index = 0; index < loci; ++index)
    estds(&expected.loci.locus[index], frequencies[index].data(), populations, alleles);
  for (long countdown : {-1L, 0L}) {  // 0: the reading thread's columns cannot be had
    SCOPED_TRACE(countdown);
    RunRecords run;
    ASSERT_EQ(run.allocate(loci, populations, loci, 0), 0);
    ASSERT_EQ(prepds(&run.loci, populations, loci, every_sum), 0);
    {
      // Set after allocate and prepds and put back before the first sum, so the failure can strike
      // only while summing is constructed.
      mem::fail_countdown = countdown;
      pairwise::Summing summing(populations, alleles, 3, 0);
      mem::fail_countdown = -1;
      // The frequencies must outlive summing, because a helper may still read them after sum
      // returns. The scope ends summing before the results are compared.
      for (Count index = 0; index < loci; ++index)
        summing.sum(&run.loci.locus[index], frequencies[index].data(), alleles);
    }
    for (Count index = 0; index < loci; ++index) {
      const Dstsums &got = sums_of(run.loci.locus[index]);
      const Dstsums &want = sums_of(expected.loci.locus[index]);
      EXPECT_EQ(got.number_alleles, alleles);
      // memcmp compares stored bits, so even 0.0 and -0.0 would differ. A pair array holds 37 * 36
      // / 2 = 666 doubles of 8 bytes, heterozygosity only 37.
      EXPECT_EQ(std::memcmp(got.sum_square_difference, want.sum_square_difference, pairs * 8), 0);
      EXPECT_EQ(std::memcmp(got.root_half_sum_square_difference,
                            want.root_half_sum_square_difference, pairs * 8),
                0);
      EXPECT_EQ(std::memcmp(got.sum_absolute_difference, want.sum_absolute_difference, pairs * 8),
                0);
      EXPECT_EQ(std::memcmp(got.sample_size_term, want.sample_size_term, pairs * 8), 0);
      EXPECT_EQ(std::memcmp(got.heterozygosity, want.heterozygosity, populations * 8), 0);
    }
    finds(&run.loci);
  }
  finds(&expected.loci);
}

TEST(Estds, PrepdsRefusesWhatItCannotAttach) {
  Messages messages;
  EXPECT_EQ(prepds(nullptr, 3, 1, every_sum), 1);
  EXPECT_TRUE(is_file_line_error(messages.text(), "PREPDS"));
  RunRecords run;
  ASSERT_EQ(run.allocate(2, 3, 2, 0), 0);
  // Zero makes the next allocation fail. prepds then returns 4, and the first locus must not be
  // left pointing at a partly built record.
  mem::fail_countdown = 0;
  EXPECT_EQ(prepds(&run.loci, 3, 2, every_sum), 4);
  EXPECT_EQ(run.loci.locus[0].vptr_locdatainf, nullptr);
  EXPECT_EQ(prepds(&run.loci, 3, 2, 0), 0);
  EXPECT_EQ(run.loci.locus[0].vptr_locdatainf, nullptr) << "nothing asked, nothing attached";
}

}  // namespace
