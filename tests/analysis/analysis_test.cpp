// The analysis as a script over the stages: the order in which a sink hears
// the steps, a failed stage handed to the sink and thrown, the same results
// on any number of threads, the records left right for what follows a
// bootstrap or a jackknife, and a source of sums in place of the data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "input.h"
#include "pool.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace {

std::string fixture(const char *name) { return std::string(PELMOR_FIXTURES) + "/" + name; }

constexpr const char *three_populations = "three_populations_two_loci.dat";
constexpr const char *close_lakes = "close_lakes_with_negative_distances_and_ties.dat";
constexpr const char *tiny = "tiny_sample_fails_a_late_replicate.dat";

const char *step_name(analysis::Step step) {
  switch (step) {
    case analysis::Step::scan: return "scan";
    case analysis::Step::records: return "records";
    case analysis::Step::distance_sums: return "distance_sums";
    case analysis::Step::loading: return "loading";
    case analysis::Step::summary: return "summary";
    case analysis::Step::distances: return "distances";
    case analysis::Step::jackknife: return "jackknife";
    case analysis::Step::tree: return "tree";
    case analysis::Step::bootstrap: return "bootstrap";
  }
  return "";
}

// "tree ds nj", "bootstrap da upgma 2", ...
std::string where_text(const analysis::Where &where) {
  std::string text = step_name(where.step);
  if (where.distance != nullptr) text += std::string(" ") + where.distance->name;
  if (where.step == analysis::Step::tree || where.step == analysis::Step::bootstrap)
    text += std::string(" ") + tree_method_name(where.method);
  if (where.step == analysis::Step::bootstrap) text += " " + std::to_string(where.cycle);
  return text;
}

// Every call a sink has, written down in order.
class Recording : public analysis::Sink {
 public:
  explicit Recording(bool collecting = false) : collecting_(collecting) {}
  std::vector<std::string> heard;
  std::vector<analysis::Failure> failures;

  bool collects() const override { return collecting_; }
  void said(const analysis::Said &said) override {
    // The loading pass's notes of its loci are no message.
    const bool told =
        std::any_of(said.records.begin(), said.records.end(),
                    [](const diag::Record &r) { return r.severity() != diag::Severity::note; });
    if (told) heard.push_back("said " + where_text(said.where));
  }
  void begin(const analysis::Where &where) override { heard.push_back(where_text(where)); }
  void scanned(const Sizes &) override { heard.push_back("scanned"); }
  void loaded(const Records &) override { heard.push_back("loaded"); }
  void summarised(const Records &, const analysis::Results &) override {
    heard.push_back("summarised");
  }
  void distances_done(const Records &, const analysis::Distance_result &distance) override {
    heard.push_back(std::string("distances done ") + distance.kind->name);
  }
  void replicate(const analysis::Where &where, const bootstrap::Replicate &replicate) override {
    heard.push_back("replicate " + std::to_string(replicate.cycle) + " of " + where_text(where));
  }
  void tree_done(const Records &, const analysis::Tree_result &tree) override {
    heard.push_back(std::string("tree done ") + tree.kind->name + " " +
                    tree_method_name(tree.method));
  }
  void failed(const analysis::Failure &failure, const Records &) override {
    failures.push_back(failure);
  }

 private:
  bool collecting_;
};

analysis::Plan plan_of(const char *file, std::vector<const Distance_stage *> distances,
                       std::vector<Tree_method> trees, unsigned replicates,
                       std::int16_t idum = -7) {
  analysis::Plan plan;
  plan.data_file = fixture(file);
  plan.quiet = true;
  plan.distances = std::move(distances);
  plan.trees = std::move(trees);
  plan.replicates = replicates;
  plan.idum = idum;
  return plan;
}

// pelmor's order: the summary, then each distance with each of its trees,
// each tree's bootstrap cycle by cycle, the tree told once its counts are in.
TEST(Analysis, TheSinkHearsEveryStepInPelmorsOrder) {
  Recording sink;
  analysis::run(plan_of(three_populations, {&standard_distance(), &da_distance()},
                        {Tree_method::upgma, Tree_method::nj}, 1),
                sink);
  const std::vector<std::string> expected = {"scan",
                                             "scanned",
                                             "records",
                                             "distance_sums",
                                             "loading",
                                             "loaded",
                                             "summary",
                                             "summarised",
                                             "distances ds",
                                             "distances done ds",
                                             "tree ds upgma",
                                             "bootstrap ds upgma 0",
                                             "bootstrap ds upgma 1",
                                             "replicate 1 of bootstrap ds upgma 1",
                                             "tree done ds upgma",
                                             "tree ds nj",
                                             "bootstrap ds nj 0",
                                             "bootstrap ds nj 1",
                                             "replicate 1 of bootstrap ds nj 1",
                                             "tree done ds nj",
                                             "distances da",
                                             "distances done da",
                                             "tree da upgma",
                                             "bootstrap da upgma 0",
                                             "bootstrap da upgma 1",
                                             "replicate 1 of bootstrap da upgma 1",
                                             "tree done da upgma",
                                             "tree da nj",
                                             "bootstrap da nj 0",
                                             "bootstrap da nj 1",
                                             "replicate 1 of bootstrap da nj 1",
                                             "tree done da nj"};
  EXPECT_EQ(sink.heard, expected);
  EXPECT_TRUE(sink.failures.empty());
}

// Sizes a scan found already (pelmor's dialogue) are not scanned again; two
// populations give distances but no tree, one population only the summary.
TEST(Analysis, StepsThatTheDataOrThePlanLeaveOut) {
  analysis::Plan plan =
      plan_of("two_populations_one_locus.dat", {&standard_distance()}, {Tree_method::nj}, 3);
  Sizes sizes;
  const std::string file = plan.data_file;
  ASSERT_EQ(getnum(file.c_str(), &sizes.max_number_alleles, &sizes.number_loci,
                   &sizes.number_populations, &sizes.number_registered_loci,
                   &sizes.size_population_names),
            0);
  plan.sizes = sizes;
  Recording two;
  const analysis::Results results = analysis::run(plan, two);
  EXPECT_EQ(two.heard, (std::vector<std::string>{"scanned", "records", "distance_sums", "loading",
                                                 "loaded", "summary", "summarised", "distances ds",
                                                 "distances done ds"}));
  EXPECT_EQ(results.distances.size(), 1u);
  EXPECT_TRUE(results.trees.empty());
}

// A replicate refused late in the second tree's bootstrap: the sink hears
// every replicate up to it and the failure with its place, then run throws
// it; a sink that throws its own error in `failed` has that one thrown.
TEST(Analysis, AFailedReplicateIsHandedToTheSinkAndThrown) {
  const analysis::Plan plan =
      plan_of(tiny, {&standard_distance()}, {Tree_method::upgma, Tree_method::nj}, 70, -84);
  Recording sink;
  try {
    analysis::run(plan, sink);
    FAIL() << "the run did not fail";
  } catch (const analysis::Failure &failure) {
    EXPECT_EQ(failure.stage, analysis::Stage::replicate);
    EXPECT_EQ(where_text(failure.where), "bootstrap ds nj 66");
    EXPECT_STREQ(failure.message, standard_distance().failure);
  }
  ASSERT_EQ(sink.failures.size(), 1u);
  EXPECT_EQ(sink.heard.back(), "replicate 66 of bootstrap ds nj 66");
  EXPECT_EQ(std::count(sink.heard.begin(), sink.heard.end(), "tree done ds upgma"), 1);

  struct Own_error : Recording {
    void failed(const analysis::Failure &, const Records &) override {
      throw std::runtime_error("in words");
    }
  } own;
  EXPECT_THROW(analysis::run(plan, own), std::runtime_error);
}

// A file that cannot be read fails the scan; what the stages printed comes
// with the failure where the sink collects it, and not otherwise (it went
// to the standard error stream).
TEST(Analysis, AFileThatCannotBeReadFailsTheScan) {
  const analysis::Plan plan = plan_of("no_such_file.dat", {&standard_distance()}, {}, 0);
  for (const bool collecting : {true, false}) {
    Recording sink(collecting);
    std::optional<analysis::Failure> failed;
    testing::internal::CaptureStderr();
    try {
      analysis::run(plan, sink);
    } catch (const analysis::Failure &failure) {
      failed = failure;
    }
    const std::string printed_to_stderr = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed) << "the run did not fail";
    EXPECT_EQ(failed->stage, analysis::Stage::getnum);
    EXPECT_EQ(where_text(failed->where), "scan");
    EXPECT_EQ(failed->records.empty(), !collecting);
    EXPECT_EQ(printed_to_stderr.empty(), collecting);
  }
}

// Everything a plan asks for, as numbers and trees to compare.
struct Compared {
  std::vector<std::vector<double>> values;
  std::vector<std::vector<Count>> counts;
  std::vector<std::string> trees;

  bool operator==(const Compared &) const = default;
};

Compared compared(const analysis::Results &results) {
  Compared c;
  for (const auto &distance : results.distances) {
    c.values.push_back(distance.values);
    c.values.push_back(distance.errors);
    c.values.push_back(distance.jackknife_errors);
    for (const auto &interval : distance.intervals)
      c.values.push_back({interval.standard_error, interval.low, interval.high});
  }
  for (const auto &interval : results.overall)
    c.values.push_back({interval.standard_error, interval.low, interval.high});
  for (const auto &tree : results.trees) {
    std::vector<Count> counts;
    for (Count b = 0; b < tree.branches.size; ++b)
      counts.push_back(tree.branches.ptr_brns[b].bootstrap);
    c.counts.push_back(counts);
    if (tree.consensus) c.trees.push_back(exports::newick(*tree.consensus));
    c.trees.insert(c.trees.end(), tree.replicate_trees.begin(), tree.replicate_trees.end());
  }
  return c;
}

analysis::Plan everything(pool::Pool *threads) {
  analysis::Plan plan = plan_of(close_lakes, {&standard_distance(), &da_distance()},
                                {Tree_method::upgma, Tree_method::nj}, 25);
  plan.intervals = plan.consensus = plan.replicate_trees = plan.jackknife = true;
  plan.threads = threads;
  return plan;
}

// The same bits with the work on the calling thread alone (the replicates
// one after the other) and shared out over four threads.
TEST(Analysis, TheSameResultsOnAnyNumberOfThreads) {
  pool::Pool none(0), four(4);
  Recording quiet_one(true), quiet_other(true);
  const Compared alone = compared(analysis::run(everything(&none), quiet_one));
  const Compared shared = compared(analysis::run(everything(&four), quiet_other));
  ASSERT_EQ(alone.counts.size(), 4u);
  EXPECT_EQ(alone.trees.size(), 4u * (1 + 25));
  EXPECT_TRUE(alone == shared);
}

// What a bootstrap or a jackknife leaves in the records changes nothing
// after it: a distance that takes the heterozygosities after a bootstrap of
// the standard distance, and the trees after a jackknife, are those of a run
// without them.
TEST(Analysis, WhatABootstrapOrAJackknifeLeavesChangesNothingAfterIt) {
  const Distance_stage &minimum = *distance_stage("dm");
  Recording sink(true);
  const analysis::Results after =
      analysis::run(plan_of(close_lakes, {&standard_distance(), &minimum}, {Tree_method::nj}, 10),
                    sink);
  const analysis::Results alone = analysis::run(plan_of(close_lakes, {&minimum}, {}, 0), sink);
  EXPECT_EQ(after.distances[1].values, alone.distances[0].values);

  analysis::Plan with_jackknife =
      plan_of(close_lakes, {&standard_distance()}, {Tree_method::upgma}, 10);
  const Compared plain = compared(analysis::run(with_jackknife, sink));
  with_jackknife.jackknife = true;
  Compared jackknifed = compared(analysis::run(with_jackknife, sink));
  jackknifed.values[2].clear();  // the jackknife's own errors
  EXPECT_TRUE(plain == jackknifed);
}

// Sums from elsewhere: a source that gives the sizes and fills the records
// once they are had stands for the data file's scan and loading pass.
TEST(Analysis, ASourceOfSumsTakesThePlaceOfTheDataFile) {
  struct Same_file_elsewhere : analysis::Source {
    std::string file = fixture(close_lakes);
    mutable bool filled = false;
    Sizes sizes() const override {
      Sizes s;
      getnum(file.c_str(), &s.max_number_alleles, &s.number_loci, &s.number_populations,
             &s.number_registered_loci, &s.size_population_names);
      return s;
    }
    int fill(Records &r) const override {
      filled = r.allocated();
      const Sizes &s = r.sizes;
      return prepgn(file.c_str(), &r.loci, &r.poplist, s.max_number_alleles, s.number_populations,
                    s.number_registered_loci, s.size_population_names);
    }
  } source;
  analysis::Plan from_source = everything(nullptr);
  from_source.data_file = "not read";
  from_source.source = &source;
  testing::internal::CaptureStdout();  // the loading pass's progress lines
  Recording sink(true);
  const Compared elsewhere = compared(analysis::run(from_source, sink));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(source.filled);
  EXPECT_EQ(sink.heard.front(), "scanned");
  EXPECT_TRUE(elsewhere == compared(analysis::run(everything(nullptr), sink)));
}

}  // namespace
