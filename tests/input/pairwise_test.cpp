// The pairwise sums of the loading pass, taken several pairs at a time and
// in helper threads, against the plain loops of their definitions, bit for
// bit; and the loading pass on one CPU and on all of them, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <sched.h>

#include "input.h"
#include "pool.h"
#include "memory.h"
#include "../../src/input/pairwise.h"
#include "support.h"

namespace {

// ------------------------------------------------ generated data files

struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }
};

// One locus as the file writes it (the tokens of each population: its
// frequencies, then its sample size) and as strtod reads those tokens.
struct Locus {
  Count alleles = 0;
  std::vector<std::vector<std::string>> tokens;
  std::vector<double> rows() const {
    std::vector<double> values;
    for (const auto &population : tokens)
      for (const std::string &token : population)
        values.push_back(std::strtod(token.c_str(), nullptr));
    return values;
  }
};

// Frequencies are allele counts over the genes of a sample, written to 15
// digits, to 17 (more than a double's integer can hold: the atof path), or
// to 6 decimals; many are 0, as in microsatellite data.
std::string frequency_token(int count, int genes, int form) {
  if (count == 0) return "0";
  static const char *const forms[] = {"%.15g", "%.17g", "%.6f"};
  char text[64];
  std::snprintf(text, sizeof text, forms[form], static_cast<double>(count) / genes);
  return text;
}

Locus generate_locus(Random &random, Count populations, int max_alleles) {
  Locus locus;
  locus.alleles = static_cast<Count>(1 + random.below(max_alleles));
  std::vector<int> weight(locus.alleles);
  int total = 0;
  for (int &w : weight) total += (w = 1 + random.below(random.below(4) == 0 ? 30 : 5));
  for (Count population = 0; population < populations; ++population) {
    const int genes = 2 * (3 + random.below(60));
    std::vector<int> count(locus.alleles, 0);
    for (int gene = 0; gene < genes; ++gene) {
      int pick = random.below(total);
      int allele = 0;
      while (pick >= weight[allele]) pick -= weight[allele++];
      ++count[allele];
    }
    std::vector<std::string> tokens;
    for (int allele = 0; allele < locus.alleles; ++allele)
      tokens.push_back(frequency_token(count[allele], genes, random.below(3)));
    tokens.push_back(std::to_string(genes));
    locus.tokens.push_back(tokens);
  }
  return locus;
}

struct Generated {
  Count populations;
  std::vector<Locus> loci;
  std::string text() const {
    std::string text = "/* generated */\n#P = " + std::to_string(populations) + "\n#M = 0\n";
    for (std::size_t index = 0; index < loci.size(); ++index) {
      text += "@L locus" + std::to_string(index + 1) +
              "\n#A = " + std::to_string(loci[index].alleles) + "\n";
      for (const auto &population : loci[index].tokens) {
        for (const std::string &token : population) text += token + " ";
        text += "\n";
      }
    }
    return text;
  }
};

Generated generate(Count populations, int loci, int max_alleles, std::uint64_t seed) {
  Random random{seed};
  Generated generated{populations, {}};
  for (int locus = 0; locus < loci; ++locus)
    generated.loci.push_back(generate_locus(random, populations, max_alleles));
  return generated;
}

// ------------------------------------------------ the plain loops

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The first pairwise sum that differs from the plain loop, or "".
std::string pairwise_difference(const Locdata &locus, const std::vector<double> &rows,
                                Count populations, Count alleles) {
  const std::size_t row = std::size_t{alleles} + 1;
  for (std::size_t a = 0; a + 1 < populations; ++a)
    for (std::size_t b = a + 1; b < populations; ++b) {
      double product = 0.0, root = 0.0;
      for (std::size_t j = 0; j < alleles; ++j) {
        product += rows[row * a + j] * rows[row * b + j];
        root += std::sqrt(rows[row * a + j] * rows[row * b + j]);
      }
      const std::size_t pair = pair_index(a, b, populations);
      if (bits(pairwise_of(*locus.sum_product)[pair]) != bits(product) ||
          bits(pairwise_of(*locus.sum_square_root_product)[pair]) != bits(root))
        return "pair (" + std::to_string(a) + ", " + std::to_string(b) + ") of " +
               std::to_string(populations) + " populations, " + std::to_string(alleles) +
               " alleles";
    }
  return "";
}

// The first stored double of the locus that differs from its definition.
std::string locus_difference(const Locdata &locus, const std::vector<double> &rows,
                             Count populations, Count alleles) {
  const std::size_t row = std::size_t{alleles} + 1;
  double square_columns = 0.0, square_frequencies = 0.0;
  for (std::size_t j = 0; j < alleles; ++j) {
    double column = 0.0;
    for (std::size_t i = 0; i < populations; ++i) {
      column += rows[row * i + j];
      square_frequencies += rows[row * i + j] * rows[row * i + j];
    }
    square_columns += column * column;
  }
  const double p = populations;
  if (bits(locus.diversity) != bits(1.0 - square_columns / (p * p))) return "diversity";
  if (bits(locus.mean_diversity) != bits(1.0 - square_frequencies / p)) return "mean diversity";
  for (std::size_t i = 0; i < populations; ++i) {
    double square = 0.0, cubic = 0.0;
    for (std::size_t j = 0; j < alleles; ++j) {
      const double x = rows[row * i + j];
      square += x * x;
      cubic += x * x * x;
    }
    const double n = rows[row * i + alleles];
    const Popdata &sums = locus.population[i];
    if (bits(sums.sum_square) != bits(square) || bits(sums.sum_cubic) != bits(cubic) ||
        bits(sums.unbiased_estimate_sum_square) != bits((n * square - 1.0) / (n - 1.0)))
      return "population " + std::to_string(i);
  }
  return pairwise_difference(locus, rows, populations, alleles);
}

// ------------------------------------------------ loading a file

// The calling thread limited to the first CPU it may use, as under
// taskset -c 0, for as long as it lives.
class OneCpu {
 public:
  OneCpu() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCpu() { sched_setaffinity(0, sizeof saved_, &saved_); }
  OneCpu(const OneCpu &) = delete;
  OneCpu &operator=(const OneCpu &) = delete;

 private:
  cpu_set_t saved_;
};

struct Loaded {
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  RunRecords run;
  int code = -100;
  std::string output, messages;

  explicit Loaded(const DataFile &file) {
    {
      Messages scan;
      EXPECT_EQ(getnum(file.path(), &alleles, &loci, &populations, &registered, &names), 0);
    }
    EXPECT_EQ(run.allocate(loci, populations, registered, names), 0);
    Messages load;
    testing::internal::CaptureStdout();
    code = prepgn(file.path(), &run.loci, &run.poplist, alleles, populations, registered, names);
    output = testing::internal::GetCapturedStdout();
    messages = load.text();
  }
};

void expect_loaded_as_defined(const Loaded &loaded, const Generated &generated) {
  ASSERT_EQ(loaded.code, 0) << loaded.messages;
  ASSERT_EQ(loaded.registered, generated.loci.size());
  for (std::size_t index = 0; index < generated.loci.size(); ++index) {
    const Locus &locus = generated.loci[index];
    EXPECT_EQ(locus_difference(loaded.run.loci.locus[index], locus.rows(), generated.populations,
                               locus.alleles),
              "")
        << "locus " << index + 1;
  }
}

struct Shape {
  const char *name;
  Count populations;
  int loci;
  int max_alleles;
};

void PrintTo(const Shape &shape, std::ostream *out) { *out << shape.name; }

class LoadedSums : public testing::TestWithParam<Shape> {};

// Every stored double as the plain loops give it, on all CPUs and on one:
// the shapes give one pair, every number of pairs left over after the
// groups of lanes, and loci large enough to go to the helpers beside ones
// summed where they are read.
TEST_P(LoadedSums, AreThePlainLoopsBitForBitOnAllCpusAndOnOne) {
  const Shape shape = GetParam();
  const Generated generated = generate(shape.populations, shape.loci, shape.max_alleles, 9);
  const DataFile file(generated.text());
  const Loaded all(file);
  expect_loaded_as_defined(all, generated);
  OneCpu one_cpu;
  ASSERT_EQ(pool::usable_cpus(), 1u);
  const Loaded one(file);
  expect_loaded_as_defined(one, generated);
  EXPECT_EQ(one.output, all.output);
  EXPECT_EQ(one.messages, all.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LoadedSums,
    testing::Values(Shape{"TwoPopulations", 2, 6, 5}, Shape{"ThreePopulations", 3, 6, 30},
                    Shape{"EveryLeftOver", 23, 24, 12}, Shape{"HandedOver", 101, 30, 24},
                    Shape{"ManyAlleles", 140, 4, 200}),
    [](const testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

// A locus that fails after loci handed to the helpers: the same code,
// progress lines and messages on all CPUs as on one, with the progress line
// of the failing locus last.
struct Failure {
  const char *name;
  void (*spoil)(Generated &, std::string &text);
  int code;
  std::string messages;
};

const Failure failures[] = {
    {"SampleSizeBelowTwo",
     [](Generated &generated, std::string &text) {
       generated.loci[7].tokens[49].back() = "0";
       text = generated.text();
     },
     23,
     "\r estss: sample size below 2 at 50 population\n" +
         error_of("\r prepgn: sample size below 2 at registered locus 8\n") +
         error_of("\r prepgn: fail to estimate summary statistics\n")},
    {"FrequenciesAboveOne",
     [](Generated &generated, std::string &text) {
       generated.loci[7].tokens[99][0] = "2";
       text = generated.text();
     },
     23,
     "\r estss: sum of allele frequencies above upper bound at 100 population\n" +
         error_of("\r prepgn: fail to estimate summary statistics\n")},
    {"FileEndsInsideABlock",
     [](Generated &generated, std::string &text) {
       text = generated.text();
       text.resize(text.find("@L locus9") - 20);
     },
     24,
     error_of("\r getgf: incomplete data for a locus\n") +
         error_of("\r prepgn: fail to get allele frequency data\n")},
};

void PrintTo(const Failure &failure, std::ostream *out) { *out << failure.name; }

class LateFailure : public testing::TestWithParam<Failure> {};

TEST_P(LateFailure, IsReportedAsOnOneCpu) {
  const Failure &failure = GetParam();
  Generated generated = generate(101, 12, 16, 5);
  std::string text;
  failure.spoil(generated, text);
  const DataFile file(text);
  const Loaded all(file);
  EXPECT_EQ(all.code, failure.code);
  EXPECT_EQ(all.messages, failure.messages);
  const std::string last = "\r prepgn: reading @L locus8\n";
  EXPECT_EQ(all.output.substr(all.output.size() - last.size()), last);
  OneCpu one_cpu;
  const Loaded one(file);
  EXPECT_EQ(one.code, all.code);
  EXPECT_EQ(one.output, all.output);
  EXPECT_EQ(one.messages, all.messages);
}

INSTANTIATE_TEST_SUITE_P(Failures, LateFailure, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure> &info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------ the helpers

struct Records {
  RunRecords run;
  Records(Count populations, Count loci) {
    EXPECT_EQ(run.allocate(loci, populations, loci, static_cast<Count>(2 * populations)), 0);
  }
  Locdata &locus(std::size_t index) { return run.loci.locus[index]; }
};

// The loci summed through `summing`, with the one work array overwritten
// as soon as each is handed over, as the loading pass reuses it.
void sum_through(pairwise::Summing &summing, Records &records, const Generated &generated) {
  std::vector<double> gf;
  for (std::size_t index = 0; index < generated.loci.size(); ++index) {
    gf = generated.loci[index].rows();
    summing.sum(&records.locus(index), gf.data(), generated.loci[index].alleles);
    std::fill(gf.begin(), gf.end(), std::numeric_limits<double>::quiet_NaN());
  }
  summing.wait();
}

void expect_pairs_as_defined(Records &records, const Generated &generated) {
  for (std::size_t index = 0; index < generated.loci.size(); ++index) {
    const Locus &locus = generated.loci[index];
    EXPECT_EQ(pairwise_difference(records.locus(index), locus.rows(), generated.populations,
                                  locus.alleles),
              "")
        << "locus " << index + 1;
  }
}

TEST(Summing, HelpersSumTheirOwnCopyOfEachLocus) {
  const Generated generated = generate(60, 40, 14, 3);
  Records records(generated.populations, 40);
  // A pool of its own, so that the count of helpers does not follow the
  // CPUs of the machine the test runs on.
  pool::Pool threads(3);
  pairwise::Summing summing(generated.populations, 14, 3, 0, &threads);
  EXPECT_EQ(summing.helpers(), 3u);
  EXPECT_EQ(summing.slots(), 6u);
  sum_through(summing, records, generated);
  expect_pairs_as_defined(records, generated);
}

// A block that cannot be had means fewer slots (none: no helpers) or the
// plain loop where the reading thread sums; never other sums or a failure.
TEST(Summing, BlocksThatCannotBeHadMeanFewerSlotsAndTheSameSums) {
  struct Case {
    long countdown;  // the allocation that fails: the reading thread's, then the slots'
    std::size_t slots;
    unsigned helpers;
  };
  for (const Case &c : {Case{0, 4, 2}, Case{1, 0, 0}, Case{2, 1, 2}}) {
    const Generated generated = generate(30, 12, 10, 11);
    Records records(generated.populations, 12);
    pool::Pool threads(2);
    mem::fail_countdown = c.countdown;
    pairwise::Summing summing(generated.populations, 10, 2, 0, &threads);
    mem::fail_countdown = -1;
    EXPECT_EQ(summing.slots(), c.slots) << "countdown " << c.countdown;
    EXPECT_EQ(summing.helpers(), c.helpers) << "countdown " << c.countdown;
    sum_through(summing, records, generated);
    expect_pairs_as_defined(records, generated);
  }
}

TEST(Summing, SmallLociAndOnePopulationStartNoHelper) {
  pool::Pool threads(4);
  EXPECT_EQ(pairwise::Summing(30, 10, 4, pairwise::smallest_handed_over, &threads).helpers(),
            0u);  // 435 pairs x 10 alleles
  EXPECT_EQ(pairwise::Summing(1, 200, 4, pairwise::smallest_handed_over, &threads).helpers(), 0u);
  EXPECT_EQ(pairwise::Summing(100, 10, 4, pairwise::smallest_handed_over, &threads).helpers(), 4u);
  EXPECT_EQ(pairwise::Summing(100, 10, 9, pairwise::smallest_handed_over, &threads).helpers(),
            4u);  // no more than the pool has
}

// estss itself, with and without the block for its columns.
TEST(Summing, EstssGivesThePlainLoopsWithOrWithoutItsColumns) {
  const Generated generated = generate(45, 2, 20, 17);
  for (long countdown : {-1L, 0L}) {
    Records records(generated.populations, 2);
    for (std::size_t index = 0; index < generated.loci.size(); ++index) {
      const Locus &locus = generated.loci[index];
      mem::fail_countdown = countdown;
      EXPECT_EQ(estss(&records.locus(index), locus.rows().data(), generated.populations,
                      locus.alleles),
                0);
      mem::fail_countdown = -1;
      EXPECT_EQ(locus_difference(records.locus(index), locus.rows(), generated.populations,
                                 locus.alleles),
                "")
          << "countdown " << countdown;
    }
  }
}

// ------------------------------------------------ both vector widths

// Frequencies that are 0, 1, subnormal, or so small that their products
// underflow, beside ordinary ones: each lane rounds as the plain loop does.
TEST(Columns, BothWidthsGiveThePlainLoopsBitForBit) {
  Random random{23};
  const double special[] = {0.0, 1.0, 4.9e-324, 1e-160, 2.5e-308, 0.1, 1.0 / 3.0};
  for (Count populations = 2; populations <= 37; ++populations)
    for (Count alleles : {Count{1}, Count{3}, Count{16}}) {
      std::vector<double> rows((std::size_t{alleles} + 1) * populations);
      for (double &x : rows)
        x = random.below(3) == 0 ? special[random.below(7)] : random.next() / 4294967296.0;
      std::vector<double> columns(pairwise::column_values(populations, alleles), 0.0);
      pairwise::transpose(rows.data(), populations, alleles, columns.data());
      for (simd::Width width : simd::every_width) {
        if (!simd::available(width)) continue;
        Records records(populations, 1);
        pairwise::sum_columns(&records.locus(0), columns.data(), populations, alleles, width);
        EXPECT_EQ(pairwise_difference(records.locus(0), rows, populations, alleles), "")
            << (width == simd::Width::narrow ? "two lanes" : "four lanes");
      }
    }
}

}  // namespace
