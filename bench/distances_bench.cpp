// Every distance of the engine on a generated data set of 200 populations x
// 2000 loci (see generator.h), all further per-locus sums attached: the
// first steps of the analysis (the loading pass and the summary) with and
// without those sums, and per distance the time of one
// bootstrap replicate by its plain stage and by its batch form (the sums
// over loci of a batch of 60 replicates on one thread, then each replicate
// finished), the work each extra distance adds to a bootstrap.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "generator.h"
#include "loaded.h"
#include "stats.h"
#include "store.h"

namespace {

constexpr int populations = 200;
constexpr int loci_count = 2000;
constexpr Count batch = 60;
// Every distance of the table, whose further per-locus sums together are
// all the loading pass can form.
std::vector<const Distance_stage *> every_distance() {
  std::vector<const Distance_stage *> all;
  for (const Distance_stage &row : distance_stages()) all.push_back(&row);
  return all;
}

struct Loaded : Records {
  std::string path;

  explicit Loaded(const std::vector<const Distance_stage *> &distances) {
    path = (std::filesystem::temp_directory_path() /
            ("pelmor_distances_" + std::to_string(::getpid()) + ".dat"))
               .string();
    if (!std::filesystem::exists(path)) bench::write_data_file(path, populations, loci_count, 1);
    bench::load(path, *this, distances);
  }
};

Loaded &loaded() {
  static Loaded records(every_distance());
  return records;
}

// A batch of resampled weights, with room for its sums and heterozygosities.
struct Batch {
  std::vector<Count> weight_data;
  std::vector<Tvcdata> weights;
  std::vector<size_r> sums;
  explicit Batch(const Loaded &d)
      : weight_data(std::size_t{batch} * d.sizes.number_registered_loci),
        weights(batch),
        sums(2 * std::size_t{batch} * number_of_pairs(d.sizes.number_populations)) {
    std::int16_t idum = -5;
    for (Count r = 0; r < batch; ++r) {
      weights[r] = Tvcdata{d.sizes.number_registered_loci,
                           weight_data.data() + r * d.sizes.number_registered_loci, nullptr};
      rsmplc(&idum, d.sizes.number_loci, d.sizes.number_registered_loci, &weights[r]);
    }
  }
};

void BM_Load(benchmark::State &state, bool distance_sums) {
  loaded();  // the data file
  const auto distances = distance_sums ? every_distance() : std::vector<const Distance_stage *>{};
  for (auto _ : state) Loaded again(distances);
}

void BM_Replicate(benchmark::State &state, const Distance_stage *stage) {
  Loaded &d = loaded();
  Batch replicates(d);
  for (auto _ : state) {
    if (stage->heterozygosity)
      htrzgs(&d.htrzgsty, &d.loci, d.sizes.number_loci, d.sizes.number_populations,
             d.sizes.number_registered_loci, &replicates.weights[0]);
    stage->stage(&d.htrzgsty, &d.loci, d.sizes.number_loci, d.sizes.number_populations,
                 d.sizes.number_registered_loci, &replicates.weights[0], &d.dstmtx);
  }
  state.SetItemsProcessed(state.iterations());
}

// The heterozygosities of a replicate of ds and dm are those of the
// observed weights here: their time is in the plain stage's figure.
void BM_ReplicateInBatch(benchmark::State &state, const Distance_stage *stage) {
  Loaded &d = loaded();
  Batch replicates(d);
  htrzgs(&d.htrzgsty, &d.loci, d.sizes.number_loci, d.sizes.number_populations,
         d.sizes.number_registered_loci, &d.wgt_loci);
  const std::size_t pairs = number_of_pairs(d.sizes.number_populations);
  const std::size_t per_replicate = stage->sums_per_pair * pairs;
  for (auto _ : state) {
    stage->batch(&d.loci, d.sizes.number_loci, d.sizes.number_populations,
                 d.sizes.number_registered_loci, replicates.weights.data(), batch, 0, pairs,
                 replicates.sums.data());
    for (Count r = 0; r < batch; ++r) {
      size_r *own = replicates.sums.data() + r * per_replicate;
      Utmtx matrix{static_cast<Count>(pairs), own, d.sizes.number_populations, nullptr};
      stage->summed(&d.htrzgsty, &d.loci, d.sizes.number_loci, d.sizes.number_populations,
                    d.sizes.number_registered_loci, &d.wgt_loci, &matrix, own);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_Load/without_distance_sums", BM_Load, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Load/with_every_distance_sum", BM_Load, true)
      ->Unit(benchmark::kMillisecond);
  const auto stages = distance_stages();
  for (std::size_t s = 0; s < stages.size(); ++s) {
    benchmark::RegisterBenchmark((std::string("BM_Replicate/") + stages[s].name).c_str(),
                                 BM_Replicate, &stages[s])
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_ReplicateInBatch/") + stages[s].name).c_str(),
                                 BM_ReplicateInBatch, &stages[s])
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
