// The bootstrap of every distance of the table, through its row alone,
// against a plain replicate loop of its stage written here (Reynolds'
// distance keeps two sums per pair in a batch; the standard distance and
// Nei's minimum distance take the heterozygosities of each replicate
// first): every replicate's messages and tree lengths and the support counts
// bit for bit, on one thread and on all, in batches of every size and one
// after the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap.h"
#include "diag.h"
#include "input.h"
#include "pool.h"
#include "stats.h"
#include "tree.h"

namespace {

constexpr unsigned every_sum = DSTSUMS_ALLELES | DSTSUMS_SQUARE_DIFFERENCE |
                               DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE | DSTSUMS_ABSOLUTE_DIFFERENCE |
                               DSTSUMS_HETEROZYGOSITY | DSTSUMS_SAMPLE_SIZE_TERM;

// A data file loaded with every distance sum, the observed distance of
// `name` and its NJ tree.
struct Observed : Records {
  Observed(const char *file, const char *name) {
    const std::string path = std::string(PELMOR_FIXTURES) + "/" + file;
    Sizes s;
    EXPECT_EQ(getnum(path.c_str(), &s.max_number_alleles, &s.number_loci, &s.number_populations,
                     &s.number_registered_loci, &s.size_population_names),
              0);
    s.derive();
    EXPECT_EQ(allocate(s), 0);
    EXPECT_EQ(prepds(&loci, s.number_populations, s.number_registered_loci, every_sum), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(prepgn(path.c_str(), &loci, &poplist, s.max_number_alleles, s.number_populations,
                     s.number_registered_loci, s.size_population_names),
              0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stewgt(s.number_registered_loci, &wgt_loci), 0);
    EXPECT_EQ(htrzgs(&htrzgsty, &loci, s.number_loci, s.number_populations,
                     s.number_registered_loci, &wgt_loci),
              0);
    std::string messages;
    std::optional<diag::Capture> capture;
    capture.emplace(messages);
    EXPECT_EQ(distance_stage(name)->stage(&htrzgsty, &loci, s.number_loci, s.number_populations,
                                          s.number_registered_loci, &wgt_loci, &dst),
              0);
    EXPECT_EQ(build_tree(Tree_method::nj, s.number_populations, &brnlist1, &dst), 0u);
    capture.reset();
  }
};

struct Trace {
  std::vector<std::string> messages;
  std::vector<std::vector<std::uint64_t>> lengths;
  std::vector<Count> support;
  std::int16_t idum = 0;
  bool operator==(const Trace &) const = default;
};

std::vector<std::uint64_t> lengths_of(const Btbrnlist &branches) {
  std::vector<std::uint64_t> bits(branches.size);
  for (Count b = 0; b < branches.size; ++b)
    std::memcpy(&bits[b], &branches.ptr_brns[b].length, sizeof(double));
  return bits;
}

void support_of(const Records &run, Trace &trace) {
  for (Count b = 0; b < run.sizes.number_branchs; ++b)
    trace.support.push_back(run.brnlist1.ptr_brns[b].bootstrap);
}

// rsmplc, the heterozygosities where the distance reads them, the
// distance, the NJ tree and the credit, one replicate after the other.
Trace plain_loop(const char *file, const char *name, unsigned replications, std::int16_t seed) {
  Observed run(file, name);
  const Sizes &s = run.sizes;
  const Distance_stage *stage = distance_stage(name);
  Trace trace;
  trace.idum = seed;
  for (unsigned cycle = 1; cycle <= replications; ++cycle) {
    std::string &messages = trace.messages.emplace_back();
    std::optional<diag::Capture> capture;
    capture.emplace(messages);
    EXPECT_EQ(rsmplc(&trace.idum, s.number_loci, s.number_registered_loci, &run.wgt_loci), 0);
    if (stage->heterozygosity) {
      EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                       s.number_registered_loci, &run.wgt_loci),
                0);
    }
    EXPECT_EQ(stage->stage(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                           s.number_registered_loci, &run.wgt_loci, &run.dstmtx),
              0);
    EXPECT_EQ(njt(&run.brnlist2, s.number_populations, &run.dstmtx), 0u);
    EXPECT_EQ(brncmp(&run.brnlist1, &run.brnlist2, s.number_branchs, s.size_partition), 0u);
    capture.reset();
    trace.lengths.push_back(lengths_of(run.brnlist2));
  }
  support_of(run, trace);
  return trace;
}

Trace engine(const char *file, const char *name, unsigned replications, std::int16_t seed,
             bootstrap::Plan plan) {
  Observed run(file, name);
  Trace trace;
  trace.idum = seed;
  plan.distance = &bootstrap::distance_of(*distance_stage(name));
  plan.method = Tree_method::nj;
  plan.replications = replications;
  plan.idum = &trace.idum;
  const bootstrap::Outcome outcome =
      bootstrap::run(run, plan, {nullptr, [&](const bootstrap::Replicate &r) {
                                   trace.messages.push_back(diag::text_of(r.records));
                                   trace.lengths.push_back(lengths_of(*r.branches));
                                 }});
  EXPECT_EQ(outcome.failure, nullptr);
  support_of(run, trace);
  return trace;
}

constexpr const char *close_lakes = "close_lakes_with_negative_distances_and_ties.dat";

TEST(FurtherDistances, BootstrapGivesThePlainLoopOnOneThreadAndOnAll) {
  pool::Pool one(1), all(pool::usable_cpus());
  for (const Distance_stage &row : distance_stages()) {
    const char *name = row.name;
    const Trace plain = plain_loop(close_lakes, name, 23, -5);
    for (Count batch : {Count{1}, Count{3}, Count{8}, Count{0}})
      for (pool::Pool *threads : {&one, &all}) {
        bootstrap::Plan plan;
        plan.batch = batch;
        plan.threads = threads;
        EXPECT_EQ(engine(close_lakes, name, 23, -5, plan), plain)
            << name << " in batches of " << batch << " on " << threads->size() << " threads";
      }
    bootstrap::Plan serial;
    serial.batched = false;
    EXPECT_EQ(engine(close_lakes, name, 23, -5, serial), plain) << name << " one after the other";
  }
}

// Without the distance sums a batch cannot read them: the replicates run
// one after the other, and each stops at its stage's failure.
TEST(FurtherDistances, ReplicatesWithoutTheirSumsFailAtTheFirstCycle) {
  Observed run(close_lakes, "nei72");
  finds(&run.loci);
  std::int16_t idum = -5;
  bootstrap::Plan plan{&bootstrap::distance_of(*distance_stage("rogers")), Tree_method::nj, 5,
                       &idum};
  std::string messages;
  const bootstrap::Outcome outcome =
      bootstrap::run(run, plan, {nullptr, [&](const bootstrap::Replicate &r) {
                                   messages += diag::text_of(r.records);
                                 }});
  EXPECT_EQ(outcome.cycle, 1u);
  EXPECT_STREQ(outcome.failure,
               "\r pelmor:(rogdst) fail to estimate Rogers' distances at %u cycle\n");
  EXPECT_NE(messages.find("File(ROGDST)"), std::string::npos) << messages;
}

}  // namespace
