// The stages of one bootstrap replicate, each on its own, on generated data
// sets of 79 x 700 and 200 x 2000 (populations x loci; see generator.h):
// resampling, heterozygosity one replicate at a time and in batches at each
// vector width the CPU has (per replicate), the two distances one replicate
// at a time and in batches (per replicate), the two tree builders with their
// branch extraction, and the matching of branches.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "generator.h"
#include "loaded.h"
#include "simd.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace {

constexpr Count batch = 60;  // the batch of a 15-CPU run

// A loaded data set with the observed distances, trees and a batch of
// resampled weights.
struct DataSet : Records {
  Count alleles = 0, number_loci = 0, number_populations = 0, registered = 0, names = 0;
  Count number_branchs = 0, size_partition = 0;
  std::vector<Count> weight_data;
  std::vector<Tvcdata> weights;
  std::vector<size_r> sums;
  bool loaded = false;

  DataSet(int populations, int loci_count) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pelmor_stages_" + std::to_string(::getpid()) + ".dat"))
                                 .string();
    if (!bench::write_data_file(path, populations, loci_count, 1)) return;
    loaded = bench::load(path, *this);
    alleles = sizes.max_number_alleles;
    number_loci = sizes.number_loci;
    number_populations = sizes.number_populations;
    registered = sizes.number_registered_loci;
    names = sizes.size_population_names;
    size_partition = sizes.size_partition;
    number_branchs = sizes.number_branchs;
    loaded = loaded &&
             stddst(&htrzgsty, &loci, number_loci, number_populations, registered, &wgt_loci, &dst,
                    nullptr) == 0 &&
             upgma(&brnlist1, number_populations, &dst) == 0;
    std::filesystem::remove(path);
    std::int16_t idum = -5;
    weight_data.resize(std::size_t{batch} * registered);
    weights.resize(batch);
    for (Count r = 0; r < batch; ++r) {
      weights[r] = Tvcdata{registered, weight_data.data() + r * registered, nullptr};
      rsmplc(&idum, number_loci, registered, &weights[r]);
    }
    sums.resize(std::size_t{batch} * number_of_pairs(number_populations));
  }
};

DataSet &data_set(const benchmark::State &state) {
  static std::map<std::pair<int, int>, std::unique_ptr<DataSet>> sets;
  auto &set = sets[{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}];
  if (!set) set = std::make_unique<DataSet>(state.range(0), state.range(1));
  return *set;
}

// Per replicate: the time of one item is the time of one replicate.
void per_replicate(benchmark::State &state, std::int64_t replicates_per_iteration) {
  state.SetItemsProcessed(state.iterations() * replicates_per_iteration);
}

void BM_Resample(benchmark::State &state) {
  DataSet &d = data_set(state);
  std::int16_t idum = -5;
  for (auto _ : state) rsmplc(&idum, d.number_loci, d.registered, &d.wgt_loci);
  per_replicate(state, 1);
}

void BM_Heterozygosity(benchmark::State &state) {
  DataSet &d = data_set(state);
  for (auto _ : state)
    htrzgs(&d.htrzgsty, &d.loci, d.number_loci, d.number_populations, d.registered, &d.weights[0]);
  per_replicate(state, 1);
}

// The heterozygosity sums of a batch, one thread over all populations, at
// the width of the third argument (0 narrow, 1 wide, 2 wider).
void BM_HeterozygositiesOfABatch(benchmark::State &state) {
  const auto width = static_cast<simd::Width>(state.range(2));
  if (!simd::available(width)) {
    state.SkipWithError("width not available");
    return;
  }
  DataSet &d = data_set(state);
  std::vector<size_r> sums(2 * std::size_t{batch} * d.number_populations);
  simd::force(width);
  for (auto _ : state)
    bthtrzgs(&d.loci, d.number_populations, d.registered, d.weights.data(), batch, 0,
             d.number_populations, sums.data());
  simd::reset();
  per_replicate(state, batch);
}

void BM_StandardDistance(benchmark::State &state) {
  DataSet &d = data_set(state);
  htrzgs(&d.htrzgsty, &d.loci, d.number_loci, d.number_populations, d.registered, &d.weights[0]);
  for (auto _ : state)
    stddst(&d.htrzgsty, &d.loci, d.number_loci, d.number_populations, d.registered, &d.weights[0],
           &d.dstmtx, nullptr);
  per_replicate(state, 1);
}

// The sums of a batch, one thread over all pairs.
void BM_StandardDistanceSumsOfABatch(benchmark::State &state) {
  DataSet &d = data_set(state);
  const std::size_t pairs = number_of_pairs(d.number_populations);
  for (auto _ : state)
    btstddst(&d.loci, d.number_loci, d.number_populations, d.registered, d.weights.data(), batch, 0,
             pairs, d.sums.data());
  per_replicate(state, batch);
}

void BM_DaDistance(benchmark::State &state) {
  DataSet &d = data_set(state);
  for (auto _ : state)
    dadst(&d.loci, d.number_loci, d.number_populations, d.registered, &d.weights[0], &d.dstmtx);
  per_replicate(state, 1);
}

void BM_DaDistanceSumsOfABatch(benchmark::State &state) {
  DataSet &d = data_set(state);
  const std::size_t pairs = number_of_pairs(d.number_populations);
  for (auto _ : state)
    btdadst(&d.loci, d.registered, d.number_populations, d.weights.data(), batch, 0, pairs,
            d.sums.data());
  per_replicate(state, batch);
}

// Tree building includes the branch extraction (node2brn).
void BM_Upgma(benchmark::State &state) {
  DataSet &d = data_set(state);
  for (auto _ : state) upgma(&d.brnlist2, d.number_populations, &d.dst);
  per_replicate(state, 1);
}

void BM_NeighborJoining(benchmark::State &state) {
  DataSet &d = data_set(state);
  for (auto _ : state) njt(&d.brnlist2, d.number_populations, &d.dst);
  per_replicate(state, 1);
}

void BM_BranchMatching(benchmark::State &state) {
  DataSet &d = data_set(state);
  njt(&d.brnlist2, d.number_populations, &d.dst);
  for (auto _ : state) brncmp(&d.brnlist1, &d.brnlist2, d.number_branchs, d.size_partition);
  per_replicate(state, 1);
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  benchmark->Args({79, 700})->Args({200, 2000})->ArgNames({"populations", "loci"});
  benchmark->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Resample)->Apply(sizes);
BENCHMARK(BM_Heterozygosity)->Apply(sizes);
BENCHMARK(BM_HeterozygositiesOfABatch)
    ->ArgsProduct({{200}, {2000}, {0, 1, 2}})
    ->ArgNames({"populations", "loci", "width"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandardDistance)->Apply(sizes);
BENCHMARK(BM_StandardDistanceSumsOfABatch)->Apply(sizes);
BENCHMARK(BM_DaDistance)->Apply(sizes);
BENCHMARK(BM_DaDistanceSumsOfABatch)->Apply(sizes);
BENCHMARK(BM_Upgma)->Apply(sizes);
BENCHMARK(BM_NeighborJoining)->Apply(sizes);
BENCHMARK(BM_BranchMatching)->Apply(sizes);
