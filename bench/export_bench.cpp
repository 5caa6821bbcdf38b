// The export of one tree: rooting at the midpoint, the Newick text and the
// drawing (whose support values each look for a clear place), for random
// trees of 362 populations (pelmor's largest) up to 32768 (the largest tree
// file pelmor-tree reads).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "export.h"

namespace {

// A tree file of n OTUs whose tree joins random pairs of clusters, with
// lengths and bootstrap counts drawn at random.
exports::TreeFile random_tree_file(std::uint64_t n) {
  std::mt19937 random(17);
  std::vector<std::uint64_t> clusters;
  for (std::uint64_t otu = 1; otu <= n; ++otu) clusters.push_back(otu);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> joined(2 * n, {0, 0});
  std::uint64_t next = n + 1;
  const auto take = [&] {
    const auto at = random() % clusters.size();
    const auto cluster = clusters[at];
    clusters[at] = clusters.back();
    clusters.pop_back();
    return cluster;
  };
  while (clusters.size() > 2) {
    const auto left = take(), right = take();
    joined[next] = {left, right};
    clusters.push_back(next++);
  }
  std::uniform_real_distribution<double> length(0.001, 0.05);
  std::string text = std::to_string(n) + " otus  100 replications\n";
  for (std::uint64_t otu = 1; otu <= n; ++otu)
    text += std::to_string(otu) + " P" + std::to_string(otu) + "\n";
  char line[128];
  const auto branch = [&](std::uint64_t upper, std::uint64_t lower) {
    std::snprintf(line, sizeof line, "%llu and %llu  %f  %u\n",
                  static_cast<unsigned long long>(upper), static_cast<unsigned long long>(lower),
                  length(random), static_cast<unsigned>(random() % 101));
    text += line;
  };
  branch(clusters[0], clusters[1]);
  std::vector<std::uint64_t> stack{clusters[1], clusters[0]};
  while (!stack.empty()) {
    const auto node = stack.back();
    stack.pop_back();
    if (node <= n) continue;
    branch(node, joined[node].first);
    branch(node, joined[node].second);
    stack.push_back(joined[node].second);
    stack.push_back(joined[node].first);
  }
  std::istringstream in(text);
  return exports::read_tree_file(in);
}

void BM_MidpointNewickAndDrawing(benchmark::State &state) {
  const auto file = random_tree_file(static_cast<std::uint64_t>(state.range(0)));
  const exports::RootChoice midpoint{exports::RootChoice::Kind::midpoint, {}};
  const auto caption = exports::caption_of_tree_file("stdnj.tre", Tree_method::nj, midpoint);
  for (auto _ : state) {
    const auto tree = exports::root_tree(file, Tree_method::nj, midpoint);
    benchmark::DoNotOptimize(exports::newick(tree));
    benchmark::DoNotOptimize(exports::svg(tree, caption));
  }
}
BENCHMARK(BM_MidpointNewickAndDrawing)
    ->Arg(362)
    ->Arg(8000)
    ->Arg(32768)
    ->Unit(benchmark::kMillisecond);

}  // namespace
