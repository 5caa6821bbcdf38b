// The heterozygosities of a batch of replicates (bthtrzgs) finished by
// htrzgs_summed against htrzgs itself, replicate by replicate: the same
// codes, messages and bits, on records with estimates out of range either
// way, for a replicate that drew no registered locus, one whose weights sum
// above the number of loci and one that drew a locus three times, with the
// populations and replicates in more groups than the batch keeps at once
// and the populations split in uneven blocks as threads take them, at
// every vector width the CPU has.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "diag.h"
#include "every_width.h"
#include "records_fixture.h"
#include "stats.h"

namespace {

constexpr Count populations = 37;
constexpr Count replicates = 70;

// Estimates of very different sizes, so that any other order of a sum over
// loci shows in the last bits; two of them out of range.
struct RandomEstimates : stats_test::Records {
  RandomEstimates(Count loci_count, Count registered)
      : Records(loci_count, populations, registered) {
    std::mt19937_64 random(20261223);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Count index = 0; index < registered; ++index)
      for (Count population = 0; population < populations; ++population)
        locus(index).population[population].unbiased_estimate_sum_square =
            (index % 2 == 0 ? 1e-9 : 0.2) + 0.7 * unit(random);
    if (registered > 1) {
      locus(1).population[3].unbiased_estimate_sum_square = -0.3;
      locus(0).population[30].unbiased_estimate_sum_square = 1.4;
    }
  }
};

// A heterozygosity record of its own, filled with a mark so that what a
// stage leaves untouched shows.
struct Heterozygosities {
  std::vector<size_r> mean, variance;
  Rvcdata mean_vector{}, variance_vector{};
  Htrdata record{};
  explicit Heterozygosities(Count number_loci)
      : mean(populations, 7.5), variance(populations, -7.5) {
    mean_vector = Rvcdata{populations, mean.data(), nullptr};
    variance_vector = Rvcdata{populations, variance.data(), nullptr};
    record = Htrdata{&mean_vector, &variance_vector, number_loci, nullptr};
  }
};

struct Outcome {
  int code;
  std::string messages;
  std::vector<std::uint64_t> bits;  // of the means, then of the variances
  Count number_loci;
  bool operator==(const Outcome &) const = default;
};

template <typename Stage>
Outcome captured(Heterozygosities &h, Stage stage) {
  Outcome outcome;
  std::optional<diag::Capture> capture;
  capture.emplace(outcome.messages);
  outcome.code = stage(&h.record);
  capture.reset();
  for (const std::vector<size_r> *numbers : {&h.mean, &h.variance})
    for (const size_r number : *numbers) {
      std::uint64_t bits;
      std::memcpy(&bits, &number, sizeof bits);
      outcome.bits.push_back(bits);
    }
  outcome.number_loci = h.record.number_loci;
  return outcome;
}

class HtrzgsBatch : public stats_test::AtEveryWidth {};

INSTANTIATE_TEST_SUITE_P(EveryWidth, HtrzgsBatch, stats_test::every_available_width(),
                         stats_test::width_name);

TEST_P(HtrzgsBatch, EveryReplicateGetsThePlainStagesCodesMessagesAndBits) {
  struct Case {
    const char *name;
    Count number_loci, registered;
  };
  const Case cases[] = {
      {"six registered and four monomorphic loci", 10, 6},
      {"a single locus (no variance)", 1, 1},
      {"no locus at all", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RandomEstimates run(c.number_loci, c.registered);
    stats_test::BootstrapWeights weights(-11, replicates, c.registered, c.number_loci);
    if (c.registered >= 3) {
      for (Count index = 0; index < c.registered; ++index) {
        weights.vectors[0].data[index] = 0;                               // only monomorphic loci
        weights.vectors[1].data[index] = index == 0 ? c.number_loci : 1;  // above n
        weights.vectors[2].data[index] = index == 2 ? 3 : 0;              // one locus thrice
      }
    }
    const Record_scan scan = scan_records(&run.loci, populations, c.registered);
    ASSERT_TRUE(scan.complete);
    std::vector<size_r> sums(2 * std::size_t{replicates} * populations, -1.0);
    for (auto [first, last] : {std::pair<Count, Count>{0, 5}, {5, 26}, {26, populations}})
      bthtrzgs(&run.loci, populations, c.registered, weights.vectors.data(), replicates, first,
               last, sums.data());

    for (Count r = 0; r < replicates; ++r) {
      SCOPED_TRACE("replicate " + std::to_string(r));
      const Tvcdata *drawn = &weights.vectors[r];
      Heterozygosities plain(c.number_loci), batched(c.number_loci);
      const Outcome expected = captured(plain, [&](Htrdata *h) {
        return htrzgs(h, &run.loci, c.number_loci, populations, c.registered, drawn);
      });
      const Outcome outcome = captured(batched, [&](Htrdata *h) {
        return htrzgs_summed(h, &run.loci, c.number_loci, populations, c.registered, drawn, &scan,
                             sums.data() + 2 * std::size_t{r} * populations);
      });
      EXPECT_EQ(outcome, expected);
      if (c.registered >= 3) {
        EXPECT_NE(expected.messages.find("out of range"), std::string::npos);
        if (r <= 1) {
          EXPECT_EQ(expected.code, r == 1 ? 21 : 0);
        }
      }
    }
  }
}

}  // namespace
