// The analysis as one script over the stages: the records, the summary
// statistics, then each distance of the plan with its jackknife and each of
// its trees with its bootstrap, in the order the plan gives them, every
// bootstrap drawing on the run's one random sequence.
#include <cstring>

#include "analysis.h"
#include "data_file.h"
#include "jackknife.h"
#include "observed.h"
#include "resampling.h"
#include "steps.h"

namespace analysis {
namespace {

class Analysis {
 public:
  Analysis(const Plan &plan, Sink &sink, Records &records)
      : plan_(plan), records_(records), steps_(sink, records), idum_(plan.idum) {}
  Results prepare();
  Results run();

 private:
  void summarise();
  void distance(const Distance_stage &kind);
  void tree(const Distance_stage &kind, Tree_method method);
  void weigh_equally();

  const Plan &plan_;
  Records &records_;
  Steps steps_;
  Results results_;
  std::int16_t idum_;
  bool replicate_heterozygosities_ = false;  // a bootstrap changed records_.htrzgsty
};

void Analysis::weigh_equally() {
  if (steps_.run(
          [&] { return stewgt(records_.sizes.number_registered_loci, &records_.wgt_loci); }) != 0)
    steps_.fail(Stage::stewgt);
}

// Equal weights, the heterozygosities and Gst of the observed data.
void Analysis::summarise() {
  Records &r = records_;
  const Sizes &s = r.sizes;
  steps_.begin({Step::summary});
  weigh_equally();
  if (steps_.run([&] { return heterozygosities(r); }) != 0) steps_.fail(Stage::htrzgs);
  Count number_polymorphic_loci = 0;
  if (steps_.run([&] {
        return gst(&r.loci, &results_.hs, &results_.ht, s.number_loci, s.number_populations,
                   s.number_registered_loci, &number_polymorphic_loci, &r.wgt_loci);
      }) != 0)
    steps_.fail(Stage::gst);
  results_.sizes = s;
  for (Count k = 0; k < s.number_populations; ++k) {
    results_.names.emplace_back(r.poplist.name[k]);
    results_.heterozygosity.push_back(r.htrzgsty.mean->data[k]);
    results_.variance.push_back(r.htrzgsty.variance->data[k]);
  }
  for (Count i = 0; i < s.number_registered_loci; ++i)
    results_.diversity.push_back({r.loci.locus[i].diversity, r.loci.locus[i].mean_diversity});
  steps_.said(nullptr, nullptr, &r.htrzgsty);
  steps_.sink().summarised(r, results_);
}

// The observed distances from equal weights, their jackknife, then every
// tree of them (which need three populations).
void Analysis::distance(const Distance_stage &kind) {
  Records &r = records_;
  steps_.begin({Step::distances, &kind});
  weigh_equally();
  // The heterozygosities of the observed data again where a bootstrap left
  // those of its last replicate (their records are the summary's again).
  if (kind.heterozygosity && replicate_heterozygosities_) {
    std::vector<diag::Record> again;
    if (steps_.again([&] { return heterozygosities(r); }, again) != 0)
      steps_.fail(Stage::htrzgs, nullptr, again);
    replicate_heterozygosities_ = false;
  }
  if (steps_.run([&] { return observed_distances(r, kind, &r.dst, &r.dstmtx, plan_.threads); }) !=
      0)
    steps_.fail(Stage::distance);
  steps_.said(&r.dst, kind.standard_errors ? &r.dstmtx : nullptr, &r.htrzgsty);
  Distance_result result{&kind, {r.dst.data, r.dst.data + r.dst.size}, {}, {}, {}};
  // With a single locus there is no standard error.
  if (kind.standard_errors && r.sizes.number_loci > 1)
    result.errors.assign(r.dstmtx.data, r.dstmtx.data + r.dstmtx.size);
  if (plan_.jackknife) {
    steps_.begin({Step::jackknife, &kind});
    result.jackknife_errors = jackknife(steps_, kind, plan_.threads);
  }
  results_.distances.push_back(std::move(result));
  steps_.sink().distances_done(r, results_.distances.back());
  if (r.sizes.number_populations <= 2) return;
  for (Tree_method method : plan_.trees) tree(kind, method);
}

void Analysis::tree(const Distance_stage &kind, Tree_method method) {
  Records &r = records_;
  steps_.begin({Step::tree, &kind, method});
  if (steps_.run(
          [&] { return build_tree(method, r.sizes.number_populations, &r.brnlist1, &r.dst); }) != 0)
    steps_.fail(Stage::tree);
  steps_.said(&r.dst);
  Tree_result result;
  result.kind = &kind;
  result.method = method;
  if (plan_.replicates > 0) {
    // The replicates of a distance's first tree give its intervals, and
    // those of the run's first bootstrap the intervals of Ht, Hs and Gst.
    const bool first_tree = method == plan_.trees.front();
    Resampling how;
    how.replicates = plan_.replicates;
    how.idum = &idum_;
    how.threads = plan_.threads;
    how.intervals = plan_.intervals && first_tree;
    how.overall = how.intervals && results_.distances.size() == 1;
    how.consensus = plan_.consensus;
    how.replicate_trees = plan_.replicate_trees;
    how.names = &results_.names;
    replicate_heterozygosities_ = replicate_heterozygosities_ || kind.heterozygosity;
    resample(steps_, how, results_.distances.back(), result, results_.overall);
  }
  keep_observed_tree(records_, result);
  results_.trees.push_back(std::move(result));
  steps_.sink().tree_done(r, results_.trees.back());
}

Results Analysis::prepare() {
  load_records(plan_, steps_);
  summarise();
  return std::move(results_);
}

Results Analysis::run() {
  load_records(plan_, steps_);
  summarise();
  if (records_.sizes.number_populations > 1)
    for (const Distance_stage *kind : plan_.distances) distance(*kind);
  if (plan_.records_left_at_exit) records_.release_at_exit();
  return std::move(results_);
}

}  // namespace

Results run(const Plan &plan, Sink &sink) {
  Records records;  // its release takes the distance sums prepds attached
  return Analysis(plan, sink, records).run();
}

Results prepare(const Plan &plan, Sink &sink, Records &records) {
  return Analysis(plan, sink, records).prepare();
}

void keep_observed_tree(const Records &records, Tree_result &tree) {
  const Count branchs = records.sizes.number_branchs;
  const Count size_partition = records.sizes.size_partition;
  tree.branch_store.assign(records.brnlist1.ptr_brns, records.brnlist1.ptr_brns + branchs);
  tree.partition_store.resize(std::size_t{branchs} * size_partition);
  for (Count b = 0; b < branchs; ++b) {
    unsigned char *partition = tree.partition_store.data() + std::size_t{b} * size_partition;
    std::memcpy(partition, records.brnlist1.ptr_brns[b].vptr_partition, size_partition);
    tree.branch_store[b].vptr_partition = partition;
    tree.branch_store[b].ptr_node1 = tree.branch_store[b].ptr_node2 = nullptr;
  }
  tree.branches = Btbrnlist{branchs, tree.branch_store.data(), nullptr};
}

}  // namespace analysis
