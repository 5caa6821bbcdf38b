// pelmor_stage_times FILE: the time per bootstrap replicate of each stage of
// the replicate loop on one data file, on one thread: the batched sums of
// both distances, the heterozygosities, UPGMA and neighbor joining with
// their branch extraction, the branch extraction alone and the matching.
// Then the batch phase of 60 replicates of each distance (every pair's sums,
// bootstrap::batch_sums) on one thread and on every usable CPU, a line each:
//   batch_ds_1 seconds S madd M bytes B   (batch_da_1, batch_ds_all, batch_da_all)
// M being the multiply-adds and B the bytes of per-locus sums read per
// second; and the counts and tree times a floor of a whole run is worked
// out from:
//   work registered NR pairs P batch 60
//   trees_1 upgma_seconds U nj_seconds N   (per tree, one thread)
// The benchmark script prints these beside its whole runs and the
// machine's bounds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "bootstrap.h"
#include "loaded.h"
#include "pool.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace {

constexpr Count batch = 60;

// The batch phase of one distance: the best time of a few, its multiply-adds
// per second (every registered locus is taken for every replicate, with a
// weight of 0 as with any other) and the bytes per second of the per-locus
// pairwise sums it reads, once for the whole batch.
struct Phase {
  double seconds, multiply_adds, bytes;
};

Phase time_batch_phase(const Records &records, const bootstrap::Distance &distance,
                       const std::vector<Tvcdata> &weights, std::vector<size_r> &sums,
                       pool::Pool &threads) {
  const auto once = [&] {
    const auto start = std::chrono::steady_clock::now();
    bootstrap::batch_sums(records, distance, weights.data(), batch, sums.data(), threads);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
  };
  // At least five runs and a second, for a quiet moment on a shared machine.
  double best = once(), total = best;
  for (int runs = 1; runs < 5 || total < 1; ++runs) {
    const double seconds = once();
    best = std::min(best, seconds);
    total += seconds;
  }
  const double terms = double(records.sizes.number_registered_loci) *
                       double(number_of_pairs(records.sizes.number_populations));
  return {best, terms * batch / best, terms * sizeof(size_r) / best};
}

// "NAME seconds S madd M bytes B", M and B per second.
void print_phase(const char *name, const Phase &phase) {
  std::printf("%s seconds %.6f madd %.3e bytes %.3e\n", name, phase.seconds, phase.multiply_adds,
              phase.bytes);
}

// The best of five rounds of `calls` calls, per call.
double milliseconds_per_call(const std::function<void()> &call, int calls) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) call();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    if (round == 0 || spent.count() < best) best = spent.count();
  }
  return best / calls;
}

// A balanced rooted tree over n leaves for the branch extraction alone.
Btnode *balanced(std::vector<Btnode> &nodes, Count first, Count count, Count &next_inner) {
  if (count == 1) {
    nodes[first].nodeid = static_cast<Count>(first + 1);
    return &nodes[first];
  }
  Btnode *node = &nodes[next_inner];
  node->nodeid = static_cast<Count>(++next_inner);
  node->ptr_left = balanced(nodes, first, static_cast<Count>(count / 2), next_inner);
  node->ptr_right = balanced(nodes, static_cast<Count>(first + count / 2),
                             static_cast<Count>(count - count / 2), next_inner);
  node->ptr_left->ptr_top = node->ptr_right->ptr_top = node;
  node->ptr_left->length_top = node->ptr_right->length_top = 0.01;
  return node;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: pelmor_stage_times FILE\n", stderr);
    return 2;
  }
  Records run;
  if (!bench::load(argv[1], run)) return 1;
  const Count number_loci = run.sizes.number_loci, populations = run.sizes.number_populations;
  const Count registered = run.sizes.number_registered_loci;
  const Count size_partition = run.sizes.size_partition;
  const Count number_branchs = run.sizes.number_branchs;
  Btbrnlist &brnlist1 = run.brnlist1, &brnlist2 = run.brnlist2;
  Htrdata &htrzgsty = run.htrzgsty;
  Loclist &loci = run.loci;
  Tvcdata &wgt_loci = run.wgt_loci;
  Utmtx &dst = run.dst;
  stddst(&htrzgsty, &loci, number_loci, populations, registered, &wgt_loci, &dst, nullptr);
  upgma(&brnlist1, populations, &dst);

  std::int16_t idum = -5;
  std::vector<Count> weight_data(std::size_t{batch} * registered);
  std::vector<Tvcdata> weights(batch);
  for (Count r = 0; r < batch; ++r) {
    weights[r] = Tvcdata{registered, weight_data.data() + r * registered, nullptr};
    rsmplc(&idum, number_loci, registered, &weights[r]);
  }
  const std::size_t pairs = number_of_pairs(populations);
  std::vector<size_r> sums(std::size_t{batch} * pairs);
  pool::Pool one_thread(1), all_threads(pool::usable_cpus());
  const Phase standard_one =
      time_batch_phase(run, bootstrap::distance_of(standard_distance()), weights, sums, one_thread);
  const Phase da_one =
      time_batch_phase(run, bootstrap::distance_of(da_distance()), weights, sums, one_thread);
  const Phase standard_all = time_batch_phase(run, bootstrap::distance_of(standard_distance()),
                                              weights, sums, all_threads);
  const Phase da_all =
      time_batch_phase(run, bootstrap::distance_of(da_distance()), weights, sums, all_threads);
  const double standard_sums = standard_one.seconds * 1000 / batch;
  const double da_sums = da_one.seconds * 1000 / batch;
  const double heterozygosity = milliseconds_per_call(
      [&] { htrzgs(&htrzgsty, &loci, number_loci, populations, registered, &weights[0]); }, 20);
  const int trees = 20;
  const double upgma_time =
      milliseconds_per_call([&] { upgma(&brnlist2, populations, &dst); }, trees);
  const double nj_time = milliseconds_per_call([&] { njt(&brnlist2, populations, &dst); }, trees);
  std::vector<Btnode> nodes(2 * std::size_t{populations} - 1);
  Count next_inner = populations;
  Btnode *root = balanced(nodes, 0, populations, next_inner);
  const double extraction =
      milliseconds_per_call([&] { node2brn(&brnlist2, root, populations, size_partition); }, trees);
  upgma(&brnlist2, populations, &dst);
  const double matching =
      milliseconds_per_call([&] { brncmp(&brnlist1, &brnlist2, number_branchs, size_partition); },
                            200);

  std::printf(
      "  per replicate, one thread (ms): standard sums %.3f, DA sums %.3f, "
      "heterozygosities %.3f,\n"
      "    UPGMA %.3f and NJ %.3f (with branch extraction), branch extraction %.3f, "
      "matching %.4f\n",
      standard_sums, da_sums, heterozygosity, upgma_time, nj_time, extraction, matching);
  // What the benchmark script works out the floor of a whole run from.
  std::printf("work registered %u pairs %zu batch %u\n", unsigned{registered}, pairs,
              unsigned{batch});
  std::printf("trees_1 upgma_seconds %.6e nj_seconds %.6e\n", upgma_time / 1000, nj_time / 1000);
  print_phase("batch_ds_1", standard_one);
  print_phase("batch_da_1", da_one);
  print_phase("batch_ds_all", standard_all);
  print_phase("batch_da_all", da_all);
  return 0;
}
