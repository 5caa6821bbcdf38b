// The distances beyond the standard and the DA distance: the three-population
// example to the last bit (unequal samples and a monomorphic locus, which the
// differentiation distances read as well), their degenerate cases, and the
// batch form of every distance against its plain stage, replicate by
// replicate.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "diag.h"
#include "records_fixture.h"
#include "stats.h"
#include "store.h"

namespace {

using stats_test::Records;
using stats_test::warning;

// The fixture asks for all the sums, so that one set of records serves every distance. Tests about
// missing sums call prepds themselves with fewer flags.
constexpr unsigned every_sum = DSTSUMS_ALLELES | DSTSUMS_SQUARE_DIFFERENCE |
                               DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE | DSTSUMS_ABSOLUTE_DIFFERENCE |
                               DSTSUMS_HETEROZYGOSITY | DSTSUMS_SAMPLE_SIZE_TERM;

// The locus keeps its distance sums behind an untyped pointer. The cast holds only between prepds,
// which attaches them, and finds, which releases them and leaves the pointer null.
Dstsums &sums_of(Locdata &locus) { return *static_cast<Dstsums *>(locus.vptr_locdatainf); }

// Records with every distance sum attached.
struct WithDistanceSums : Records {
  WithDistanceSums(Count loci_count, Count populations, Count registered)
      : Records(loci_count, populations, registered) {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
    // only recorded here.
    EXPECT_EQ(prepds(&loci, populations, registered, every_sum), 0);
  }
  // This body runs before the destructor of Records, so the list of loci still exists while its
  // distance sums are released.
  ~WithDistanceSums() { finds(&loci); }

  // Values go to the populations in order from the first, so the list may not be longer than the
  // number of populations. These are the plain sums of squares, kept apart from the unbiased
  // estimates that set_estimates stores.
  void set_squares(Count index, std::initializer_list<double> squares) {
    Count population = 0;
    for (double square : squares) locus(index).population[population++].sum_square = square;
  }
  // The three lists run over the pairs in the same order and are copied from the first pair on.
  // None may be longer than the number of pairs, as nothing here checks the length.
  void set_differences(Count index, Count alleles, std::initializer_list<double> squares,
                       std::initializer_list<double> roots,
                       std::initializer_list<double> absolutes) {
    Dstsums &sums = sums_of(locus(index));
    sums.number_alleles = alleles;
    std::copy(squares.begin(), squares.end(), sums.sum_square_difference);
    std::copy(roots.begin(), roots.end(), sums.root_half_sum_square_difference);
    std::copy(absolutes.begin(), absolutes.end(), sums.sum_absolute_difference);
  }
  // Per population n and h, per pair Hs / (2 n~).
  void set_samples(Count index, std::initializer_list<double> sizes,
                   std::initializer_list<double> heterozygosities,
                   std::initializer_list<double> terms) {
    // In the terms n~ is the harmonic mean of the two sample sizes and Hs the mean of the two h.
    // For samples of 10 and 20 with h of 0.53333 and 0.33684, Hs is 0.43509 and n~ is 13.333, so
    // the term is 0.43509 / 26.667 = 0.016316.
    Dstsums &sums = sums_of(locus(index));
    std::copy(sizes.begin(), sizes.end(), sums.sample_size);
    std::copy(heterozygosities.begin(), heterozygosities.end(), sums.heterozygosity);
    store_pairs(pairwise_of(sums.sample_size_term, sums), 0, terms.begin(), terms.size());
  }
};

// Three populations, two registered loci and a monomorphic one, the sums
// those of these frequencies (sample sizes in brackets), formed as the
// loading pass forms them (tests/stats/distances_expected.py):
//   locus 1: (0.6 0.4)[10]  (0.2 0.8)[20]  (0.5 0.5)[16]
//   locus 2: (0.5 0.3 0.2)[12]  (0.1 0.6 0.3)[8]  (0 0.25 0.75)[10]
struct Example : WithDistanceSums {
  // The number of registered loci is fixed at 2, so a loci_count of 3 adds one monomorphic locus
  // and a loci_count of 2 adds none.
  explicit Example(Count loci_count) : WithDistanceSums(loci_count, 3, 2) {
    // The estimate corrects the sum of squares for the sample size as (n * sum - 1) / (n - 1). For
    // the first population that is (10 * 0.52 - 1) / 9 = 0.46667, and h below is 1 less this
    // value.
    set_estimates(0, {0.4666666666666667, 0.6631578947368423, 0.4666666666666667});
    // Pairs come in the order 1-2, 1-3, 2-3. For the first, 0.6 * 0.2 + 0.4 * 0.8 = 0.44.
    set_products(0, {0.44000000000000006, 0.5, 0.5});
    set_root_products(0, {0.9120955864630136, 0.994936153005124, 0.9486832980505138});
    set_squares(0, {0.52, 0.6800000000000002, 0.5});
    // For the pair 1-2 both alleles differ by 0.4: the squares add up to 0.32, the root of half of
    // that is 0.4, and the absolute differences add up to 0.8. The digits carry the rounding of
    // the loading pass and must not be tidied, because the results are compared to the last bit.
    set_differences(0, 2, {0.32, 0.01999999999999999, 0.18000000000000002},
                    {0.4, 0.09999999999999998, 0.30000000000000004},
                    {0.8, 0.19999999999999996, 0.6000000000000001});
    set_estimates(1, {0.32363636363636367, 0.38285714285714284, 0.5833333333333334});
    set_products(1, {0.29, 0.22500000000000003, 0.375});
    set_root_products(1, {0.8928198407402252, 0.6611596133733247, 0.8616399836459986});
    set_squares(1, {0.38, 0.45999999999999996, 0.625});
    // The third population lacks the first allele, yet the locus counts three alleles for every
    // pair.
    set_differences(1, 3, {0.26, 0.555, 0.33499999999999996},
                    {0.36055512754639896, 0.5267826876426369, 0.4092676385936225},
                    {0.7999999999999999, 1.1, 0.8999999999999999});
    set_samples(0, {10, 20, 16}, {0.5333333333333333, 0.3368421052631577, 0.5333333333333333},
                {0.016315789473684207, 0.021666666666666664, 0.012236842105263155});
    set_samples(1, {12, 8, 10}, {0.6763636363636363, 0.6171428571428572, 0.4166666666666667},
                {0.033685064935064936, 0.025048611111111112, 0.02907589285714286});
  }
};

// The order matters: the expected values of the first test and the module names of the test
// without loci are matched to this list by index. The standard and the DA distance are left out,
// as they are compared with their own stages.
const char *const new_distances[] = {"nei72",   "dm",          "chord",    "reynolds",
                                     "edwards", "rogers",      "provesti", "hudson_fst",
                                     "nei_gst", "hedrick_gst", "jost_d"};

// What a caller can observe of a stage, kept together so that a test can check the code, the
// messages and the distances of the same run.
struct Outcome {
  int code;
  std::string messages;
  std::vector<size_r> distances;
};

// A distance of the table for the records' weights: htrzgs first where the
// distance reads heterozygosities, as run control does.
Outcome run_distance(Records &run, const char *name) {
  // The lookup gives null for a name the table does not hold, and the code below relies on finding
  // an entry, so callers pass names from the table.
  const Distance_stage *stage = distance_stage(name);
  EXPECT_NE(stage, nullptr) << name;
  Outcome outcome;
  // The optional lets the capture begin and end at chosen points. It opens before htrzgs, so
  // warnings from there stand ahead of those of the distance itself.
  std::optional<diag::Capture> capture;
  capture.emplace(outcome.messages);
  if (stage->heterozygosity) {
    EXPECT_EQ(htrzgs(&run.htrzgsty, &run.loci, run.number_loci, run.number_populations,
                     run.number_registered_loci, &run.wgt_loci),
              0);
  }
  outcome.code = stage->stage(&run.htrzgsty, &run.loci, run.number_loci, run.number_populations,
                              run.number_registered_loci, &run.wgt_loci, &run.dst);
  // The capture ends here, while the string it writes to is still in place, and only then are the
  // results gathered.
  capture.reset();
  outcome.distances.assign(run.dst.data, run.dst.data + run.dst.size);
  return outcome;
}

// Comparing the first and the last case shows what a monomorphic locus does. The absolute
// differences of the first pair give (0.8 + 0.8) / 2 = 0.8, which provesti divides by 3 or by 2
// loci: 0.26667 or 0.4. Reynolds is 0.58 / (2 * 1.27) = 0.22835 either way, because such a locus
// adds nothing above or below the fraction.
TEST(Distances, ThreePopulationsToTheLastBit) {
  struct Case {
    const char *name;
    Count number_loci;
    std::array<Count, 2> weights;
    std::array<std::array<double, 3>, 11> distances;  // in the order of new_distances
  };
  // From tests/stats/distances_expected.py.
  const Case cases[] = {
      {"equal weights, one monomorphic locus",
       3,
       {1, 1},
       {{{0.15320844909338982, 0.1525857937910643, 0.12868015628269605},
         {0.06271967798283595, 0.06505050505050503, 0.05766917293233087},
         {0.2601127637290149, 0.4585389781620684, 0.25290229107131684},
         {0.22834645669291342, 0.2254901960784314, 0.2288888888888889},
         {0.25500625665315296, 0.3385775310627052, 0.2514469581598259},
         {0.25351837584879966, 0.20892756254754563, 0.23642254619787417},
         {0.26666666666666666, 0.21666666666666667, 0.25},
         {0.14815671964449428, 0.15306001188354143, 0.15378446115288233},
         {0.07928495371531798, 0.08329345081748918, 0.08247236612878064},
         {0.1687183212335089, 0.17697804388562538, 0.15914500696726705},
         {0.09713468665367983, 0.10219692785186392, 0.08356439414798908}}}},
      {"first locus twice",
       3,
       {2, 0},
       {{{0.154533936604964, 0.009901313648089865, 0.08275721923878676},
         {0.08327485380116961, -0.022222222222222254, 0.04327485380116969},
         {0.35161765414794566, 0.020255387979504214, 0.20526680779794493},
         {0.28571428571428575, 0.01999999999999999, 0.18000000000000002},
         {0.24208044604633175, 0.058102478403111474, 0.18496252223894122},
         {0.26666666666666666, 0.06666666666666665, 0.20000000000000004},
         {0.26666666666666666, 0.06666666666666665, 0.20000000000000004},
         {0.22305764411027576, -0.06666666666666665, 0.12982456140350895},
         {0.12336514669494529, -0.032258064516129246, 0.06880690885196675},
         {0.2241709337801065, -0.06785317018909946, 0.1250313351955837},
         {0.1149917627677101, -0.034482758620689884, 0.06037891268533787}}}},
      {"weights sum to n",
       3,
       {2, 1},
       {{{0.31774293754127186, 0.2151414997007447, 0.22371842731666788},
         {0.10435710488342076, 0.053939393939394065, 0.07930659983291583},
         {0.2829889863337476, 0.34896808061642737, 0.24099342025297388},
         {0.2459016393442623, 0.1676056338028169, 0.21384615384615385},
         {0.30713134342044807, 0.3410611287420616, 0.28342748646580596},
         {0.386851709182133, 0.24226089588087896, 0.3364225461978742},
         {0.39999999999999997, 0.25, 0.35000000000000003},
         {0.17107722112036183, 0.0911651728553136, 0.1464121843069212},
         {0.0923750499929537, 0.04806360846061378, 0.07822927276189852},
         {0.28134285182515656, 0.15988120690487354, 0.21278063158502608},
         {0.2082003164751429, 0.11746330893331892, 0.14597052699458501}}}},
      {"equal weights, no monomorphic locus",
       2,
       {1, 1},
       {{{0.3275446182139893, 0.32779488412674074, 0.25793704165591647},
         {0.09407951697425393, 0.09757575757575765, 0.0865037593984963},
         {0.2601127637290149, 0.4585389781620684, 0.25290229107131684},
         {0.22834645669291342, 0.2254901960784314, 0.2288888888888889},
         {0.31231760500871636, 0.4146710947374746, 0.3079583724332622},
         {0.3802775637731995, 0.31339134382131845, 0.35463381929681126},
         {0.4, 0.325, 0.375},
         {0.14815671964449428, 0.15306001188354143, 0.15378446115288233},
         {0.07928495371531807, 0.08329345081748908, 0.08247236612878064},
         {0.26612341578841014, 0.2787923554696361, 0.2323053989141673},
         {0.20292756464340678, 0.21326225369120205, 0.16330083940165732}}}},
  };
  for (const Case &c : cases) {
    for (std::size_t d = 0; d < std::size(new_distances); ++d) {
      SCOPED_TRACE(std::string(c.name) + ", " + new_distances[d]);
      // Fresh records for every distance, so no result or heterozygosity left by one stage can
      // reach the next.
      Example run(c.number_loci);
      run.set_weights({c.weights[0], c.weights[1]});
      const Outcome outcome = run_distance(run, new_distances[d]);
      ASSERT_EQ(outcome.code, 0);
      EXPECT_EQ(outcome.messages, "");
      EXPECT_EQ(run.dst.size, 3);
      EXPECT_EQ(run.dst.size_vector, 3);
      for (std::size_t pair = 0; pair < 3; ++pair)
        EXPECT_EQ(outcome.distances[pair], c.distances[d][pair]) << "pair " << pair;
    }
  }
}

// The table's own entries: ds and da give what their stages give.
TEST(Distances, TableRunsTheStandardAndTheDaDistanceAsTheirStages) {
  // run_distance writes to dst while the direct calls write to dstmtx, so the two results never
  // share memory.
  Example run(3);
  run.set_weights({1, 1});
  const Outcome da = run_distance(run, "da");
  ASSERT_EQ(dadst(&run.loci, 3, 3, 2, &run.wgt_loci, &run.dstmtx), 0u);
  EXPECT_EQ(std::memcmp(da.distances.data(), run.dstmtx.data, 3 * sizeof(size_r)), 0);
  // This call must come before the direct stddst below, which reads the heterozygosities that
  // run_distance has just had htrzgs compute for the same weights.
  const Outcome ds = run_distance(run, "ds");
  ASSERT_EQ(stddst(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dstmtx, nullptr), 0);
  EXPECT_EQ(std::memcmp(ds.distances.data(), run.dstmtx.data, 3 * sizeof(size_r)), 0);
  // Edwards' distance is the root of DA to the last bit.
  const Outcome edwards = run_distance(run, "edwards");
  for (std::size_t pair = 0; pair < 3; ++pair)
    EXPECT_EQ(edwards.distances[pair], std::sqrt(da.distances[pair]));
  // A name has to match as a whole: nei72 and nei_gst both begin with these letters, and still
  // nothing is found.
  EXPECT_EQ(distance_stage("nei"), nullptr);
}

// With weights of 0 and 0 the whole draw consists of monomorphic loci, at which all populations
// agree. Every distance is then 0, but a ratio of two sums becomes 0 / 0, and the stage has to
// settle on 0 and say so.
TEST(Distances, OnlyMonomorphicLociDrawnGiveZeroWithTheWarningsOfUndefinedRatios) {
  const std::string chord =
      warning("\r chorddst: no locus with a second allele: every distance is set to 0\n");
  // One warning per pair where the ratio is undefined for each pair; Jost's
  // D is 0 / (1 - 0), defined.
  const std::map<std::string, std::string> per_pair = {
      {"reynolds", "\r reyndst: a pair without diversity at any locus: its distance is set to 0\n"},
      {"hudson_fst",
       "\r hudsdst: a pair without diversity at any locus: its distance is set to 0\n"},
      {"nei_gst",
       "\r neigdst: a pair without diversity at any locus (Ht = 0): its distance is set to 0\n"},
      {"hedrick_gst",
       "\r hedgdst: a pair without diversity at any locus (Ht = 0): its distance is set to 0\n"}};
  for (const char *name : new_distances) {
    SCOPED_TRACE(name);
    Example run(3);
    run.set_weights({0, 0});
    const Outcome outcome = run_distance(run, name);
    ASSERT_EQ(outcome.code, 0);
    for (size_r distance : outcome.distances) EXPECT_EQ(distance, 0.0);
    // Chord has one divisor for all pairs, the number of alleles beyond the first summed over the
    // loci, so it warns once. The ratios in the map have a divisor per pair and warn three times
    // here.
    std::string expected = std::string(name) == "chord" ? chord : "";
    if (const auto found = per_pair.find(name); found != per_pair.end())
      for (int pair = 0; pair < 3; ++pair) expected += warning(found->second.c_str());
    EXPECT_EQ(outcome.messages, expected);
  }
}

// The two warnings come once per call, not once per pair, and the code stays 0. The list of module
// names follows the order of new_distances.
TEST(Distances, NoLocusAtAllGivesZeroAndBothWarnings) {
  const std::string modules[] = {"nei72dst", "dmdst",   "chorddst", "reyndst", "edwdst", "rogdst",
                                 "provdst",  "hudsdst", "neigdst",  "hedgdst", "jostdst"};
  for (std::size_t d = 0; d < std::size(new_distances); ++d) {
    SCOPED_TRACE(new_distances[d]);
    WithDistanceSums run(0, 3, 0);
    const Outcome outcome = run_distance(run, new_distances[d]);
    ASSERT_EQ(outcome.code, 0);
    for (size_r distance : outcome.distances) EXPECT_EQ(distance, 0.0);
    std::string expected =
        warning(("\r " + modules[d] + ": no locus available\n").c_str()) +
        warning(("\r " + modules[d] + ": no registered locus available\n").c_str());
    // htrzgs warns first where it runs.
    if (new_distances[d] == std::string("dm"))
      expected = warning("\r htrzgs: no locus available\n") + expected;
    EXPECT_EQ(outcome.messages, expected);
  }
}

// Two populations at one registered locus, `alleles` alleles, samples of
// 2 genes each.
struct Pair : WithDistanceSums {
  // The caller gives only the sums that matter to its case and the constructor derives the rest.
  // The sums need not belong to real frequencies, which lets a test reach a limit directly.
  Pair(Count loci_count, Count alleles, double product, double root_product, double square_x,
       double square_y, double square_difference)
      : WithDistanceSums(loci_count, 2, 1) {
    set_products(0, {product});
    set_root_products(0, {root_product});
    set_squares(0, {square_x, square_y});
    // The estimates are simply the plain sums of squares, without the correction for the sample
    // size.
    set_estimates(0, {square_x, square_y});
    set_differences(0, alleles, {square_difference}, {std::sqrt(square_difference * 0.5)}, {0.0});
    // With samples of 2 the factor n / (n - 1) is 2, so a sum of squares of 0.5 gives h = 1 and a
    // sum of 1 gives h = 0. The mean of equal sample sizes is 2 again, so the term divides Hs by
    // 4: for two h of 1 it is 0.25.
    const double hx = 2.0 * (1.0 - square_x), hy = 2.0 * (1.0 - square_y);
    set_samples(0, {2, 2}, {hx, hy}, {((hx + hy) / 2.0) / (2.0 * 2.0)});
    set_weights({1});
  }
};

// The two populations are fixed for different alleles: no common product, squares of 1 each, and a
// squared difference of 1 + 1 = 2. The logarithm would be infinite, so the stage stores
// MAXDISTANCE and warns, but it does not fail.
TEST(Distances, Nei72OfPopulationsSharingNoAlleleIsInfiniteUnlessAMonomorphicLocusCounts) {
  Pair apart(1, 2, 0.0, 0.0, 1.0, 1.0, 2.0);
  Outcome outcome = run_distance(apart, "nei72");
  ASSERT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.distances[0], MAXDISTANCE);
  EXPECT_EQ(outcome.messages,
            warning("\r nei72dst: complete differentiation: a pair shares no allele; its "
                    "distance is set to the maximum\n"));
  // The monomorphic locus adds 1 to each of the three sums, which makes them 2, 2 and 1. The
  // distance is ln(4) / 2, about 0.693, so it is finite and needs no warning.
  Pair with_monomorphic(2, 2, 0.0, 0.0, 1.0, 1.0, 2.0);
  outcome = run_distance(with_monomorphic, "nei72");
  EXPECT_EQ(outcome.distances[0], std::log((2.0 * 2.0) / (1.0 * 1.0)) / 2.0);
  EXPECT_EQ(outcome.messages, "");
}

TEST(Distances, IdenticalPopulationsFixedForOneAlleleEverywhere) {
  // One registered locus with a single allele of frequency 1 in both.
  Pair fixed(1, 1, 1.0, 1.0, 1.0, 1.0, 0.0);
  // Among these distances dm is the one that has htrzgs run first, so its only message comes from
  // there. Nei's distance of 1972 takes the logarithm of 1, and Jost's D divides 0 by 1, so both
  // reach 0 without a warning.
  for (const char *name : new_distances) {
    SCOPED_TRACE(name);
    const Outcome outcome = run_distance(fixed, name);
    ASSERT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.distances[0], 0.0);
    const std::string expected =
        std::string(name) == "chord"
            ? warning("\r chorddst: no locus with a second allele: every distance is set to 0\n")
        : std::string(name) == "reynolds"
            ? warning(
                  "\r reyndst: a pair without diversity at any locus: its distance is set to 0\n")
        : std::string(name) == "dm"
            ? warning("\r htrzgs: no variance is estimated for average heterozygousity\n")
        : std::string(name) == "hudson_fst"
            ? warning(
                  "\r hudsdst: a pair without diversity at any locus: its distance is set to 0\n")
        : std::string(name) == "nei_gst" ? warning(
                                               "\r neigdst: a pair without diversity at any locus "
                                               "(Ht = 0): its distance is set to 0\n")
        : std::string(name) == "hedrick_gst" ? warning(
                                                   "\r hedgdst: a pair without diversity at any "
                                                   "locus (Ht = 0): its distance is set to 0\n")
                                             : "";
    EXPECT_EQ(outcome.messages, expected);
  }
}

// Two samples of two genes, each of two different alleles: h = 1, so Hs = 1
// and 1 - Hs = 0. Ht = B / 2 + (G_x + G_y) / 4 + C = 1/4 + 1/4 + 1/4 with
// no monomorphic locus; Hudson's F = (1/2 - 1) / (1/2).
TEST(Distances, EveryGeneADifferentAlleleLeavesGstDefinedButNotItsStandardisedForms) {
  // A null in warned means that the stage must stay silent. Negative values are kept where the
  // ratio is defined: nei_gst is (0.75 - 1) / 0.75, about -0.333. The two forms that divide by 1 -
  // Hs have no value here and fall back to 0 with a warning.
  const struct {
    const char *name;
    double distance;
    const char *warned;
  } cases[] = {
      {"hudson_fst", -1.0, nullptr},
      {"nei_gst", (0.75 - 1.0) / 0.75, nullptr},
      {"hedrick_gst", 0.0,
       "\r hedgdst: a pair whose Hs is 1 (1 - Hs = 0): its distance is set to 0\n"},
      {"jost_d", 0.0, "\r jostdst: a pair whose Hs is 1 (1 - Hs = 0): its distance is set to 0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Pair apart(1, 2, 0.5, 1.0, 0.5, 0.5, 0.0);
    const Outcome outcome = run_distance(apart, c.name);
    ASSERT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.distances[0], c.distance);
    EXPECT_EQ(outcome.messages, c.warned != nullptr ? warning(c.warned) : "");
  }
}

TEST(Distances, EdwardsOfANegativeDaIsZeroWithAWarning) {
  // Identical populations whose frequencies add up to a little over 1.
  Pair close(1, 2, 1.0004, 1.0004, 1.0004, 1.0004, 0.0);
  // DA is about -0.0004 here. dadst keeps such a value, but its root does not exist, so this stage
  // puts 0 in its place.
  const Outcome outcome = run_distance(close, "edwards");
  ASSERT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.distances[0], 0.0);
  EXPECT_EQ(outcome.messages, warning("\r edwdst: a DA distance below 0: its root is set to 0\n"));
}

// The list leaves out nei72, dm and edwards, which manage with the sums that every locus record
// carries.
TEST(Distances, DistancesReadingSumsTheRunDidNotPrepareFailWithCodeFive) {
  const std::pair<const char *, const char *> needing[] = {
      {"chord", "CHORDDST"},      {"reynolds", "REYNDST"},   {"rogers", "ROGDST"},
      {"provesti", "PROVDST"},    {"hudson_fst", "HUDSDST"}, {"nei_gst", "NEIGDST"},
      {"hedrick_gst", "HEDGDST"}, {"jost_d", "JOSTDST"}};
  for (auto [name, module] : needing) {
    SCOPED_TRACE(name);
    // These records never went through prepds, so no distance sums are attached to their loci.
    stats_test::ThreePopulations run;
    const Outcome outcome = run_distance(run, name);
    EXPECT_EQ(outcome.code, 5);
    EXPECT_TRUE(stats_test::file_line_errors(outcome.messages, module)) << outcome.messages;
  }
  // Only the sums asked for exist.
  Records run(3, 3, 2);
  // Reynolds reads the squared differences themselves and rogers only the root of their half, so
  // with this one flag the first fails and the second runs.
  ASSERT_EQ(prepds(&run.loci, 3, 2, DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE), 0);
  EXPECT_EQ(run_distance(run, "reynolds").code, 5);
  EXPECT_EQ(run_distance(run, "rogers").code, 0);
  // Hudson's Fst reads the heterozygosities alone, Gst the sample-size term too.
  Records hudson(3, 3, 2);
  ASSERT_EQ(prepds(&hudson.loci, 3, 2, DSTSUMS_HETEROZYGOSITY), 0);
  EXPECT_EQ(run_distance(hudson, "hudson_fst").code, 0);
  EXPECT_EQ(run_distance(hudson, "nei_gst").code, 5);
  // Plain Records do not release distance sums on their own, unlike WithDistanceSums, so the test
  // pairs each prepds with a finds.
  finds(&hudson.loci);
  testing::internal::CaptureStderr();
  // The sums of the earlier call are still attached. A second prepds is refused with code 3, even
  // though it asks for a different sum, so finds has to come between two preparations.
  EXPECT_EQ(prepds(&run.loci, 3, 2, DSTSUMS_ABSOLUTE_DIFFERENCE), 3) << "attached twice";
  EXPECT_TRUE(stats_test::file_line_errors(testing::internal::GetCapturedStderr(), "PREPDS"));
  finds(&run.loci);
  EXPECT_EQ(run.locus(1).vptr_locdatainf, nullptr);
}

// The stage is called directly because run_distance expects htrzgs to succeed, which it would not
// with these weights.
TEST(Distances, WeightsAboveTheNumberOfLociFailWithCode21) {
  for (const char *name : new_distances) {
    SCOPED_TRACE(name);
    Example run(3);
    run.set_weights({1, 1});
    // dm's heterozygosities of the same n; htrzgs itself would refuse the weights.
    ASSERT_EQ(htrzgs(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci), 0);
    // The weights now sum to 4 with 3 loci. They change only after htrzgs has run, so dm gets as
    // far as its own check of the weights.
    run.set_weights({2, 2});
    // No distance of this example is -7, so finding it afterwards shows that the stage failed
    // before it wrote anything.
    std::fill_n(run.dst.data, 3, -7.0);
    std::string messages;
    std::optional<diag::Capture> capture;
    capture.emplace(messages);
    const int code =
        distance_stage(name)->stage(&run.htrzgsty, &run.loci, 3, 3, 2, &run.wgt_loci, &run.dst);
    capture.reset();
    EXPECT_EQ(code, 21);
    for (std::size_t pair = 0; pair < 3; ++pair)
      EXPECT_EQ(run.dst.data[pair], -7.0) << "the result is left untouched";
  }
}

// ------------------------------------------------------------ batches

constexpr Count populations = 23;
constexpr Count registered = 40;
constexpr Count monomorphic = 7;
constexpr Count replicates = 9;
// 23 populations make 23 * 22 / 2 = 253 pairs, which the batch test cuts into blocks of 37, 163
// and 53.
constexpr std::size_t pairs = number_of_pairs(populations);

// Sums of very different sizes, so that any other order of a sum over loci
// shows in the last bits.
struct RandomLoci : WithDistanceSums {
  // The seed is fixed, so every run sees the same numbers. They need not describe possible
  // populations, as the batch test compares two ways of computing and not the values themselves.
  RandomLoci() : WithDistanceSums(registered + monomorphic, populations, registered) {
    std::mt19937_64 random(20261223);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Count index = 0; index < registered; ++index) {
      // Every third locus is a thousand million times smaller than the others. Adding such terms
      // early or late rounds differently, which is what exposes a changed order.
      const double scale = index % 3 == 0 ? 1e-9 : 1.0;
      Dstsums &sums = sums_of(locus(index));
      // The count runs through 1 to 5, so the loci with a single allele, which add nothing to the
      // divisor of chord, are covered too.
      sums.number_alleles = static_cast<Count>(1 + index % 5);
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        pairwise_of(*locus(index).sum_product)[pair] = unit(random) * scale;
        pairwise_of(*locus(index).sum_square_root_product)[pair] = unit(random) * scale;
        pairwise_of(sums.sum_square_difference, sums)[pair] = unit(random) * scale;
        pairwise_of(sums.root_half_sum_square_difference, sums)[pair] = unit(random) * scale;
        pairwise_of(sums.sum_absolute_difference, sums)[pair] = unit(random) * scale;
        pairwise_of(sums.sample_size_term, sums)[pair] = unit(random) * scale;
      }
      for (Count population = 0; population < populations; ++population) {
        locus(index).population[population].unbiased_estimate_sum_square = 0.2 + 0.8 * unit(random);
        locus(index).population[population].sum_square = 0.2 + 0.8 * unit(random);
        sums.heterozygosity[population] = unit(random) * scale;
      }
    }
    // The weights have to be filled before htrzgs, which reads them.
    stewgt(registered, &wgt_loci);
    htrzgs(&htrzgsty, &loci, number_loci, populations, registered, &wgt_loci);
  }
};

// Weight vectors of a bootstrap, zeros and repeats included.
struct Weights : stats_test::BootstrapWeights {
  explicit Weights(std::int16_t seed)
      : BootstrapWeights(seed, replicates, registered, registered + monomorphic) {}
};

// The thirteen stages are the eleven distances above and the standard and DA distances. Each is
// computed twice per replicate, once by its plain stage and once from sums that the batch formed
// for all replicates together, and the two must agree in every bit.
TEST(Distances, BatchOfEveryDistanceGivesEachReplicateThePlainStagesBits) {
  const auto stages = distance_stages();
  ASSERT_EQ(stages.size(), 13u);
  for (std::size_t s = 0; s < stages.size(); ++s) {
    const Distance_stage &stage = stages[s];
    SCOPED_TRACE(stage.name);
    RandomLoci records;
    // The index is unsigned, so the subtraction wraps and the cast brings it back to a small
    // negative number: the seeds run from -3 to -15, and each stage gets different draws.
    Weights weights(static_cast<std::int16_t>(-3 - s));
    // A distance may need several sums per pair. The sums of replicate r begin at r *
    // per_replicate, and the block calls all write into this one array at the places of their own
    // pairs.
    const std::size_t per_replicate = stage.sums_per_pair * pairs;
    std::vector<size_r> sums(replicates * per_replicate, -1.0);
    // Three uneven blocks of pairs, as threads take them.
    for (auto [first, last] : {std::pair<std::size_t, std::size_t>{0, 37}, {37, 200}, {200, pairs}})
      stage.batch(&records.loci, records.number_loci, populations, registered,
                  weights.vectors.data(), replicates, first, last, sums.data());
    for (Count r = 0; r < replicates; ++r) {
      // The heterozygosities depend on the weights and there is room for one set only, so they are
      // computed anew for each replicate, before either form of the distance reads them.
      if (stage.heterozygosity) {
        ASSERT_EQ(htrzgs(&records.htrzgsty, &records.loci, records.number_loci, populations,
                         registered, &weights.vectors[r]),
                  0);
      }
      Outcome plain, batch;
      std::optional<diag::Capture> capture;
      capture.emplace(plain.messages);
      plain.code = stage.stage(&records.htrzgsty, &records.loci, records.number_loci, populations,
                               registered, &weights.vectors[r], &records.dstmtx);
      plain.distances.assign(records.dstmtx.data, records.dstmtx.data + pairs);
      // The distances land in the replicate's own sums, as the bootstrap keeps them.
      size_r *own = sums.data() + r * per_replicate;
      // The matrix is laid over the first part of the replicate's sums, so the distances overwrite
      // what they are computed from. A replicate can therefore be finished only once, and summed
      // must read the sums of a pair before it stores a distance over them.
      Utmtx in_place{static_cast<Count>(pairs), own, populations, nullptr};
      capture.reset();
      capture.emplace(batch.messages);
      batch.code = stage.summed(&records.htrzgsty, &records.loci, records.number_loci, populations,
                                registered, &weights.vectors[r], &in_place, own);
      capture.reset();
      // Only the first 253 entries are distances. With more than one sum per pair, the entries
      // behind them hold no result.
      batch.distances.assign(own, own + pairs);
      EXPECT_EQ(plain.code, batch.code) << "replicate " << r;
      EXPECT_EQ(plain.messages, batch.messages) << "replicate " << r;
      // Comparing the bytes is stricter than comparing the numbers: it tells 0.0 from -0.0, which
      // compare as equal.
      EXPECT_EQ(std::memcmp(plain.distances.data(), batch.distances.data(), pairs * sizeof(size_r)),
                0)
          << "replicate " << r;
    }
  }
}

}  // namespace
