/*
 * Checks how the records of a run are sized, laid out, zeroed, released and refused. The layout
 * tests call Sized::allocate, read sizes and addresses through the records and then call release.
 * ArgumentCodes and one death test call prepmm directly, to pass null records or a partition size
 * of their own choosing. Allocation failures are staged through the global mem::fail_countdown,
 * which has to be set just before the call under test because allocations count it down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "diag.h"
#include "memory.h"
#include "store.h"

namespace {

// The records of a run sized by the scan's counts, through their owner.
struct Sized : Records {
  // Hides Records::allocate, so the base call has to be qualified: an unqualified one would find
  // this four-count version, which takes no Sizes. The code comes back unchanged, 0 when the
  // records are ready.
  int allocate(Count nl, Count np, Count nr, Count names) {
    return Records::allocate(Sizes::of(nl, np, nr, names));
  }
};

// Compares bytes, not values, so a double passes only as +0.0; -0.0 has a bit set and would fail.
// A length of 0 gives true.
bool all_zero(const void *block, std::size_t bytes) {
  const auto *p = static_cast<const unsigned char *>(block);
  for (std::size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Indices count from 0 with the lower one first. Four populations give the rows (0,1) (0,2) (0,3),
// then (1,2) (1,3), then (2,3), so (1,3) is the fifth pair, index 4. The last pair of five
// populations is 5 * 4 / 2 - 1 = 9.
TEST(PairIndex, PackedRowByRow) {
  EXPECT_EQ(pair_index(1, 3, 4), 4u);
  EXPECT_EQ(pair_index(2, 3, 4), 5u);
  EXPECT_EQ(pair_index(0, 1, 4), 0u);
  EXPECT_EQ(pair_index(1, 2, 5), 4u);
  EXPECT_EQ(pair_index(3, 4, 5), 9u);
}

// Nine is the smallest count whose population sets need a second byte: 1 + (9 - 1) / 8 = 2. An
// unrooted tree of 9 has 2 * 9 - 3 = 15 branches, and 9 populations form 9 * 8 / 2 = 36 pairs.
TEST(Prepmm, NinePopulationsSizesAndOffsets) {
  Sized run;
  ASSERT_EQ(run.allocate(5, 9, 3, 0), 0);
  EXPECT_EQ(run.brnlist1.size, 15);
  EXPECT_EQ(run.brnlist2.size, 15);
  auto *base = static_cast<unsigned char *>(run.brnlist1.ptr_brns[0].vptr_partition);
  // The sets of one list lie in a single block, two bytes apart in branch order, which is why all
  // 15 * 2 = 30 bytes can be checked from base at once.
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(run.brnlist1.ptr_brns[i].vptr_partition, base + 2 * i);
    EXPECT_EQ(run.brnlist1.ptr_brns[i].bootstrap, 0);
  }
  EXPECT_TRUE(all_zero(base, 30));
  EXPECT_EQ(run.htrzgsty.mean->size, 9);
  EXPECT_EQ(run.htrzgsty.variance->size, 9);
  // The total of 5 loci is kept here, while the per-locus records below follow the 3 registered
  // loci.
  EXPECT_EQ(run.htrzgsty.number_loci, 5);
  EXPECT_EQ(run.loci.size, 3);
  for (int i = 0; i < 3; ++i) {
    const Locdata &locus = run.loci.locus[i];
    EXPECT_EQ(locus.size, 9);
    EXPECT_EQ(locus.sum_product->size, 36);
    EXPECT_EQ(locus.sum_product->size_vector, 9);
    EXPECT_EQ(locus.sum_square_root_product->size, 36);
    EXPECT_NE(locus.sum_product, locus.sum_square_root_product);
    EXPECT_TRUE(all_zero(locus.sum_product->data, 36 * sizeof(double)));
    EXPECT_TRUE(all_zero(locus.population, 9 * sizeof(Popdata)));
  }
  EXPECT_EQ(run.poplist.size, 9);
  EXPECT_NE(run.poplist.name[0], nullptr);
  EXPECT_EQ(run.wgt_loci.size, 3);
  EXPECT_EQ(run.dst.size, 36);
  EXPECT_EQ(run.dst.size_vector, 9);
  EXPECT_EQ(run.dstmtx.size, 36);
  run.release();
}

// 300 loci, a whole run of 256 and a shorter one, and 9 populations, 36
// pairs: two whole groups of 16 and a short one. Every pair of every locus
// of both matrices has a place of its own within the records, and within a
// run the loci follow each other group by group, as the batch sums read them.
TEST(Prepmm, PairwiseSumsLieGroupMajorInRunsOfLoci) {
  constexpr Count loci = 300, populations = 9;
  constexpr std::size_t pairs = 36;
  Sized run;
  ASSERT_EQ(run.allocate(loci, populations, loci, 0), 0);
  // Addresses seen so far. Inserting a repeat reports false, so all 300 * 2 * 36 = 21600 places
  // have to differ.
  std::set<const double *> places;
  for (Count l = 0; l < loci; ++l)
    for (const Utmtx *matrix :
         {run.loci.locus[l].sum_product, run.loci.locus[l].sum_square_root_product})
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        const double *place = &pairwise_of(*matrix)[pair];
        EXPECT_TRUE(places.insert(place).second) << "locus " << l << " pair " << pair;
        EXPECT_EQ(*place, 0.0);
      }
  for (Count l = 1; l < loci; ++l) {
    if (l % pairwise_run == 0) continue;  // the first locus of a run
    const Pairwise<size_r> before = pairwise_of(*run.loci.locus[l - 1].sum_product);
    const Pairwise<size_r> after = pairwise_of(*run.loci.locus[l].sum_product);
    // One pair from each group: 0 in 0-15, 17 in 16-31 and 35 in the short group 32-35. The step
    // to the next locus is pairwise_group in the short group too, so its 4 pairs take as much room
    // per locus as 16.
    for (std::size_t pair : {std::size_t{0}, std::size_t{17}, std::size_t{35}})
      EXPECT_EQ(&after[pair], &before[pair] + pairwise_group) << "locus " << l << " pair " << pair;
  }
  run.release();
}

// The smallest count that still gives a branch and a pair: 2 * 2 - 3 = 1 and 2 * 1 / 2 = 1.
TEST(Prepmm, TwoPopulationsOneBranchOnePair) {
  Sized run;
  ASSERT_EQ(run.allocate(1, 2, 1, 0), 0);
  EXPECT_EQ(run.brnlist1.size, 1);
  EXPECT_EQ(run.dst.size, 1);
  EXPECT_EQ(run.loci.locus[0].sum_product->size, 1);
  run.release();
}

// Here 2 * 1 - 3 is negative, so the branch count has to be held at 0 and must not wrap. There is
// no pair either, yet size_vector stays 1 and the population keeps its name.
TEST(Prepmm, OnePopulationHasEmptyListsAndMatrices) {
  Sized run;
  ASSERT_EQ(run.allocate(2, 1, 2, 0), 0);
  EXPECT_EQ(run.brnlist1.size, 0);
  EXPECT_EQ(run.brnlist1.ptr_brns, nullptr);
  EXPECT_EQ(run.dst.size, 0);
  EXPECT_EQ(run.dst.size_vector, 1);
  EXPECT_EQ(run.poplist.size, 1);
  EXPECT_NE(run.poplist.name[0], nullptr);
  run.release();
}

// After release a nonzero size is no proof that data exists: 4 populations leave 6 pairs and 5
// branches on record beside null pointers.
TEST(Prepmm, FinmmNullsPointersAndKeepsSizes) {
  Sized run;
  ASSERT_EQ(run.allocate(4, 4, 2, 9), 0);
  run.release();
  EXPECT_EQ(run.dst.data, nullptr);
  EXPECT_EQ(run.dstmtx.data, nullptr);
  EXPECT_EQ(run.wgt_loci.data, nullptr);
  EXPECT_EQ(run.poplist.name, nullptr);
  EXPECT_EQ(run.loci.locus, nullptr);
  EXPECT_EQ(run.htrzgsty.mean, nullptr);
  EXPECT_EQ(run.htrzgsty.variance, nullptr);
  EXPECT_EQ(run.brnlist1.ptr_brns, nullptr);
  EXPECT_EQ(run.brnlist2.ptr_brns, nullptr);
  EXPECT_EQ(run.dst.size, 6);
  EXPECT_EQ(run.loci.size, 2);
  EXPECT_EQ(run.poplist.size, 4);
  EXPECT_EQ(run.brnlist1.size, 5);
  EXPECT_EQ(run.wgt_loci.size, 2);
}

// Filling the whole name block shows its size: the sanitizer build catches a
// block that is too small.
TEST(Prepmm, NameBlockSizes) {
  struct Case {
    Count np, names;
    std::size_t bytes;
  };
  // With a names count of 0, each population gets the digits of the population count and one byte
  // more: 9 * 2 = 18, 10 * 3 = 30, 100 * 4 = 400. A nonzero count is itself the number of bytes,
  // here 57.
  for (const Case c : {Case{9, 0, 18}, Case{10, 0, 30}, Case{100, 0, 400}, Case{3, 57, 57}}) {
    Sized run;
    ASSERT_EQ(run.allocate(1, c.np, 1, c.names), 0);
    std::memset(run.poplist.name[0], 'x', c.bytes);
    run.release();
  }
}

// Each code is the position of the argument at fault, such as 10 for a size_partition of 0. Only
// one argument is spoiled per call, so the code can be traced to it.
TEST(Prepmm, ArgumentCodes) {
  Btbrnlist b{};
  Htrdata h{};
  Loclist l{};
  Otulist o{};
  Tvcdata w{};
  Utmtx d{}, m{};
  EXPECT_EQ(prepmm(nullptr, &b, &h, &l, &o, 1, 3, 1, 0, 1, &w, &d, &m), 1);
  EXPECT_EQ(prepmm(&b, nullptr, &h, &l, &o, 1, 3, 1, 0, 1, &w, &d, &m), 2);
  EXPECT_EQ(prepmm(&b, &b, nullptr, &l, &o, 1, 3, 1, 0, 1, &w, &d, &m), 3);
  EXPECT_EQ(prepmm(&b, &b, &h, nullptr, &o, 1, 3, 1, 0, 1, &w, &d, &m), 4);
  EXPECT_EQ(prepmm(&b, &b, &h, &l, nullptr, 1, 3, 1, 0, 1, &w, &d, &m), 5);
  EXPECT_EQ(prepmm(&b, &b, &h, &l, &o, 1, 3, 1, 0, 0, &w, &d, &m), 10);
  EXPECT_EQ(prepmm(&b, &b, &h, &l, &o, 1, 3, 1, 0, 1, nullptr, &d, &m), 11);
  EXPECT_EQ(prepmm(&b, &b, &h, &l, &o, 1, 3, 1, 0, 1, &w, nullptr, &m), 12);
  EXPECT_EQ(prepmm(&b, &b, &h, &l, &o, 1, 3, 1, 0, 1, &w, &d, nullptr), 13);
}

TEST(Prepmm, TrialAllocationsFailWithTheirCodes) {
  Sized run;
  testing::internal::CaptureStderr();
  // A countdown of 0 fails the very next allocation and 1 lets one pass first, so the two calls
  // hit the first and the second trial block.
  mem::fail_countdown = 0;
  EXPECT_EQ(run.allocate(3, 4, 3, 0), 21);
  mem::fail_countdown = 1;
  EXPECT_EQ(run.allocate(3, 4, 3, 0), 22);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n Run-Time Error: Memory overflow\n\n Run-Time Error: Memory overflow\n");
  EXPECT_EQ(run.brnlist1.ptr_brns, nullptr);
}

TEST(PrepmmDeath, FailedRealAllocationEndsTheProgramWithItsLine) {
  // The body runs in a child process, so the countdown set there does not reach later tests.
  EXPECT_EXIT(diag::ending_on_failure([&] {
                Sized run;
                mem::fail_countdown = 2;  // both trial blocks pass, the first array fails
                run.allocate(3, 4, 3, 0);
                return 0;
              }),
              testing::ExitedWithCode(1), "\n Run-Time Error: File\\(PREPMM\\) Line\\([0-9]+\\)\n");
}

TEST(PrepmmDeath, Assertions) {
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        Sized run;
        run.allocate(1, 3, 2, 0);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "Assertion failed: number_registered_loci <= number_loci, file PREPMM, line [0-9]+\n");
  EXPECT_EXIT(
      diag::ending_on_failure([&] {
        Sized run;
        // Called directly to pass a size_partition of 1 where nine populations need 2.
        prepmm(&run.brnlist1, &run.brnlist2, &run.htrzgsty, &run.loci, &run.poplist, 1, 9, 1, 0, 1,
               &run.wgt_loci, &run.dst, &run.dstmtx);
        return 0;
      }),
      testing::ExitedWithCode(1),
      "Assertion failed: size_partition == 1 \\+ \\(number_populations-1\\)/CHARBIT, file PREPMM");
}

// Pairs are counted in 16 bits: 363 * 362 / 2 = 65703 exceeds 65535, while 362 * 361 / 2 = 65341
// still fits. The refusal leaves the records untouched, so the same run can then take the accepted
// size.
TEST(Prepmm, MoreThan362PopulationsAreRefusedBeforeAllocation) {
  Sized run;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run.allocate(1, 363, 1, 0), 23);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n Run-Time Error: \r prepmm: more than 362 populations: their pairs do not fit the "
            "16-bit counts\n\n");
  EXPECT_EQ(run.brnlist1.ptr_brns, nullptr);
  ASSERT_EQ(run.allocate(1, 362, 1, 0), 0);
  EXPECT_EQ(run.dst.size, 65341);
  run.release();
}

}  // namespace
