// The bootstrap's run: the replicates one after the other, or in batches on
// the pool's threads, reported in cycle order on the calling thread.
#include "bootstrap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "diag.h"
#include "memory.h"
#include "stats.h"
#include "tree.h"

namespace bootstrap {
namespace {

constexpr const char *fail_rsmplc = "\r pelmor:(rsmplc) fail to resample loci at %u cycle\n";
constexpr const char *fail_upgma_cycle =
    "\r pelmor:(upgma) fail to construct UPGMA tree at %u cycle\n";
constexpr const char *fail_njt_cycle = "\r pelmor:(njt) fail to construct NJ tree at %u cycle\n";
constexpr const char *fail_brncmp_cycle =
    "\r pelmor:(brncmp) fail to compare two set of branches at %u cycle\n";

const char *tree_failure(Tree_method method) {
  switch (method) {
    case Tree_method::upgma: return fail_upgma_cycle;
    case Tree_method::nj: return fail_njt_cycle;
  }
  return fail_njt_cycle;
}

// The stages of one replicate, their records into the replicate's own. A
// stage that ends the run, or memory that runs out, marks the replicate as
// ended, with the records so far and that of the memory last.
template <typename Stages>
void run_stages(Replicate &replicate, Stages &&stages) {
  diag::Collect records;
  try {
    const diag::Reporting reporting(records);
    replicate.failure = stages();
  } catch (const diag::Ended &) {
    replicate.ended = true;
  } catch (const std::bad_alloc &) {
    records.report(diag::record_of("BOOTSTRAP", diag::Code::out_of_memory, diag::Form::memory, {}));
    replicate.ended = true;
  }
  auto &into = replicate.records;
  into.insert(into.end(), std::make_move_iterator(records.records.begin()),
              std::make_move_iterator(records.records.end()));
}

// Progress, credit, outcome: the end of one cycle on the calling thread,
// the observed tree credited with the splits its replicate was found to
// have (brnfind). A replicate whose stage ended the run ends it now, on
// the calling thread, once its records have been handed over.
bool reported(Records &records, const Report &report, Replicate &replicate,
              const unsigned char *found, Outcome &outcome) {
  if (report.progress) report.progress(replicate.cycle);
  if (replicate.failure == nullptr && !replicate.ended)
    brncredit(&records.brnlist1, records.sizes.number_branchs, found);
  if (report.replicate) report.replicate(replicate);
  if (replicate.ended) diag::end_run();
  if (replicate.failure == nullptr) return true;
  outcome = Outcome{replicate.cycle, replicate.failure};
  return false;
}

// ------------------------------------------------------ one after the other

// Each replicate in the records themselves, as the observed run computes.
Outcome one_after_the_other(Records &records, const Plan &plan, const Report &report) {
  const Sizes &s = records.sizes;
  Replicate replicate;
  Outcome outcome;
  const Record_scan scan =
      scan_records(&records.loci, s.number_populations, s.number_registered_loci);
  for (unsigned cycle = 1; cycle <= plan.replications; ++cycle) {
    replicate.cycle = cycle;
    replicate.records.clear();
    replicate.branches = &records.brnlist2;
    replicate.distances = &records.dstmtx;
    replicate.heterozygosities = &records.htrzgsty;
    replicate.weights = &records.wgt_loci;
    if (report.progress) report.progress(cycle);
    replicate.failure = nullptr;
    replicate.ended = false;
    run_stages(replicate, [&]() -> const char * {
      if (rsmplc(plan.idum, s.number_loci, s.number_registered_loci, &records.wgt_loci) != 0)
        return fail_rsmplc;
      const Work work{&records.wgt_loci, &records.htrzgsty, &records.dstmtx, &scan};
      if (const char *failure = plan.distance->replicate(records, work)) return failure;
      if (build_tree(plan.method, s.number_populations, &records.brnlist2, &records.dstmtx) != 0)
        return tree_failure(plan.method);
      if (brncmp(&records.brnlist1, &records.brnlist2, s.number_branchs, s.size_partition) != 0)
        return fail_brncmp_cycle;
      return nullptr;
    });
    if (report.replicate) report.replicate(replicate);
    if (replicate.ended) diag::end_run();
    if (replicate.failure != nullptr) return Outcome{cycle, replicate.failure};
  }
  return outcome;
}

// ------------------------------------------------------------------ batches

// What one replicate of a batch owns besides its outcome: its weights, its
// heterozygosities, its distance matrix (over its own sums), its tree and
// which branches of the observed tree its tree has.
struct Member {
  Tvcdata *weights = nullptr;      // the batch's weights[r]
  unsigned char *found = nullptr;  // a byte per branch of the observed tree
  Rvcdata mean{};
  Rvcdata variance{};
  Htrdata htrzgsty{};
  Utmtx dstmtx{};
  Btbrnlist brnlist2{};
  Replicate outcome;
};

// The work space of the batches, taken once for the whole bootstrap. Two
// batches are under way at a time: while the trees of one are built, the
// next has its weights drawn and its sums taken. Each of the two has its
// own weights, sums and outcomes; the heterozygosities, trees and found
// branches of a replicate, made and reported before the next batch's
// trees begin, are kept in one place for both.
class Batch {
 public:
  // Room for `capacity` replicates a batch, on both sides when `both`.
  bool prepare(const Records &records, Count capacity, std::size_t sums_per_pair,
               bool heterozygosities, bool both);
  Count capacity() const { return capacity_; }
  // The weights of batch `side` (0 or 1), side by side as the batch sums
  // take them.
  const Tvcdata *weights(int side) const { return weights_[side].data(); }
  size_r *sums(int side) const { return sums_[side].get(); }
  // The sums over loci of the replicates' heterozygosities (bthtrzgs), when
  // the distance takes them; null otherwise.
  size_r *heterozygosity_sums(int side) const { return heterozygosity_sums_[side].get(); }
  const size_r *heterozygosity_sums(int side, std::size_t r) const {
    if (heterozygosity_sums_[side].get() == nullptr) return nullptr;
    return heterozygosity_sums_[side].get() + 2 * r * number_populations_;
  }
  Member &member(int side, std::size_t r) { return members_[side][r]; }

 private:
  bool prepare_side(const Records &records, int side, std::size_t sums_per_pair,
                    bool heterozygosities);

  Count capacity_ = 0;
  std::size_t number_populations_ = 0;
  std::vector<Tvcdata> weights_[2];
  std::vector<Member> members_[2];
  mem::Block<Count> weight_data_[2];
  mem::Block<size_r> sums_[2];
  mem::Block<size_r> heterozygosity_sums_[2];
  mem::Block<size_r> heterozygosities_;
  mem::Block<Btbrn> branches_;
  mem::Block<unsigned char> partitions_;
  mem::Block<unsigned char> found_;
};

bool Batch::prepare(const Records &records, Count capacity, std::size_t sums_per_pair,
                    bool heterozygosities, bool both) {
  const Sizes &s = records.sizes;
  const std::size_t branchs = records.brnlist2.size;
  const std::size_t np = s.number_populations;
  capacity_ = capacity;
  number_populations_ = np;
  if (!heterozygosities_.allocate(2 * std::size_t{capacity} * np) ||
      !branches_.allocate(std::size_t{capacity} * branchs) ||
      !partitions_.allocate(std::size_t{capacity} * branchs * s.size_partition) ||
      !found_.allocate(std::size_t{capacity} * branchs))
    return false;
  for (std::size_t r = 0; r < capacity; ++r) {
    // A distance that takes no heterozygosities leaves the records' own.
    size_r *heterozygosity = heterozygosities_.get() + 2 * r * np;
    std::copy_n(records.htrzgsty.mean->data, np, heterozygosity);
    std::copy_n(records.htrzgsty.variance->data, np, heterozygosity + np);
    Btbrn *brns = branches_.get() + r * branchs;
    for (std::size_t b = 0; b < branchs; ++b)
      brns[b].vptr_partition = partitions_.get() + (r * branchs + b) * s.size_partition;
  }
  return prepare_side(records, 0, sums_per_pair, heterozygosities) &&
         (!both || prepare_side(records, 1, sums_per_pair, heterozygosities));
}

bool Batch::prepare_side(const Records &records, int side, std::size_t sums_per_pair,
                         bool heterozygosities) {
  const Sizes &s = records.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  const std::size_t branchs = records.brnlist2.size;
  const std::size_t np = number_populations_;
  const std::size_t capacity = capacity_;
  if (!weight_data_[side].allocate(capacity * s.number_registered_loci) ||
      !sums_[side].allocate(capacity * sums_per_pair * pairs) ||
      (heterozygosities && !heterozygosity_sums_[side].allocate(2 * capacity * np)))
    return false;
  std::vector<Tvcdata> &weights = weights_[side];
  std::vector<Member> &members = members_[side];
  weights.assign(capacity, Tvcdata{});
  members.resize(capacity);
  for (std::size_t r = 0; r < capacity; ++r) {
    Member &member = members[r];
    weights[r] = Tvcdata{records.wgt_loci.size,
                         weight_data_[side].get() + r * s.number_registered_loci, nullptr};
    member.weights = &weights[r];
    size_r *heterozygosity = heterozygosities_.get() + 2 * r * np;
    member.mean = Rvcdata{records.htrzgsty.mean->size, heterozygosity, nullptr};
    member.variance = Rvcdata{records.htrzgsty.variance->size, heterozygosity + np, nullptr};
    member.htrzgsty =
        Htrdata{&member.mean, &member.variance, records.htrzgsty.number_loci, nullptr};
    member.dstmtx = Utmtx{records.dstmtx.size, sums_[side].get() + r * sums_per_pair * pairs,
                          records.dstmtx.size_vector, nullptr};
    member.brnlist2 = Btbrnlist{records.brnlist2.size, branches_.get() + r * branchs, nullptr};
    member.found = found_.get() + r * branchs;
    member.outcome.branches = &member.brnlist2;
    member.outcome.distances = &member.dstmtx;
    member.outcome.heterozygosities = &member.htrzgsty;
    member.outcome.weights = member.weights;
  }
  return true;
}

// The records are of the sizes of the observed run.
bool records_in_place(const Records &records) {
  const Sizes &s = records.sizes;
  return records.wgt_loci.size == s.number_registered_loci && records.htrzgsty.mean != nullptr &&
         records.htrzgsty.variance != nullptr &&
         records.dstmtx.size == number_of_pairs(s.number_populations) &&
         records.brnlist2.size == s.number_branchs;
}

// The tasks of one step on the pool, one after another in a single list:
// `count` tasks of each kind in the order they are added.
class Steps {
 public:
  void add(std::size_t count, std::function<void(std::size_t)> task) {
    if (count == 0) return;
    parts_.push_back({count, std::move(task)});
    total_ += count;
  }
  void run(pool::Pool &threads) {
    threads.run(total_, [this](std::size_t index) {
      for (const Part &part : parts_) {
        if (index < part.count) return part.task(index);
        index -= part.count;
      }
    });
    parts_.clear();
    total_ = 0;
  }

 private:
  struct Part {
    std::size_t count;
    std::function<void(std::size_t)> task;
  };
  std::vector<Part> parts_;
  std::size_t total_ = 0;
};

// One batch under way: its side of the work space, its first cycle, how
// many replicates it holds and how many of them were drawn.
struct Under_way {
  int side = 0;
  unsigned first = 1;
  Count count = 0;
  Count drawn = 0;
};

class Batches {
 public:
  Batches(Records &records, const Plan &plan, pool::Pool &threads)
      : records_(records), plan_(plan), threads_(threads) {}
  bool prepare();
  Outcome run(const Report &report);

 private:
  Under_way begin(int side, unsigned first);
  void add_sums(Steps &steps, const Under_way &batch);
  void add_trees(Steps &steps, const Under_way &batch);
  Count draw(int side, Count count);
  void compute(int side, std::size_t member);
  const char *stages(int side, std::size_t member);
  bool report_all(const Report &report, const Under_way &batch, Outcome &outcome);
  void keep_last(const Under_way &batch);

  Records &records_;
  const Plan &plan_;
  pool::Pool &threads_;
  std::size_t sums_per_pair_ = 1;
  Record_scan scan_;
  Batch batch_;
};

// A batch holds three replicates per thread and at least 56, so that each
// reading of the per-locus sums serves many, and at most 128 MB of sums,
// unless the plan says how many. Two batches are under way at a time: at
// 362 populations on 15 CPUs two of 56 keep pelmor's peak memory within
// 5 % of its records, where two of 60 came within 0.1 % of that bound.
bool Batches::prepare() {
  if (threads_.size() == 0 || !records_in_place(records_) || !plan_.distance->batches(records_))
    return false;
  sums_per_pair_ = std::max<std::size_t>(1, plan_.distance->sums_per_pair());
  scan_ = scan_records(&records_.loci, records_.sizes.number_populations,
                       records_.sizes.number_registered_loci);
  const std::size_t sums = number_of_pairs(records_.sizes.number_populations) * sums_per_pair_;
  std::size_t capacity = plan_.batch;
  if (capacity == 0) {
    capacity = std::max<std::size_t>(56, 3 * std::size_t{threads_.size()});
    const std::size_t most = std::max<std::size_t>(1, (std::size_t{1} << 24) / sums);
    capacity = std::min(capacity, most);
  }
  capacity = std::min<std::size_t>(capacity, plan_.replications);
  // The heterozygosities are summed for the batch only where the records'
  // scan stands for the checks of every replicate.
  const bool heterozygosities = plan_.distance->heterozygosities() && scan_.complete;
  // A bootstrap of one batch has no next one to take the sums of.
  return batch_.prepare(records_, static_cast<Count>(capacity), sums_per_pair_, heterozygosities,
                        plan_.replications > capacity);
}

// The batches go as a pipeline: while the trees of one are built, the next
// one's sums are taken in the same step, so that no thread waits for the
// last tree of a batch before the next sums begin. Each batch's weights are
// drawn before its sums, in cycle order, and its replicates are reported
// after its trees, in cycle order, the next batch's sums taken meanwhile.
Outcome Batches::run(const Report &report) {
  Steps steps;
  Under_way batch = begin(0, 1);
  add_sums(steps, batch);
  steps.run(threads_);
  Outcome outcome;
  for (;;) {
    const unsigned next_first = batch.first + batch.count;
    const bool more = batch.drawn == batch.count && next_first <= plan_.replications;
    Under_way next;
    if (more) next = begin(1 - batch.side, next_first);
    add_trees(steps, batch);
    if (more) add_sums(steps, next);
    steps.run(threads_);
    if (!report_all(report, batch, outcome) || !more) break;
    batch = next;
  }
  if (outcome.failure == nullptr) keep_last(batch);
  return outcome;
}

// The batch from cycle `first` on `side`, its weights drawn.
Under_way Batches::begin(int side, unsigned first) {
  Under_way batch;
  batch.side = side;
  batch.first = first;
  batch.count =
      static_cast<Count>(std::min<unsigned>(batch_.capacity(), plan_.replications - first + 1));
  batch.drawn = draw(side, batch.count);
  return batch;
}

// The weights of the batch in cycle order; returns how many were drawn
// before a failed draw, which is then the last replicate reported.
Count Batches::draw(int side, Count count) {
  const Sizes &s = records_.sizes;
  for (Count r = 0; r < count; ++r) {
    Member &member = batch_.member(side, r);
    Replicate &replicate = member.outcome;
    replicate.records.clear();
    replicate.failure = nullptr;
    replicate.ended = false;
    run_stages(replicate, [&]() -> const char * {
      return rsmplc(plan_.idum, s.number_loci, s.number_registered_loci, member.weights) != 0
                 ? fail_rsmplc
                 : nullptr;
    });
    // A draw that failed or ended the run is the last replicate reported.
    if (replicate.failure != nullptr || replicate.ended) return r;
  }
  return count;
}

// The sums of the batch's replicates that were drawn: each task a block of
// populations of the heterozygosities for all of them (when the distance
// takes them), then each a block of pairs of the distance sums.
void Batches::add_sums(Steps &steps, const Under_way &batch) {
  if (batch.drawn == 0) return;
  const int side = batch.side;
  const Count count = batch.drawn;
  if (size_r *sums = batch_.heterozygosity_sums(side)) {
    const Sizes &s = records_.sizes;
    const std::size_t populations = s.number_populations;
    const std::size_t block =
        std::max<std::size_t>(4, (populations + 2 * threads_.size() - 1) / (2 * threads_.size()));
    steps.add((populations + block - 1) / block, [this, side, count, sums,
                                                  block](std::size_t index) {
      const Sizes &s = records_.sizes;
      const std::size_t first = index * block;
      const std::size_t last = std::min<std::size_t>(s.number_populations, first + block);
      bthtrzgs(&records_.loci, s.number_populations, s.number_registered_loci, batch_.weights(side),
               count, static_cast<Count>(first), static_cast<Count>(last), sums);
    });
  }
  const Pair_blocks blocks = pair_blocks(records_, *plan_.distance, count, threads_);
  steps.add(blocks.count, [this, side, count, blocks](std::size_t index) {
    sum_block(records_, *plan_.distance, batch_.weights(side), count, batch_.sums(side), blocks,
              index);
  });
}

// Each replicate drawn finished and its tree built and matched, a task each.
void Batches::add_trees(Steps &steps, const Under_way &batch) {
  const int side = batch.side;
  steps.add(batch.drawn, [this, side](std::size_t member) { compute(side, member); });
}

// On a worker thread: a stage that ends the run there marks its replicate,
// and the run ends when the replicate's cycle is reported, as it would have
// with the replicates one after the other; the later ones are done but
// never reported.
void Batches::compute(int side, std::size_t r) {
  run_stages(batch_.member(side, r).outcome, [&] { return stages(side, r); });
}

// The stages of one replicate after its weights, as one_after_the_other
// runs them, the matching with the observed tree included: only its
// crediting is left to the calling thread.
const char *Batches::stages(int side, std::size_t r) {
  Member &member = batch_.member(side, r);
  const Work work{member.weights, &member.htrzgsty, &member.dstmtx, &scan_,
                  batch_.heterozygosity_sums(side, r)};
  if (const char *failure = plan_.distance->finish(records_, work, member.dstmtx.data))
    return failure;
  const Sizes &s = records_.sizes;
  if (build_tree(plan_.method, s.number_populations, &member.brnlist2, &member.dstmtx) != 0)
    return tree_failure(plan_.method);
  if (brnfind(&records_.brnlist1, &member.brnlist2, s.number_branchs, s.size_partition,
              member.found) != 0)
    return fail_brncmp_cycle;
  return nullptr;
}

// The batch's replicates in cycle order; false at the first that failed,
// whose cycle and message are then the outcome.
bool Batches::report_all(const Report &report, const Under_way &batch, Outcome &outcome) {
  for (Count r = 0; r < batch.count; ++r) {
    Member &member = batch_.member(batch.side, r);
    member.outcome.cycle = batch.first + r;
    if (!reported(records_, report, member.outcome, member.found, outcome)) return false;
  }
  return true;
}

// The records end as the last replicate left them.
void Batches::keep_last(const Under_way &batch) {
  const Sizes &s = records_.sizes;
  Member &last = batch_.member(batch.side, batch.count - 1);
  std::copy_n(last.weights->data, s.number_registered_loci, records_.wgt_loci.data);
  std::copy_n(last.mean.data, s.number_populations, records_.htrzgsty.mean->data);
  std::copy_n(last.variance.data, s.number_populations, records_.htrzgsty.variance->data);
  std::copy_n(last.dstmtx.data, last.dstmtx.size, records_.dstmtx.data);
  for (Count b = 0; b < s.number_branchs; ++b) {
    Btbrn &into = records_.brnlist2.ptr_brns[b];
    void *partition = into.vptr_partition;
    into = last.brnlist2.ptr_brns[b];
    into.vptr_partition = partition;
    std::memcpy(partition, last.brnlist2.ptr_brns[b].vptr_partition, s.size_partition);
  }
}

}  // namespace

// Each thread sums a block of pairs for all replicates of the batch, small
// enough that the replicates' sums of the block stay in the CPU's cache
// while the loci stream past.
Pair_blocks pair_blocks(const Records &records, const Distance &distance, Count count,
                        const pool::Pool &threads) {
  const std::size_t pairs = number_of_pairs(records.sizes.number_populations);
  const std::size_t sums_per_pair = std::max<std::size_t>(1, distance.sums_per_pair());
  const std::size_t parts = std::max<std::size_t>(1, threads.size());
  std::size_t block =
      (std::size_t{1} << 18) / (sizeof(size_r) * std::max<Count>(1, count) * sums_per_pair);
  block = std::min(block, (pairs + 2 * parts - 1) / (2 * parts));
  block =
      std::max<std::size_t>(16, (block + 15) / 16 * 16);  // whole groups of pairs at every width
  return Pair_blocks{block, (pairs + block - 1) / block};
}

void sum_block(const Records &records, const Distance &distance, const Tvcdata *weights,
               Count count, size_r *sums, const Pair_blocks &blocks, std::size_t index) {
  const std::size_t pairs = number_of_pairs(records.sizes.number_populations);
  const std::size_t first = index * blocks.pairs, last = std::min(pairs, first + blocks.pairs);
  distance.batch_sums(records, weights, count, first, last, sums);
}

void batch_sums(const Records &records, const Distance &distance, const Tvcdata *weights,
                Count count, size_r *sums, pool::Pool &threads) {
  if (count == 0) return;
  const Pair_blocks blocks = pair_blocks(records, distance, count, threads);
  threads.run(blocks.count, [&](std::size_t index) {
    sum_block(records, distance, weights, count, sums, blocks, index);
  });
}

Outcome run(Records &records, const Plan &plan, const Report &report) {
  if (plan.replications == 0) return Outcome{};
  pool::Pool &threads = plan.threads != nullptr ? *plan.threads : pool::shared();
  if (plan.batched) {
    Batches batches(records, plan, threads);
    if (batches.prepare()) return batches.run(report);
  }
  return one_after_the_other(records, plan, report);
}

}  // namespace bootstrap
