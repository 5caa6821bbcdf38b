// The bootstrap module against a plain replicate loop written here: every
// combination of distance and tree method in pelmor's order on one random
// sequence, each replicate's messages, tree lengths and the distances and
// heterozygosity variances it hands back bit for bit, the
// observed tree's support counts and the random state at the end, for every
// batch size and replicate count from 1 to 9 (every remainder of the
// batch's groups of four), on one thread and on several, batched and one
// after the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap.h"
#include "loaded.h"
#include "diag.h"
#include "input.h"
#include "memory.h"
#include "pool.h"
#include "stats.h"
#include "tree.h"

namespace {

// What one replicate left: its cycle, messages, failure, tree lengths,
// distances and the variances of its heterozygosities.
struct Seen {
  unsigned cycle;
  std::string messages;
  std::string failure;
  std::vector<std::uint64_t> lengths;
  std::vector<std::uint64_t> distances;
  std::vector<std::uint64_t> variances;
  bool operator==(const Seen &) const = default;
};

std::vector<std::uint64_t> bits_of(const size_r *values, std::size_t count) {
  std::vector<std::uint64_t> bits(count);
  if (count > 0) std::memcpy(bits.data(), values, count * sizeof(size_r));
  return bits;
}

std::vector<std::uint64_t> lengths_of(const Btbrnlist &branches) {
  std::vector<std::uint64_t> bits(branches.size);
  for (Count b = 0; b < branches.size; ++b)
    std::memcpy(&bits[b], &branches.ptr_brns[b].length, sizeof(double));
  return bits;
}

// Everything a run of all combinations shows.
struct Trace {
  std::vector<Seen> replicates;
  std::vector<std::vector<Count>> support;  // per combination, per branch
  std::int16_t idum = 0;
  std::vector<Count> last_weights;
  std::vector<std::uint64_t> last_distances;
  bool operator==(const Trace &) const = default;
};

struct Combination {
  bool standard;
  Tree_method method;
};
constexpr Combination pelmor_order[] = {{true, Tree_method::upgma},
                                        {true, Tree_method::nj},
                                        {false, Tree_method::upgma},
                                        {false, Tree_method::nj}};

// One combination's replicates; returns false when one failed.
using Replicates = bool (*)(Loaded &, const Combination &, unsigned, std::int16_t &,
                            std::vector<Seen> &, const bootstrap::Plan &);

// The plain loop: the stages of each replicate in the records themselves.
bool plain_loop(Loaded &run, const Combination &c, unsigned replications, std::int16_t &idum,
                std::vector<Seen> &seen, const bootstrap::Plan &) {
  const Sizes &s = run.sizes;
  for (unsigned cycle = 1; cycle <= replications; ++cycle) {
    Seen replicate{cycle, "", "", {}, {}, {}};
    std::optional<diag::Capture> capture;
    capture.emplace(replicate.messages);
    bool ok = rsmplc(&idum, s.number_loci, s.number_registered_loci, &run.wgt_loci) == 0;
    if (ok && c.standard) {
      ok = htrzgs(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                  s.number_registered_loci, &run.wgt_loci) == 0 &&
           stddst(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                  s.number_registered_loci, &run.wgt_loci, &run.dstmtx, nullptr) == 0;
    } else if (ok) {
      ok = dadst(&run.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                 &run.wgt_loci, &run.dstmtx) == 0;
    }
    const auto build = c.method == Tree_method::upgma ? upgma : njt;
    ok = ok && build(&run.brnlist2, s.number_populations, &run.dstmtx) == 0;
    ok = ok && brncmp(&run.brnlist1, &run.brnlist2, s.number_branchs, s.size_partition) == 0;
    capture.reset();
    if (ok) {
      replicate.lengths = lengths_of(run.brnlist2);
      replicate.distances = bits_of(run.dstmtx.data, run.dstmtx.size);
      replicate.variances = bits_of(run.htrzgsty.variance->data, s.number_populations);
    } else {
      replicate.failure = "failed";
    }
    seen.push_back(replicate);
    if (!ok) return false;
  }
  return true;
}

bool engine(Loaded &run, const Combination &c, unsigned replications, std::int16_t &idum,
            std::vector<Seen> &seen, const bootstrap::Plan &settings) {
  bootstrap::Plan plan = settings;
  plan.distance = c.standard ? &bootstrap::distance_of(standard_distance())
                             : &bootstrap::distance_of(da_distance());
  plan.method = c.method;
  plan.replications = replications;
  plan.idum = &idum;
  unsigned progressed = 0;
  const bootstrap::Outcome outcome =
      bootstrap::run(run, plan,
                     {[&](unsigned cycle) {
                        EXPECT_EQ(cycle, progressed + 1);
                        progressed = cycle;
                      },
                      [&](const bootstrap::Replicate &r) {
                        EXPECT_EQ(r.cycle, progressed);
                        EXPECT_FALSE(r.ended);
                        Seen replicate{r.cycle,
                                       diag::text_of(r.records),
                                       r.failure != nullptr ? "failed" : "",
                                       {},
                                       {},
                                       {}};
                        if (r.failure == nullptr) {
                          replicate.lengths = lengths_of(*r.branches);
                          replicate.distances = bits_of(r.distances->data, r.distances->size);
                          replicate.variances = bits_of(r.heterozygosities->variance->data,
                                                        run.sizes.number_populations);
                        }
                        seen.push_back(replicate);
                      }});
  EXPECT_EQ(outcome.failure == nullptr, outcome.cycle == 0);
  return outcome.failure == nullptr;
}

// All four combinations in pelmor's order: the observed distance and tree,
// then the replicates; the weights set equal again before the DA distance.
// `spoil` changes the loaded records first.
Trace run_all(const char *file, unsigned replications, std::int16_t seed, Replicates replicates,
              const bootstrap::Plan &plan = {}, void (*spoil)(Records &) = nullptr) {
  Loaded run(fixture(file));
  if (spoil != nullptr) spoil(run);
  const Sizes &s = run.sizes;
  Trace trace;
  trace.idum = seed;
  for (const Combination &c : pelmor_order) {
    if (!c.standard) {
      EXPECT_EQ(stewgt(s.number_registered_loci, &run.wgt_loci), 0);
    }
    const int observed =
        c.standard ? stddst(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                            s.number_registered_loci, &run.wgt_loci, &run.dst, &run.dstmtx)
                   : static_cast<int>(dadst(&run.loci, s.number_loci, s.number_populations,
                                            s.number_registered_loci, &run.wgt_loci, &run.dst));
    EXPECT_EQ(observed, 0);
    EXPECT_EQ(build_tree(c.method, s.number_populations, &run.brnlist1, &run.dst), 0u);
    const bool ok = replicates(run, c, replications, trace.idum, trace.replicates, plan);
    std::vector<Count> &support = trace.support.emplace_back();
    for (Count b = 0; b < s.number_branchs; ++b)
      support.push_back(run.brnlist1.ptr_brns[b].bootstrap);
    if (!ok) return trace;  // the records of a failed replicate are left as they are
  }
  trace.last_weights.assign(run.wgt_loci.data, run.wgt_loci.data + s.number_registered_loci);
  trace.last_distances.resize(run.dstmtx.size);
  std::memcpy(trace.last_distances.data(), run.dstmtx.data, run.dstmtx.size * sizeof(double));
  return trace;
}

constexpr const char *close_lakes = "close_lakes_with_negative_distances_and_ties.dat";

TEST(Bootstrap, EveryBatchSizeAndReplicateCountGivesThePlainLoop) {
  pool::Pool one(1), several(4);
  for (unsigned replications = 1; replications <= 9; ++replications) {
    const Trace plain = run_all(close_lakes, replications, -7, plain_loop);
    ASSERT_EQ(plain.replicates.size(), 4 * replications);
    for (Count batch = 1; batch <= 9; ++batch)
      for (pool::Pool *threads : {&one, &several}) {
        bootstrap::Plan plan;
        plan.batch = batch;
        plan.threads = threads;
        EXPECT_EQ(run_all(close_lakes, replications, -7, engine, plan), plain)
            << replications << " replicates in batches of " << batch << " on " << threads->size()
            << " threads";
      }
  }
}

TEST(Bootstrap, OneAfterTheOtherGivesThePlainLoop) {
  bootstrap::Plan plan;
  plan.batched = false;
  for (unsigned replications : {1u, 9u, 40u})
    EXPECT_EQ(run_all(close_lakes, replications, -3, engine, plan),
              run_all(close_lakes, replications, -3, plain_loop))
        << replications << " replicates";
}

// The negative distances warn in every replicate: the warnings must keep
// their replicate, whatever thread finished it.
TEST(Bootstrap, ManyReplicatesOnTheSharedPoolGiveThePlainLoop) {
  const Trace plain = run_all(close_lakes, 150, -3, plain_loop);
  EXPECT_NE(plain.replicates[0].messages, "");
  EXPECT_EQ(run_all(close_lakes, 150, -3, engine), plain);
}

// A batch sums the heterozygosities of all its replicates at once: with
// estimates above 1 (a warning per value in every replicate of the
// standard distance), and on one registered locus among three, where many
// replicates draw only monomorphic loci and one that draws the registered
// locus alone fails, the replicates give the plain loop on one thread and
// on several.
TEST(Bootstrap, HeterozygositiesSummedForABatchGiveThePlainLoop) {
  struct Case {
    const char *name;
    const char *file;
    void (*spoil)(Records &);
  };
  const Case cases[] = {
      {"estimates above 1", close_lakes,
       [](Records &run) {
         run.loci.locus[1].population[2].unbiased_estimate_sum_square = 1.2;
         run.loci.locus[3].population[0].unbiased_estimate_sum_square = 1.0000001;
       }},
      {"replicates that drew only monomorphic loci", "tiny_sample_fails_a_late_replicate.dat",
       nullptr},
  };
  // The tiny data set's first replicates include one that drew no
  // registered locus.
  std::int16_t idum = -5;
  Count weight = 1;
  Tvcdata drawn{1, &weight, nullptr};
  bool none_registered = false;
  for (int r = 0; r < 10 && rsmplc(&idum, 3, 1, &drawn) == 0; ++r) none_registered |= weight == 0;
  EXPECT_TRUE(none_registered);

  pool::Pool one(1), several(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Trace plain = run_all(c.file, 30, -5, plain_loop, {}, c.spoil);
    if (c.spoil != nullptr) {
      EXPECT_NE(plain.replicates[0].messages.find("out of range"), std::string::npos);
    }
    for (Count batch : {Count{0}, Count{7}})
      for (pool::Pool *threads : {&one, &several}) {
        bootstrap::Plan plan;
        plan.batch = batch;
        plan.threads = threads;
        EXPECT_EQ(run_all(c.file, 30, -5, engine, plan, c.spoil), plain)
            << "batches of " << batch << " on " << threads->size() << " threads";
      }
  }
}

// A replicate refused late in the second combination stops the run at its
// cycle, with nothing of later ones; one after the other as in batches.
TEST(Bootstrap, AFailedReplicateStopsTheRunAtItsCycle) {
  const char *tiny = "tiny_sample_fails_a_late_replicate.dat";
  const Trace plain = run_all(tiny, 70, -84, plain_loop);
  ASSERT_EQ(plain.replicates.back().failure, "failed");
  EXPECT_EQ(plain.replicates.size(), 70u + 66u);
  bootstrap::Plan serial;
  serial.batched = false;
  EXPECT_EQ(run_all(tiny, 70, -84, engine), plain);
  EXPECT_EQ(run_all(tiny, 70, -84, engine, serial), plain);
}

// A batch whose work space cannot be had runs the replicates one after the
// other, with the same results.
TEST(Bootstrap, ABatchThatCannotBeHadFallsBackToOneAfterTheOther) {
  const Trace plain = run_all(close_lakes, 12, -9, plain_loop);
  Loaded run(fixture(close_lakes));
  ASSERT_EQ(stddst(&run.htrzgsty, &run.loci, run.sizes.number_loci, run.sizes.number_populations,
                   run.sizes.number_registered_loci, &run.wgt_loci, &run.dst, &run.dstmtx),
            0);
  ASSERT_EQ(build_tree(Tree_method::upgma, run.sizes.number_populations, &run.brnlist1, &run.dst),
            0u);
  std::int16_t idum = -9;
  std::vector<Seen> seen;
  mem::fail_countdown = 0;  // the batch's first block
  EXPECT_TRUE(engine(run, pelmor_order[0], 12, idum, seen, {}));
  EXPECT_EQ(mem::fail_countdown, -1);
  EXPECT_EQ(std::vector<Seen>(plain.replicates.begin(), plain.replicates.begin() + 12), seen);
}

// A matching that fails (a branch of the observed tree without its set)
// fails the first replicate with brncmp's report and run control's message,
// in batches on one thread and on several as one after the other.
TEST(Bootstrap, AMatchingThatFailsStopsTheRunAtTheFirstCycle) {
  const auto failing_run = [](const bootstrap::Plan &plan, Replicates replicates) {
    Loaded run(fixture(close_lakes));
    const Sizes &s = run.sizes;
    EXPECT_EQ(stddst(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                     s.number_registered_loci, &run.wgt_loci, &run.dst, &run.dstmtx),
              0);
    EXPECT_EQ(build_tree(Tree_method::nj, s.number_populations, &run.brnlist1, &run.dst), 0u);
    run.brnlist1.ptr_brns[2].vptr_partition = nullptr;
    std::int16_t idum = -9;
    std::vector<Seen> seen;
    EXPECT_FALSE(replicates(run, pelmor_order[1], 5, idum, seen, plan));
    return seen;
  };
  const std::vector<Seen> plain = failing_run({}, plain_loop);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NE(plain[0].messages.find("File(BRNCMP)"), std::string::npos);
  pool::Pool one(1), several(4);
  bootstrap::Plan serial;
  serial.batched = false;
  EXPECT_EQ(failing_run(serial, engine), plain);
  for (pool::Pool *threads : {&one, &several}) {
    bootstrap::Plan plan;
    plan.threads = threads;
    EXPECT_EQ(failing_run(plan, engine), plain) << threads->size() << " threads";
  }
}

TEST(Pool, RunsEveryTaskOnceAndReturnsWhenAllAreDone) {
  for (unsigned threads : {0u, 1u, 5u}) {
    pool::Pool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    for (std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      std::vector<int> runs(tasks, 0);
      pool.run(tasks, [&](std::size_t index) { ++runs[index]; });
      EXPECT_EQ(runs, std::vector<int>(tasks, 1)) << threads << " threads, " << tasks << " tasks";
    }
  }
  EXPECT_GE(pool::usable_cpus(), 1u);
}

// What a bootstrap whose stage ends the run in every replicate hands over:
// each cycle's progress and records, and how the run ended.
struct Ending {
  std::vector<std::string> seen;  // "cycle 1", then "replicate 1 ended: STAGE CODE LINE TEXT"
  bool ended = false;
  bool operator==(const Ending &) const = default;
};

// An assertion on records that disagree with the run's sizes fails in every
// replicate: in a batch, on every worker thread at once.
Ending bootstrap_with_a_failing_assertion(bootstrap::Plan plan) {
  Loaded run(fixture(close_lakes));
  const Sizes &s = run.sizes;
  stddst(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations, s.number_registered_loci,
         &run.wgt_loci, &run.dst, &run.dstmtx);
  build_tree(Tree_method::upgma, s.number_populations, &run.brnlist1, &run.dst);
  ++run.htrzgsty.number_loci;
  std::int16_t idum = -3;
  plan.distance = &bootstrap::distance_of(standard_distance());
  plan.method = Tree_method::upgma;
  plan.replications = 20;
  plan.idum = &idum;
  Ending ending;
  try {
    bootstrap::run(run, plan,
                   {[&](unsigned cycle) {
                      ending.seen.push_back("cycle " + std::to_string(cycle));
                    },
                    [&](const bootstrap::Replicate &r) {
                      std::string told =
                          "replicate " + std::to_string(r.cycle) + (r.ended ? " ended:" : ":");
                      for (const diag::Record &record : r.records)
                        told += std::string(" ") + record.stage + " " +
                                std::to_string(static_cast<int>(record.code)) + " " +
                                std::to_string(record.line) + " " + diag::text_of(record);
                      ending.seen.push_back(told);
                    }});
  } catch (const diag::Ended &) {
    ending.ended = true;
  }
  return ending;
}

// The run ends at the first cycle, whose replicate hands over the
// assertion's record, on one thread, on all and one after the other alike;
// no thread is left waiting (every replicate of a batch fails, more of
// them than there are threads).
TEST(Bootstrap, AStageThatEndsTheRunEndsItAtItsCycleOnAnyThreads) {
  bootstrap::Plan serial;
  serial.batched = false;
  const Ending expected = bootstrap_with_a_failing_assertion(serial);
  ASSERT_TRUE(expected.ended);
  ASSERT_EQ(expected.seen.size(), 2u);
  EXPECT_EQ(expected.seen[0], "cycle 1");
  const std::string assertion =
      "Assertion failed: htrzgsty->number_loci == number_loci, file HTRZGS, line ";
  EXPECT_EQ(expected.seen[1].rfind("replicate 1 ended: HTRZGS ", 0), 0u) << expected.seen[1];
  EXPECT_NE(expected.seen[1].find(assertion), std::string::npos) << expected.seen[1];
  pool::Pool one(1), all(pool::usable_cpus());
  for (pool::Pool *threads : {&one, &all}) {
    bootstrap::Plan batched;
    batched.threads = threads;
    EXPECT_EQ(bootstrap_with_a_failing_assertion(batched), expected)
        << threads->size() << " threads";
  }
}

}  // namespace
