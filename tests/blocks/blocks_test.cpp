// The block sums against sums formed directly from the allele counts, over
// sites of three contigs cut into blocks of uneven sizes; the statistics of
// weighted blocks against the same sites counted one by one; the weighted
// jackknife against its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "stats.h"

namespace {

constexpr Count populations = 3;

struct Site {
  const char *contig;
  std::int64_t position;
  std::vector<std::uint32_t> counts;  // populations x 2 alleles
  // Gene copies per population, the divisor of the frequencies; in these sites it equals the sum
  // of the population's two counts.
  std::vector<std::uint32_t> called;
};

// Three contigs; with windows of 100 bases: chr1 has blocks of 3 and 1
// sites, chr2 one of 2 (one of them monomorphic), chr3 one of 1.
const std::vector<Site> sites = {
    {"chr1", 5, {3, 1, 2, 2, 0, 4}, {4, 4, 4}},    {"chr1", 50, {1, 5, 6, 0, 3, 3}, {6, 6, 6}},
    {"chr1", 100, {2, 2, 1, 3, 4, 0}, {4, 4, 4}},  {"chr1", 101, {5, 1, 2, 4, 3, 3}, {6, 6, 6}},
    {"chr2", 7, {4, 0, 4, 0, 6, 0}, {4, 4, 6}},    {"chr2", 90, {1, 3, 2, 2, 2, 2}, {4, 4, 4}},
    {"chr3", 1000, {2, 4, 5, 1, 0, 6}, {6, 6, 6}},
};

// The two alleles of population k lie next to each other, so the first site gives population 0,
// allele 0 the frequency 3 / 4 = 0.75.
double frequency(const Site &site, Count k, int allele) {
  return static_cast<double>(site.counts[k * 2u + allele]) / site.called[k];
}

// Feeds the sites in their listed order, which the builder insists on. The first number of the
// rule is the window in bases, the second the most sites a block may hold, where 0 sets no such
// limit.
blocks::Record record_of(blocks::Rule rule, std::uint32_t terms) {
  const blocks::Layout layout{populations, terms};
  blocks::Site_terms reader(populations, blocks::distance_sums_of(terms));
  blocks::Builder builder(layout, rule);
  for (const Site &site : sites) {
    // The odd slots hold the second allele; if all three are 0, as at chr2 position 7, one allele
    // is left.
    const bool monomorphic = site.counts[1] + site.counts[3] + site.counts[5] == 0;
    // A monomorphic site keeps its one allele, as the data file does.
    if (monomorphic)
      builder.add(site.contig, site.position, nullptr, 1);
    else
      builder.add(site.contig, site.position,
                  &reader.locus(site.counts.data(), site.called.data(), 2), 2);
  }
  return builder.take();
}

// One bit per pair term, all set: three terms would give (1 << 3) - 1 = 7.
const std::uint32_t all_terms = (1u << blocks::number_pair_terms) - 1;

TEST(BlockSums, MatchDirectSumsOverThreeContigsOfUnevenBlocks) {
  const blocks::Record record = record_of({100, 0}, all_terms);
  ASSERT_EQ(record.contigs, (std::vector<std::string>{"chr1", "chr2", "chr3"}));
  ASSERT_EQ(record.blocks.size(), 4u);
  // Indices into sites. Position 100 still falls in the first window and 101 opens the next, so
  // windows run 1 to 100, 101 to 200; a new contig also starts a block.
  const std::vector<std::vector<std::size_t>> members = {{0, 1, 2}, {3}, {4, 5}, {6}};
  // A block's ends are the positions of its outermost sites, not the window's borders: the first
  // block runs from 5 to 100.
  const std::int64_t firsts[] = {5, 101, 7, 1000}, lasts[] = {100, 101, 90, 1000};
  for (std::size_t b = 0; b < members.size(); ++b) {
    const blocks::Block &block = record.blocks[b];
    EXPECT_EQ(block.first, firsts[b]);
    EXPECT_EQ(block.last, lasts[b]);
    EXPECT_EQ(block.sites, members[b].size());
    // The monomorphic site of chr2 counts among the block's sites but not among its registered
    // ones, hence 1 against 2.
    EXPECT_EQ(block.registered, b == 2 ? 1u : members[b].size());
    // Counts the pairs in packed order, (0,1), (0,2), (1,2), the order in which the record keeps
    // them within a term.
    std::size_t pair = 0;
    for (Count k = 0; k < populations; ++k)
      for (Count l = k + 1; l < populations; ++l, ++pair) {
        double product = 0, root = 0, square = 0, absolute = 0, rogers = 0;
        for (std::size_t s : members[b]) {
          // Without this the site, fixed for the same allele everywhere, would add 1 to both the
          // product and the root sums.
          if (b == 2 && s == 4) continue;  // monomorphic: no terms
          // Kept per site because the root is taken before summing: two sites of 0.5 give 0.5 +
          // 0.5 = 1, whereas the root of half their total would be about 0.707.
          double site_square = 0;
          for (int a = 0; a < 2; ++a) {
            const double x = frequency(sites[s], k, a), y = frequency(sites[s], l, a);
            product += x * y;
            root += std::sqrt(x * y);
            site_square += (x - y) * (x - y);
            absolute += std::fabs(x - y);
          }
          square += site_square;
          rogers += std::sqrt(site_square / 2);
        }
        EXPECT_NEAR(record.pairs_of(b, blocks::Pair_term::product)[pair], product, 1e-12);
        EXPECT_NEAR(record.pairs_of(b, blocks::Pair_term::root_product)[pair], root, 1e-12);
        EXPECT_NEAR(record.pairs_of(b, blocks::Pair_term::square_difference)[pair], square, 1e-12);
        EXPECT_NEAR(record.pairs_of(b, blocks::Pair_term::root_half_square_difference)[pair],
                    rogers, 1e-12);
        EXPECT_NEAR(record.pairs_of(b, blocks::Pair_term::absolute_difference)[pair], absolute,
                    1e-12);
      }
    for (Count k = 0; k < populations; ++k) {
      double estimate = 0;
      for (std::size_t s : members[b]) {
        if (b == 2 && s == 4) continue;
        const double n = sites[s].called[k];
        const double x = frequency(sites[s], k, 0), y = frequency(sites[s], k, 1);
        // Homozygosity corrected for sample size, which needs n of at least 2. Counts 5 and 1 give
        // (6 * 26/36 - 1) / 5 = 2/3, the chance that two copies drawn without replacement are
        // alike.
        estimate += (n * (x * x + y * y) - 1) / (n - 1);
      }
      EXPECT_NEAR(record.populations_of(b, blocks::Population_term::estimate)[k], estimate, 1e-12);
    }
  }
}

TEST(BlockSums, RunsOfSitesAndContigsCutTheBlocks) {
  // The window is wider than any position here, so what cuts is the limit of two sites and the
  // change of contig: chr1 gives 2 and 2, chr2 gives 2, chr3 gives 1.
  const blocks::Record record = record_of({1000000, 2}, blocks::bit(blocks::Pair_term::product));
  std::vector<std::uint64_t> sizes;
  for (const blocks::Block &block : record.blocks) sizes.push_back(block.sites);
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{2, 2, 2, 1}));
  EXPECT_EQ(record.sites(), sites.size());
}

TEST(BlockSums, SitesOutOfOrderAreRefused) {
  blocks::Builder builder({populations, 0}, {});
  builder.add("chr1", 20, nullptr, 1);
  // A refused site leaves the builder usable, as the next call goes on with chr2.
  EXPECT_THROW(builder.add("chr1", 10, nullptr, 1), blocks::Order_error);
  builder.add("chr2", 5, nullptr, 1);
  // Position 30 lies beyond the 20 seen before, but chr1 was left for chr2 and a contig may not be
  // resumed.
  EXPECT_THROW(builder.add("chr1", 30, nullptr, 1), blocks::Order_error);
}

TEST(BlockSums, MergedInOrderEqualOneRecord) {
  blocks::Record whole = record_of({100, 0}, all_terms);
  blocks::Record first = whole, second = whole;
  // Cut after chr1: the blocks of chr2 and chr3 in the second part.
  first.blocks.resize(2);
  first.contigs.resize(1);
  // The sums lie block after block, this many values for each, so cutting after two blocks means
  // cutting at twice this length.
  const std::size_t pair_values = whole.layout.kept() * whole.layout.pairs();
  const std::size_t population_values = blocks::number_population_terms * whole.layout.populations;
  first.pair_sums.resize(2 * pair_values);
  first.population_sums.resize(2 * population_values);
  second.contigs = {"chr2", "chr3"};
  second.blocks.erase(second.blocks.begin(), second.blocks.begin() + 2);
  // A block names its contig by index into its own record's list, so chr2 and chr3 move from 1 and
  // 2 to 0 and 1; append has to shift them back.
  for (blocks::Block &block : second.blocks) block.contig -= 1;
  second.pair_sums.erase(second.pair_sums.begin(), second.pair_sums.begin() + 2 * pair_values);
  second.population_sums.erase(second.population_sums.begin(),
                               second.population_sums.begin() + 2 * population_values);
  first.append(second);
  // Exact equality, with no tolerance: merging has to keep the sums as they are, not form them
  // again.
  EXPECT_EQ(first.pair_sums, whole.pair_sums);
  EXPECT_EQ(first.population_sums, whole.population_sums);
  EXPECT_EQ(first.blocks.back().contig, 2u);
  // The contigs of the second part are in the record by now, so adding them again must be refused.
  EXPECT_THROW(first.append(second), std::invalid_argument);
}

// Block b counted w_b times gives what each of its sites counted w_b times
// gives: the same sums as one-site blocks with those weights.
TEST(BlockStatistics, WeightedBlocksEqualTheirSitesWeighted) {
  const blocks::Record blocked = record_of({100, 0}, all_terms);
  const blocks::Record single = record_of({1000000, 1}, all_terms);
  const std::vector<std::uint32_t> block_weights = {2, 0, 1, 3};
  // The block weights spread over their members: sites 0 to 2 take 2, site 3 takes 0, sites 4 and
  // 5 take 1, site 6 takes 3.
  const std::vector<std::uint32_t> site_weights = {2, 2, 2, 0, 1, 1, 3};
  const blocks::Summary a = blocks::summary_of(blocked, block_weights);
  const blocks::Summary b = blocks::summary_of(single, site_weights);
  // Weighted count of sites, the monomorphic one included: 2 * 3 + 0 * 1 + 1 * 2 + 3 * 1 = 11.
  EXPECT_EQ(a.sites, 11);
  EXPECT_EQ(a.sites, b.sites);
  for (Count k = 0; k < populations; ++k) EXPECT_NEAR(a.mean[k], b.mean[k], 1e-12);
  EXPECT_NEAR(a.ht, b.ht, 1e-12);
  for (const Distance_stage &kind : distance_stages()) {
    if (!blocks::computes(kind)) continue;
    double x[3], y[3];
    // The summary passed in is the one made from the same record and weights; the two must be kept
    // together.
    blocks::distances_of(blocked, block_weights, kind, a, x);
    blocks::distances_of(single, site_weights, kind, b, y);
    for (int pair = 0; pair < 3; ++pair)
      EXPECT_NEAR(x[pair], y[pair], 1e-12) << kind.name << " pair " << pair;
  }
}

TEST(BlockJackknife, OneSiteBlocksGiveTheDeleteOneJackknife) {
  // Equal blocks: the weighted jackknife is the ordinary one,
  // sqrt((n - 1) / n sum (t_j - mean)^2).
  const std::vector<double> deleted = {1.0, 1.5, 0.5, 2.0};
  const std::vector<std::uint64_t> sizes = {1, 1, 1, 1};
  const double mean = 1.25;
  double squares = 0;
  for (double t : deleted) squares += (t - mean) * (t - mean);
  // With equal blocks the full estimate cancels out of the deviations, so 1.2 may differ from the
  // mean. The squares sum to 1.25, and the error is the root of 0.9375.
  EXPECT_NEAR(blocks::jackknife_error(1.2, deleted, sizes), std::sqrt(3.0 / 4.0 * squares), 1e-12);
  // A single block leaves nothing to compare: h is 3 / 3 = 1, and the divisor h - 1 is zero.
  EXPECT_TRUE(std::isnan(
      blocks::jackknife_error(1.0, std::vector<double>{1.0}, std::vector<std::uint64_t>{3})));
}

TEST(BlockJackknife, UnequalBlocksFollowBusingsPseudoValues) {
  // n = 2 blocks of 1 and 3 sites, N = 4: h = 4 and 4/3.
  const double full = 2.0, t1 = 1.0, t2 = 3.0;
  const double estimate = 2 * full - (1 - 0.25) * t1 - (1 - 0.75) * t2;  // 2.5
  // Pseudo-values h * full - (h - 1) * t, here 5 and 5/3.
  const double p1 = 4 * full - 3 * t1, p2 = 4.0 / 3 * full - (1.0 / 3) * t2;
  // Each squared deviation is divided by its h - 1, that is 3 and 1/3; both terms come to about
  // 2.083, and so does their mean.
  const double variance =
      ((p1 - estimate) * (p1 - estimate) / 3 + (p2 - estimate) * (p2 - estimate) / (1.0 / 3)) / 2;
  EXPECT_NEAR(blocks::jackknife_error(full, std::vector<double>{t1, t2},
                                      std::vector<std::uint64_t>{1, 3}),
              std::sqrt(variance), 1e-12);
}

}  // namespace

namespace {

// A batch of replicates gives each the bits distances_of gives it alone.
TEST(BlockStatistics, BatchedReplicatesHaveTheBitsOfOneAtATime) {
  const blocks::Record record = record_of({100, 0}, all_terms);
  // Each row sums to 4, like four draws from the four blocks; the third takes one block four
  // times, so that zero weights are covered too.
  const std::vector<std::vector<std::uint32_t>> weights = {{1, 1, 1, 1},
                                                           {2, 0, 1, 1},
                                                           {0, 4, 0, 0},
                                                           {0, 0, 3, 1}};
  std::vector<blocks::Summary> summaries;
  for (const auto &w : weights) summaries.push_back(blocks::summary_of(record, w));
  pool::Pool threads(3);
  for (const Distance_stage &kind : distance_stages()) {
    if (!blocks::computes(kind)) continue;
    std::vector<std::vector<double>> batched(weights.size(), std::vector<double>(3));
    // Points into the vectors of batched, which must not be resized until the batch is done.
    // Weights, summaries and targets share the replicate's index.
    std::vector<double *> into;
    for (auto &values : batched) into.push_back(values.data());
    blocks::batch_distances(record, weights, kind, summaries, into, threads);
    for (std::size_t r = 0; r < weights.size(); ++r) {
      double alone[3];
      blocks::distances_of(record, weights[r], kind, summaries[r], alone);
      for (int pair = 0; pair < 3; ++pair)
        EXPECT_EQ(std::memcmp(&alone[pair], &batched[r][pair], sizeof(double)), 0)
            << kind.name << " replicate " << r;
    }
  }
}

}  // namespace
