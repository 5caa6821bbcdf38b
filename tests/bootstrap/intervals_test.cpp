// The intervals of the bootstrap against a plain loop written here: every
// replicate's values kept, sorted, the percentiles read off by the linear
// rule and the standard error taken in two passes; on sets of values made
// to reach the ends of the kept tails, and on the replicates of a real
// bootstrap on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bootstrap.h"
#include "loaded.h"
#include "input.h"
#include "intervals.h"
#include "pool.h"
#include "stats.h"
#include "tree.h"

namespace {

// The p-th percentile of `values` by the linear rule: h = (N - 1) p, the
// value at floor(h) plus the fraction of h of the step to the next.
double plain_percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double h = static_cast<double>(values.size() - 1) * p;
  const auto k = static_cast<std::size_t>(std::floor(h));
  if (k + 1 >= values.size()) return values[k];
  return values[k] + (h - static_cast<double>(k)) * (values[k + 1] - values[k]);
}

double plain_standard_error(const std::vector<double> &values) {
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// replicates[r][pair]
using Values = std::vector<std::vector<double>>;

void expect_plain(const bootstrap::Intervals &intervals, const Values &replicates,
                  const std::string &what) {
  for (std::size_t pair = 0; pair < replicates.front().size(); ++pair) {
    std::vector<double> of_pair;
    for (const auto &replicate : replicates) of_pair.push_back(replicate[pair]);
    const bootstrap::Interval got = intervals.of(pair);
    const double scale = 1e-12 * (1 + std::fabs(plain_percentile(of_pair, 0.975)));
    EXPECT_NEAR(got.low, plain_percentile(of_pair, 0.025), scale) << what << ", pair " << pair;
    EXPECT_NEAR(got.high, plain_percentile(of_pair, 0.975), scale) << what << ", pair " << pair;
    EXPECT_NEAR(got.standard_error, plain_standard_error(of_pair), scale)
        << what << ", pair " << pair;
  }
}

bootstrap::Intervals fed(const Values &replicates) {
  bootstrap::Intervals intervals(replicates.front().size(),
                                 static_cast<unsigned>(replicates.size()));
  for (const auto &replicate : replicates) intervals.add(replicate.data());
  intervals.finish();
  return intervals;
}

// Pair 0 rises, pair 1 falls, pair 2 jumps about with repeated values, so
// that the extremes come first, last and in between.
Values made_values(unsigned replicates) {
  Values values;
  for (unsigned r = 0; r < replicates; ++r)
    values.push_back({0.5 + r, 1000.0 - 3 * r, static_cast<double>((r * 37) % 11) - 5});
  return values;
}

TEST(Intervals, PercentilesAndErrorAreThoseOfThePlainLoop) {
  // 41: (N - 1) p whole; 2 and 3: the tails hold every value; 1000: 26
  // kept; 64, 65 and 200: one held block, one and one more, several.
  for (unsigned replicates : {2u, 3u, 7u, 40u, 41u, 64u, 65u, 200u, 1000u})
    expect_plain(fed(made_values(replicates)), made_values(replicates),
                 std::to_string(replicates) + " replicates");
}

// More pairs than one block of the pool's share (each thread's blocks and
// the last, shorter one) and more replicates than one held block.
TEST(Intervals, ManyPairsSharedOverThreadsGiveThePlainLoop) {
  Values values;
  for (unsigned r = 0; r < 70; ++r) {
    std::vector<double> replicate;
    for (unsigned pair = 0; pair < 20000; ++pair)
      replicate.push_back(static_cast<double>((r * 7919u + pair * 104729u) % 1009u) / 8);
    values.push_back(std::move(replicate));
  }
  pool::Pool one(1), several(4);
  for (pool::Pool *threads : {&one, &several}) {
    bootstrap::Intervals intervals(20000, 70, threads);
    for (const auto &replicate : values) intervals.add(replicate.data());
    intervals.finish();
    expect_plain(intervals, values, std::to_string(threads->size()) + " threads");
  }
}

TEST(Intervals, ExactPercentilesAtWholePositions) {
  // 41 replicates 0 ... 40: (N - 1) p is 1 and 39, the values themselves.
  Values values;
  for (unsigned r = 0; r < 41; ++r) values.push_back({static_cast<double>((r * 17) % 41)});
  const bootstrap::Interval got = fed(values).of(0);
  EXPECT_EQ(got.low, 1.0);
  EXPECT_EQ(got.high, 39.0);
}

TEST(Intervals, NanAndSingleReplicate) {
  Values values = made_values(30);
  values[12][1] = std::nan("");
  const auto intervals = fed(values);
  EXPECT_TRUE(std::isnan(intervals.of(1).standard_error) && std::isnan(intervals.of(1).low) &&
              std::isnan(intervals.of(1).high));
  EXPECT_FALSE(std::isnan(intervals.of(0).low));
  const bootstrap::Interval one = fed({{0.25}}).of(0);
  EXPECT_TRUE(std::isnan(one.standard_error));
  EXPECT_EQ(one.low, 0.25);
  EXPECT_EQ(one.high, 0.25);
}

TEST(Intervals, MemoryOfTheTails) {
  EXPECT_EQ(bootstrap::Intervals::tail_length(1000), 26u);
  EXPECT_EQ(bootstrap::Intervals::tail_length(2), 2u);
  // 362 populations at 1000 replicates: 65341 pairs of 120 doubles (the
  // sums, the tails and 64 replicates held).
  EXPECT_EQ(bootstrap::Intervals::bytes(65341, 1000), std::size_t{65341} * 120 * 8);
}


// The replicates' distances as the bootstrap hands them over, and the
// intervals taken from them on the way.
struct Seen {
  Values replicates;
  std::vector<bootstrap::Interval> intervals;
  std::vector<std::vector<Count>> weights;  // each replicate's, as it hands them over
};

Seen bootstrap_on(pool::Pool &threads, unsigned replications, bool batched = true) {
  Loaded run(fixture("close_lakes_with_negative_distances_and_ties.dat"));
  const Distance_stage &kind = standard_distance();
  const bootstrap::Distance &distance = bootstrap::distance_of(kind);
  EXPECT_EQ(distance.observed(run, &run.dst, &run.dstmtx, &threads), 0);
  EXPECT_EQ(build_tree(Tree_method::nj, run.sizes.number_populations, &run.brnlist1, &run.dst), 0u);
  std::int16_t idum = -11;
  bootstrap::Plan plan{&distance, Tree_method::nj, replications, &idum, &threads};
  plan.batched = batched;
  const std::size_t pairs = run.dst.size;
  // Folded in on the bootstrap's own threads, idle while it reports.
  bootstrap::Intervals intervals(pairs, replications, &threads);
  Seen seen;
  const auto outcome = bootstrap::run(run, plan,
                                      {[](unsigned) {},
                                       [&](const bootstrap::Replicate &replicate) {
                                         const double *d = replicate.distances->data;
                                         seen.replicates.emplace_back(d, d + pairs);
                                         const Tvcdata &w = *replicate.weights;
                                         seen.weights.emplace_back(w.data, w.data + w.size);
                                         intervals.add(d);
                                       }});
  EXPECT_EQ(outcome.failure, nullptr);
  intervals.finish();
  for (std::size_t pair = 0; pair < pairs; ++pair) seen.intervals.push_back(intervals.of(pair));
  return seen;
}

TEST(Intervals, ABootstrapOnOneThreadAndOnSeveralGivesThePlainLoop) {
  pool::Pool one(1), several(4);
  const Seen alone = bootstrap_on(one, 300);
  const Seen shared = bootstrap_on(several, 300);
  ASSERT_EQ(alone.replicates.size(), 300u);
  EXPECT_EQ(alone.replicates, shared.replicates);
  for (std::size_t pair = 0; pair < alone.intervals.size(); ++pair) {
    const auto &a = alone.intervals[pair], &b = shared.intervals[pair];
    EXPECT_TRUE(a.standard_error == b.standard_error && a.low == b.low && a.high == b.high)
        << "pair " << pair;
  }
  bootstrap::Intervals replayed(alone.replicates.front().size(), 300);
  for (const auto &replicate : alone.replicates) replayed.add(replicate.data());
  replayed.finish();
  expect_plain(replayed, alone.replicates, "the bootstrap's replicates");
}

// The weights a replicate hands over are those it was computed with: the
// same cycle by cycle in a batch on any number of threads and one after
// the other, and never more loci than the data file has.
TEST(Intervals, ReplicatesHandOverTheirWeights) {
  pool::Pool one(1), several(4);
  const Seen alone = bootstrap_on(one, 70), shared = bootstrap_on(several, 70),
             plain = bootstrap_on(one, 70, false);
  EXPECT_EQ(alone.weights, shared.weights);
  EXPECT_EQ(alone.weights, plain.weights);
  EXPECT_EQ(alone.replicates, plain.replicates);
  Loaded run(fixture("close_lakes_with_negative_distances_and_ties.dat"));
  for (const auto &weights : alone.weights) {
    unsigned sum = 0;
    for (Count w : weights) sum += w;
    EXPECT_LE(sum, run.sizes.number_loci);
  }
}

}  // namespace
