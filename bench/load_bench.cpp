// Loading speed of the data file input: a generated file of 200 populations
// x 2000 microsatellite-like loci is scanned (getnum), its records allocated
// (prepmm) and loaded (prepgn: frequencies, names and every per-locus sum),
// on every usable CPU and on one (as under taskset -c 0). Reports the file's
// megabytes per second; BM_PairwiseSums gives the pairs per second of one
// locus's pairwise sums, by the plain loop and two or four pairs at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "../src/input/pairwise.h"
#include "input.h"
#include "pool.h"
#include "store.h"

namespace {

constexpr int populations = 200;
constexpr int loci = 2000;

// A small linear congruential generator: the same file on every machine.
struct Generator {
  std::uint64_t state = 20261222;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }
};

// Each locus has 8 to 24 alleles with uneven weights; each population draws
// 30 to 120 genes from them, so that many frequencies are 0, as in real
// microsatellite data. Frequency = count / genes, written to 15 digits.
void write_locus(std::FILE *file, Generator &random, int locus) {
  const int alleles = 8 + random.below(17);
  std::vector<int> weight(alleles);
  int total = 0;
  for (int &w : weight) total += (w = 1 + random.below(random.below(4) == 0 ? 40 : 6));
  std::fprintf(file, "@L locus%04d\n#A = %d\n", locus + 1, alleles);
  std::vector<int> count(alleles);
  for (int population = 0; population < populations; ++population) {
    const int genes = 2 * (15 + random.below(46));
    std::fill(count.begin(), count.end(), 0);
    for (int gene = 0; gene < genes; ++gene) {
      int pick = random.below(total);
      int allele = 0;
      while (pick >= weight[allele]) pick -= weight[allele++];
      ++count[allele];
    }
    for (int allele = 0; allele < alleles; ++allele) {
      if (count[allele] == 0)
        std::fputs("0 ", file);
      else
        std::fprintf(file, "%.15g ", static_cast<double>(count[allele]) / genes);
    }
    std::fprintf(file, "%d\n", genes);
  }
}

struct BenchFile {
  std::string path;
  std::uintmax_t bytes = 0;
  BenchFile() {
    path = (std::filesystem::temp_directory_path() /
            ("pelmor_load_bench_" + std::to_string(::getpid()) + ".dat"))
               .string();
    std::FILE *file = std::fopen(path.c_str(), "w");
    std::fputs("/* generated: 200 populations, 2000 loci */\n#P = (", file);
    for (int population = 0; population < populations; ++population)
      std::fprintf(file, "%sPop%03d", population == 0 ? "" : ",", population + 1);
    std::fputs(")\n#M = 0\n", file);
    Generator random;
    for (int locus = 0; locus < loci; ++locus) write_locus(file, random, locus);
    std::fclose(file);
    bytes = std::filesystem::file_size(path);
  }
  ~BenchFile() { std::filesystem::remove(path); }
};

const BenchFile &bench_file() {
  static const BenchFile file;
  return file;
}

// The loading pass writes one progress line per locus to the standard
// output; the benchmark's own report must not drown in them.
struct QuietStdout {
  int saved;
  QuietStdout() {
    std::fflush(stdout);
    saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
  }
};

void BM_Scan(benchmark::State &state) {
  const BenchFile &file = bench_file();
  for (auto _ : state) {
    Count alleles, number_loci, number_populations, registered, names;
    const int code =
        getnum(file.path.c_str(), &alleles, &number_loci, &number_populations, &registered, &names);
    if (code != 0 || registered != loci) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(alleles);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
  state.SetLabel(std::to_string(file.bytes / 1000000) + " MB file");
}

// The calling thread limited to its first usable CPU while it lives: the
// loading pass then starts no helper.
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

 private:
  cpu_set_t saved_;
};

void load(benchmark::State &state) {
  const BenchFile &file = bench_file();
  QuietStdout quiet;
  for (auto _ : state) {
    Count alleles, number_loci, number_populations, registered, names;
    Records run;
    int code =
        getnum(file.path.c_str(), &alleles, &number_loci, &number_populations, &registered, &names);
    if (code == 0)
      code = run.allocate(Sizes::of(number_loci, number_populations, registered, names));
    if (code == 0) {
      code = prepgn(file.path.c_str(), &run.loci, &run.poplist, alleles, number_populations,
                    registered, names);
      benchmark::DoNotOptimize(run.loci.locus[loci - 1].diversity);
    }
    if (code != 0) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
  const unsigned cpus = pool::usable_cpus();
  state.SetLabel(std::to_string(file.bytes / 1000000) + " MB file on " + std::to_string(cpus) +
                 (cpus == 1 ? " CPU" : " CPUs"));
}

void BM_Load(benchmark::State &state) { load(state); }

void BM_LoadOneCpu(benchmark::State &state) {
  OneCpu one_cpu;
  load(state);
}

// One locus of 200 populations and 16 alleles, as most of the file's loci.
void BM_PairwiseSums(benchmark::State &state) {
  constexpr Count number_populations = populations;
  constexpr Count alleles = 16;
  Generator random;
  std::vector<size_r> gf((alleles + 1) * std::size_t{number_populations});
  for (size_r &x : gf) x = random.below(4) == 0 ? 0.0 : random.below(1000) / 1000.0;
  std::vector<size_r> columns(pairwise::column_values(number_populations, alleles), 0.0);
  pairwise::transpose(gf.data(), number_populations, alleles, columns.data());
  const std::size_t pairs = number_of_pairs(number_populations);
  std::vector<size_r> products(pairs), roots(pairs);
  Utmtx product_matrix{}, root_matrix{};
  product_matrix.data = products.data();
  root_matrix.data = roots.data();
  Locdata locus{};
  locus.sum_product = &product_matrix;
  locus.sum_square_root_product = &root_matrix;
  const int lanes = static_cast<int>(state.range(0));
  if (lanes == 4 && !simd::available(simd::Width::wide)) state.SkipWithError("no AVX2");
  for (auto _ : state) {
    if (lanes == 1)
      pairwise::sum_rows(&locus, gf.data(), number_populations, alleles);
    else
      pairwise::sum_columns(&locus, columns.data(), number_populations, alleles,
                            lanes == 4 ? simd::Width::wide : simd::Width::narrow);
    benchmark::DoNotOptimize(roots.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs));
  state.SetLabel(lanes == 1 ? "plain loop" : std::to_string(lanes) + " pairs at a time");
}

}  // namespace

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadOneCpu)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PairwiseSums)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
