// The observed distances with their sums over loci shared out over a pool
// (Distance::observed) against the plain stages and against the arithmetic
// written here pair by pair: the standard distance with its standard errors
// and the DA distance give the same code, messages and bits on one thread
// and on several, with pairs in several blocks, pairs that share no allele
// (their warnings in pair order), equal and resampled weights, and weights
// above the number of loci.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bootstrap.h"
#include "diag.h"
#include "pool.h"
#include "stats.h"
#include "stats/records_fixture.h"

namespace {

constexpr Count populations = 100;  // 4950 pairs
constexpr Count registered = 30;
constexpr std::size_t pairs = number_of_pairs(populations);

// Two-allele loci of random frequencies a (J = a^2 + b^2 with b = 1 - a,
// J_xy = a_x a_y + b_x b_y, S = sqrt(a_x a_y) + sqrt(b_x b_y)); populations
// 0 and 50 fixed for one allele, 51 and 99 for the other, so that the pairs
// across share no allele at any locus.
struct RandomLoci : stats_test::Records {
  RandomLoci() : Records(registered, populations, registered) {
    std::mt19937_64 random(20261224);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> a(populations);
    for (Count index = 0; index < registered; ++index) {
      for (double &frequency : a) frequency = unit(random);
      a[0] = a[50] = 1.0;
      a[99] = a[51] = 0.0;
      Locdata &at = locus(index);
      std::size_t pair = 0;
      for (Count k = 0; k < populations; ++k) {
        at.population[k].unbiased_estimate_sum_square = a[k] * a[k] + (1 - a[k]) * (1 - a[k]);
        for (Count l = k + 1; l < populations; ++l, ++pair) {
          pairwise_of(*at.sum_product)[pair] = a[k] * a[l] + (1 - a[k]) * (1 - a[l]);
          pairwise_of(*at.sum_square_root_product)[pair] =
              std::sqrt(a[k] * a[l]) + std::sqrt((1 - a[k]) * (1 - a[l]));
        }
      }
    }
  }
};

struct Outcome {
  int code;
  std::string messages;
  std::vector<std::uint64_t> bits;  // of the distances, then of the standard errors
  bool operator==(const Outcome &) const = default;
};

template <typename Stage>
Outcome captured(RandomLoci &run, bool errors, Stage stage) {
  for (Utmtx *matrix : {&run.dst, &run.dstmtx})
    for (std::size_t pair = 0; pair < pairs; ++pair) matrix->data[pair] = -1.0;
  Outcome outcome;
  std::optional<diag::Capture> capture;
  capture.emplace(outcome.messages);
  outcome.code = stage(&run.dst, errors ? &run.dstmtx : nullptr);
  capture.reset();
  for (const Utmtx *matrix : {&run.dst, &run.dstmtx})
    for (std::size_t pair = 0; pair < pairs; ++pair) {
      std::uint64_t bits;
      std::memcpy(&bits, &matrix->data[pair], sizeof bits);
      outcome.bits.push_back(bits);
    }
  return outcome;
}

std::vector<std::uint64_t> bits_of(const std::vector<size_r> &numbers) {
  std::vector<std::uint64_t> bits(numbers.size());
  std::memcpy(bits.data(), numbers.data(), numbers.size() * sizeof(size_r));
  return bits;
}

// Each pair on its own, its sums over the loci in list order with the
// stage's operations, then its distance and standard error.
std::vector<std::uint64_t> standard_by_pair(const RandomLoci &run) {
  const Count n = run.number_loci;
  const size_r *mean = run.htrzgsty.mean->data;
  const size_r *variance = run.htrzgsty.variance->data;
  std::uint32_t sum_weights = 0;
  for (Count index = 0; index < registered; ++index) sum_weights += run.wgt_loci.data[index];
  const size_r m0 = static_cast<size_r>(n - sum_weights);
  std::vector<size_r> distance(pairs), error(pairs);
  std::size_t pair = 0;
  for (Count k = 0; k < populations; ++k)
    for (Count l = k + 1; l < populations; ++l, ++pair) {
      size_r s1 = m0, s2 = m0, sk = m0, sl = m0, skl = m0;
      for (Count index = 0; index < registered; ++index) {
        if (run.wgt_loci.data[index] == 0) continue;
        const size_r f = run.wgt_loci.data[index];
        const Locdata &locus = run.loci.locus[index];
        const size_r jkl = pairwise_of(*locus.sum_product)[pair];
        const size_r pk = locus.population[k].unbiased_estimate_sum_square;
        const size_r pl = locus.population[l].unbiased_estimate_sum_square;
        s1 = jkl * f + s1;
        skl = (pl * pk) * f + skl;
        const size_r coef3 = jkl * f;
        sl = pl * coef3 + sl;
        sk = pk * coef3 + sk;
        s2 = jkl * coef3 + s2;
      }
      const size_r jk = 1.0 - mean[k], jl = 1.0 - mean[l];
      if (s1 == 0.0) {
        distance[pair] = error[pair] = MAXDISTANCE;
        continue;
      }
      const size_r jbar = s1 / n;
      distance[pair] = std::log(((1.0 - mean[l]) * jk) / (jbar * jbar)) / 2.0;
      const size_r t = ((((s2 / (jbar * jbar)) + (skl / ((2.0 * jk) * jl))) - (sk / (jbar * jk))) -
                        (sl / (jbar * jl))) /
                       (static_cast<size_r>(n) * (n - 1.0));
      const size_r f = ((variance[l] / ((4.0 * jl) * jl)) + variance[k] / ((4.0 * jk) * jk)) +
                       1.0 / (2.0 * n - 2.0);
      error[pair] = std::sqrt(std::max(0.0, t + f));
    }
  distance.insert(distance.end(), error.begin(), error.end());
  return bits_of(distance);
}

std::vector<std::uint64_t> da_by_pair(const RandomLoci &run) {
  std::uint32_t sum_weights = 0;
  for (Count index = 0; index < registered; ++index) sum_weights += run.wgt_loci.data[index];
  std::vector<size_r> distance(pairs);
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    size_r d = sum_weights;
    for (Count index = 0; index < registered; ++index)
      if (run.wgt_loci.data[index] != 0)
        d = d - pairwise_of(*run.loci.locus[index].sum_square_root_product)[pair] *
                    static_cast<size_r>(run.wgt_loci.data[index]);
    distance[pair] = d / run.number_loci;
  }
  return bits_of(distance);
}

TEST(ObservedDistances, SharedOverThePoolTheyAreThePlainStages) {
  struct Case {
    const char *name;
    std::int16_t seed;  // 0: equal weights
    bool above_n;
  };
  const Case cases[] = {
      {"equal weights", 0, false},
      {"resampled weights, zeros and repeats", -21, false},
      {"weights above the number of loci", 0, true},
  };
  pool::Pool one(1), several(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RandomLoci run;
    const Count n = registered;
    stats_test::BootstrapWeights resampled(c.seed, 1, registered, n);
    ASSERT_EQ(stewgt(registered, &run.wgt_loci), 0);
    if (c.seed != 0) std::copy_n(resampled.vectors[0].data, registered, run.wgt_loci.data);
    ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, n, populations, registered, &run.wgt_loci), 0);
    if (c.above_n) run.wgt_loci.data[4] = 2;
    const Records &records = run;
    for (const bool errors : {true, false}) {
      const Outcome standard = captured(run, errors, [&](Utmtx *into, Utmtx *se) {
        return stddst(&run.htrzgsty, &run.loci, n, populations, registered, &run.wgt_loci, into,
                      se);
      });
      const Outcome da = captured(run, false, [&](Utmtx *into, Utmtx *) {
        return static_cast<int>(dadst(&run.loci, n, populations, registered, &run.wgt_loci, into));
      });
      EXPECT_EQ(standard.code, c.above_n ? 31 : 0);
      if (!c.above_n) {
        EXPECT_NE(standard.messages.find("complete differentiation"), std::string::npos);
        const std::vector<std::uint64_t> by_pair = standard_by_pair(run);
        EXPECT_TRUE(
            std::equal(standard.bits.begin(), standard.bits.begin() + pairs, by_pair.begin()));
        if (errors) {
          EXPECT_EQ(standard.bits, by_pair);
        }
        EXPECT_TRUE(std::equal(da.bits.begin(), da.bits.begin() + pairs, da_by_pair(run).begin()));
      }
      for (pool::Pool *threads : {&one, &several}) {
        SCOPED_TRACE(std::to_string(threads->size()) + " threads");
        EXPECT_EQ(captured(run, errors,
                           [&](Utmtx *into, Utmtx *se) {
                             return bootstrap::distance_of(standard_distance())
                                 .observed(records, into, se, threads);
                           }),
                  standard);
        EXPECT_EQ(captured(run, false,
                           [&](Utmtx *into, Utmtx *) {
                             return bootstrap::distance_of(da_distance())
                                 .observed(records, into, nullptr, threads);
                           }),
                  da);
      }
    }
  }
}

}  // namespace
