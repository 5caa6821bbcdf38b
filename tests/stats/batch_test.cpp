// The sums of a batch of replicates (btstddst, btdadst) finished by
// stddst_summed and dadst_summed against the plain stages, replicate by
// replicate: the same bits in every distance, the same messages and codes,
// for batches of 1 to 13 replicates (every remainder of the sets of
// replicates a pass takes at each width), over loci enough for several runs
// and pairs enough for several tiles, at every vector width the CPU has.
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

constexpr Count populations = 23;
constexpr Count registered = 40;
constexpr Count monomorphic = 7;
constexpr Count replicates = 13;
constexpr std::size_t pairs = number_of_pairs(populations);

// Sums of very different sizes, so that any other order of a sum over loci
// shows in the last bits.
struct RandomLoci : stats_test::Records {
  RandomLoci(Count populations = ::populations, Count registered = ::registered)
      : Records(registered + monomorphic, populations, registered) {
    const std::size_t pairs = number_of_pairs(populations);
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Count index = 0; index < registered; ++index) {
      const double scale = index % 3 == 0 ? 1e-9 : 1.0;
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        pairwise_of(*locus(index).sum_product)[pair] = unit(random) * scale;
        pairwise_of(*locus(index).sum_square_root_product)[pair] = unit(random) * scale;
      }
      for (Count population = 0; population < populations; ++population)
        locus(index).population[population].unbiased_estimate_sum_square = 0.2 + 0.8 * unit(random);
    }
    stewgt(registered, &wgt_loci);
    htrzgs(&htrzgsty, &loci, number_loci, populations, registered, &wgt_loci);
  }
};

// Weight vectors of a bootstrap, zeros and repeats included.
struct Weights : stats_test::BootstrapWeights {
  explicit Weights(std::int16_t seed, Count registered = ::registered)
      : BootstrapWeights(seed, replicates, registered, registered + monomorphic) {}
};

// The batch's sums over three uneven blocks of pairs, as threads take them.
// Each test runs at one vector width, forced for the test's duration.
class BatchSums : public stats_test::AtEveryWidth {};

INSTANTIATE_TEST_SUITE_P(EveryWidth, BatchSums, stats_test::every_available_width(),
                         stats_test::width_name);

template <typename Sum>
std::vector<size_r> batch_sums(Sum sum, std::size_t pairs = ::pairs) {
  std::vector<size_r> sums(std::size_t{replicates} * pairs, -1.0);
  for (auto [first, last] : {std::pair<std::size_t, std::size_t>{0, 37}, {37, 200}, {200, pairs}})
    sum(first, last, sums.data());
  return sums;
}

struct Outcome {
  int code;
  std::string messages;
  std::vector<size_r> distances;
};

template <typename Stage>
Outcome captured(Utmtx &matrix, Stage stage) {
  Outcome outcome;
  std::optional<diag::Capture> capture;
  capture.emplace(outcome.messages);
  outcome.code = stage();
  capture.reset();
  outcome.distances.assign(matrix.data, matrix.data + matrix.size);
  return outcome;
}

void expect_same(const Outcome &plain, const Outcome &batch, Count replicate) {
  EXPECT_EQ(plain.code, batch.code) << "replicate " << replicate;
  EXPECT_EQ(plain.messages, batch.messages) << "replicate " << replicate;
  ASSERT_EQ(plain.distances.size(), batch.distances.size());
  EXPECT_EQ(std::memcmp(plain.distances.data(), batch.distances.data(),
                        plain.distances.size() * sizeof(size_r)),
            0)
      << "replicate " << replicate;
}

TEST_P(BatchSums, StandardDistanceOfEveryReplicateIsThatOfThePlainStage) {
  RandomLoci records;
  Weights weights(-11);
  for (Count count = 1; count <= replicates; ++count) {
    std::vector<size_r> sums = batch_sums([&](std::size_t first, std::size_t last, size_r *into) {
      btstddst(&records.loci, records.number_loci, populations, registered, weights.vectors.data(),
               count, first, last, into);
    });
    for (Count r = 0; r < count; ++r) {
      ASSERT_EQ(htrzgs(&records.htrzgsty, &records.loci, records.number_loci, populations,
                       registered, &weights.vectors[r]),
                0);
      const Outcome plain = captured(records.dstmtx, [&] {
        return stddst(&records.htrzgsty, &records.loci, records.number_loci, populations,
                      registered, &weights.vectors[r], &records.dstmtx, nullptr);
      });
      // The distances land in the replicate's own sums, as run control keeps them.
      Utmtx in_place{static_cast<Count>(pairs), sums.data() + r * pairs, populations, nullptr};
      const Outcome batch = captured(in_place, [&] {
        return stddst_summed(&records.htrzgsty, &records.loci, records.number_loci, populations,
                             registered, &weights.vectors[r], &in_place, in_place.data);
      });
      expect_same(plain, batch, r);
    }
  }
}

TEST_P(BatchSums, DaDistanceOfEveryReplicateIsThatOfThePlainStage) {
  RandomLoci records;
  Weights weights(-4);
  for (Count count = 1; count <= replicates; ++count) {
    std::vector<size_r> sums = batch_sums([&](std::size_t first, std::size_t last, size_r *into) {
      btdadst(&records.loci, registered, populations, weights.vectors.data(), count, first, last,
              into);
    });
    for (Count r = 0; r < count; ++r) {
      const Outcome plain = captured(records.dstmtx, [&] {
        return static_cast<int>(dadst(&records.loci, records.number_loci, populations, registered,
                                      &weights.vectors[r], &records.dstmtx));
      });
      Utmtx in_place{static_cast<Count>(pairs), sums.data() + r * pairs, populations, nullptr};
      const Outcome batch = captured(in_place, [&] {
        return static_cast<int>(dadst_summed(&records.loci, records.number_loci, populations,
                                             registered, &weights.vectors[r], &in_place,
                                             in_place.data));
      });
      expect_same(plain, batch, r);
    }
  }
}

// A complete differentiation warns per pair, a negative variance per
// population, and weights above the number of loci fail: the finished
// replicates say so in the plain stages' words and order.
TEST_P(BatchSums, WarningsAndCodesComeAsFromThePlainStages) {
  stats_test::ThreePopulations records(2);  // no monomorphic locus
  records.set_products(0, {0.44, 0.0, 0.5});
  records.set_products(1, {0.29, 0.0, 0.375});
  records.set_root_products(0, {0.9, 0.0, 0.9});
  std::vector<Count> data = {1, 1, 2, 1};
  Tvcdata weights[2] = {{2, data.data(), nullptr}, {2, data.data() + 2, nullptr}};
  std::vector<size_r> std_sums(2 * 3), da_sums(2 * 3);
  btstddst(&records.loci, 2, 3, 2, weights, 2, 0, 3, std_sums.data());
  btdadst(&records.loci, 2, 3, weights, 2, 0, 3, da_sums.data());
  records.set_variances({-1e-9, 0.01, -2e-9});
  for (Count r = 0; r < 2; ++r) {
    Utmtx std_matrix{3, std_sums.data() + 3 * r, 3, nullptr};
    Utmtx da_matrix{3, da_sums.data() + 3 * r, 3, nullptr};
    const Outcome std_plain = captured(records.dstmtx, [&] {
      return stddst(&records.htrzgsty, &records.loci, 2, 3, 2, &weights[r], &records.dstmtx,
                    nullptr);
    });
    const Outcome std_batch = captured(std_matrix, [&] {
      return stddst_summed(&records.htrzgsty, &records.loci, 2, 3, 2, &weights[r], &std_matrix,
                           std_matrix.data);
    });
    EXPECT_EQ(std_plain.code, std_batch.code);
    EXPECT_EQ(std_plain.messages, std_batch.messages);
    const Outcome da_plain = captured(records.dstmtx, [&] {
      return static_cast<int>(dadst(&records.loci, 2, 3, 2, &weights[r], &records.dstmtx));
    });
    const Outcome da_batch = captured(da_matrix, [&] {
      return static_cast<int>(
          dadst_summed(&records.loci, 2, 3, 2, &weights[r], &da_matrix, da_matrix.data));
    });
    EXPECT_EQ(da_plain.code, da_batch.code);
    EXPECT_EQ(da_plain.messages, da_batch.messages);
    if (r == 0) {
      EXPECT_EQ(std_batch.code, 0);
      EXPECT_EQ(std_batch.distances, std_plain.distances);
      EXPECT_EQ(da_batch.distances, da_plain.distances);
      EXPECT_NE(std_batch.messages.find("complete differentiation"), std::string::npos);
    } else {
      EXPECT_EQ(std_batch.code, 31);
      EXPECT_EQ(da_batch.code, 21);
    }
  }
}

// Loci for three runs and a half, pairs for dozens of groups, blocks that
// begin anywhere: every replicate's sums of both distances, bit for bit, as
// a plain loop over the loci in order takes them.
TEST_P(BatchSums, LociOfSeveralRunsAndPairsOfManyGroupsGiveThePlainSums) {
  constexpr Count many_populations = 61, many_loci = 450;
  const std::size_t many_pairs = number_of_pairs(many_populations);
  RandomLoci records(many_populations, many_loci);
  Weights weights(-29, many_loci);
  for (const bool da : {false, true}) {
    const std::vector<size_r> sums = batch_sums(
        [&](std::size_t first, std::size_t last, size_r *into) {
          if (da)
            btdadst(&records.loci, many_loci, many_populations, weights.vectors.data(), replicates,
                    first, last, into);
          else
            btstddst(&records.loci, records.number_loci, many_populations, many_loci,
                     weights.vectors.data(), replicates, first, last, into);
        },
        many_pairs);
    for (Count r = 0; r < replicates; ++r) {
      const Tvcdata &weight = weights.vectors[r];
      std::int64_t drawn = 0;
      for (Count l = 0; l < many_loci; ++l) drawn += weight.data[l];
      const size_r start =
          da ? static_cast<size_r>(drawn) : static_cast<size_r>(records.number_loci - drawn);
      for (std::size_t pair = 0; pair < many_pairs; ++pair) {
        size_r sum = start;
        for (Count l = 0; l < many_loci; ++l) {
          if (weight.data[l] == 0) continue;
          const Locdata &locus = records.loci.locus[l];
          const size_r factor = weight.data[l];
          if (da)
            sum = sum - pairwise_of(*locus.sum_square_root_product)[pair] * factor;
          else
            sum = pairwise_of(*locus.sum_product)[pair] * factor + sum;
        }
        const size_r batch = sums[r * many_pairs + pair];
        ASSERT_EQ(std::memcmp(&sum, &batch, sizeof sum), 0)
            << (da ? "DA" : "standard") << " replicate " << r << " pair " << pair;
      }
    }
  }
}

}  // namespace
