// The records scanned once (scan_records) stand for the scans htrzgs and
// stddst make of every locus and population: with the scan both stages give
// the codes, the messages in their order, and the bits they give without it,
// on records whose estimates J are in range, out of it either way, negative
// at a locus a replicate did not draw, or missing at a locus.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "records_fixture.h"
#include "stats.h"

namespace {

using stats_test::ThreePopulations;

struct Outcome {
  int heterozygosity_code = -1;
  int distance_code = -1;
  std::string messages;
  std::vector<size_r> numbers;  // means, variances, distances
};

// htrzgs, then stddst when htrzgs succeeded, with the scan or without it.
Outcome run_stages(ThreePopulations &run, bool scanned) {
  Outcome outcome;
  const Record_scan scan = scan_records(&run.loci, 3, 2);
  std::optional<diag::Capture> capture;
  capture.emplace(outcome.messages);
  outcome.heterozygosity_code =
      scanned ? htrzgs_scanned(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &scan)
              : htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci);
  if (outcome.heterozygosity_code == 0)
    outcome.distance_code =
        scanned ? stddst_scanned(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dstmtx,
                                 nullptr, &scan)
                : stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dstmtx, nullptr);
  capture.reset();
  outcome.numbers.assign(run.htrzgsty.mean->data, run.htrzgsty.mean->data + 3);
  outcome.numbers.insert(outcome.numbers.end(), run.htrzgsty.variance->data,
                         run.htrzgsty.variance->data + 3);
  outcome.numbers.insert(outcome.numbers.end(), run.dstmtx.data, run.dstmtx.data + 3);
  return outcome;
}

TEST(RecordScan, StagesGiveWithTheScanWhatTheyGiveWithout) {
  struct Case {
    const char *name;
    void (*spoil)(ThreePopulations &);
    int heterozygosity_code, distance_code;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"as loaded", [](ThreePopulations &) {}, 0, 0, 0},
      {"J above 1 and below 0 at the second locus",
       [](ThreePopulations &run) {
         run.set_estimates(0, {1.2, 0.5, 0.4});
         run.set_estimates(1, {0.3, -0.01, 1.5});
       },
       0, 11, 3},
      {"J below 0 at a locus of weight 0",
       [](ThreePopulations &run) {
         run.set_weights({0, 2});
         run.set_estimates(0, {0.5, -0.2, 0.5});
       },
       0, 11, 1},
      {"J in range, then the second locus without its population sums",
       [](ThreePopulations &run) {
         run.set_estimates(0, {1.5, 0.5, 0.4});
         run.locus(1).population = nullptr;
       },
       8, -1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ThreePopulations plain, scanned;
    Popdata *plain_population = plain.locus(1).population;
    Popdata *scanned_population = scanned.locus(1).population;
    c.spoil(plain);
    c.spoil(scanned);
    const Outcome without = run_stages(plain, false);
    const Outcome with = run_stages(scanned, true);
    plain.locus(1).population = plain_population;
    scanned.locus(1).population = scanned_population;
    EXPECT_EQ(without.heterozygosity_code, c.heterozygosity_code);
    EXPECT_EQ(without.distance_code, c.distance_code);
    std::size_t warnings = 0;
    for (std::size_t at = without.messages.find("out of range"); at != std::string::npos;
         at = without.messages.find("out of range", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(with.heterozygosity_code, without.heterozygosity_code);
    EXPECT_EQ(with.distance_code, without.distance_code);
    EXPECT_EQ(with.messages, without.messages);
    EXPECT_EQ(std::memcmp(with.numbers.data(), without.numbers.data(),
                          without.numbers.size() * sizeof(size_r)),
              0);
  }
}

}  // namespace
