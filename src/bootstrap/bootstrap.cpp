// The bootstrap's run: the replicates one after the other, or in batches on
// the pool's threads, reported in cycle order on the calling thread.
#include "bootstrap.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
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

// The messages of the calling thread go to `into` while it lives.
class Capture {
 public:
  explicit Capture(std::string &into) : saved_(diag::capture) { diag::capture = &into; }
  ~Capture() { diag::capture = saved_; }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;

 private:
  std::string *saved_;
};

// Progress, credit, outcome: the end of one cycle on the calling thread,
// the observed tree credited with the splits its replicate was found to
// have (brnfind). A replicate whose stage ended the program ends it now.
bool reported(Records &records, const Report &report, Replicate &replicate,
              const unsigned char *found, Outcome &outcome) {
  if (report.progress) report.progress(replicate.cycle);
  if (replicate.failure == nullptr && !replicate.ended)
    brncredit(&records.brnlist1, records.sizes.number_branchs, found);
  if (report.replicate) report.replicate(replicate);
  if (replicate.ended) diag::end_program();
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
    replicate.messages.clear();
    replicate.branches = &records.brnlist2;
    replicate.distances = &records.dstmtx;
    replicate.heterozygosities = &records.htrzgsty;
    replicate.weights = &records.wgt_loci;
    if (report.progress) report.progress(cycle);
    {
      Capture capture(replicate.messages);
      replicate.failure = nullptr;
      if (rsmplc(plan.idum, s.number_loci, s.number_registered_loci, &records.wgt_loci) != 0)
        replicate.failure = fail_rsmplc;
      const Work work{&records.wgt_loci, &records.htrzgsty, &records.dstmtx, &scan};
      if (replicate.failure == nullptr)
        replicate.failure = plan.distance->replicate(records, work);
      if (replicate.failure == nullptr &&
          build_tree(plan.method, s.number_populations, &records.brnlist2, &records.dstmtx) != 0)
        replicate.failure = tree_failure(plan.method);
      if (replicate.failure == nullptr &&
          brncmp(&records.brnlist1, &records.brnlist2, s.number_branchs, s.size_partition) != 0)
        replicate.failure = fail_brncmp_cycle;
    }
    if (report.replicate) report.replicate(replicate);
    if (replicate.failure != nullptr) return Outcome{cycle, replicate.failure};
  }
  return outcome;
}

// ------------------------------------------------------------------ batches

// What one replicate of a batch owns besides its outcome: its weights, its
// heterozygosities, its distance matrix (over its own sums), its tree and
// which branches of the observed tree its tree has.
struct Member {
  Tvcdata *weights = nullptr;  // the batch's weights[r]
  unsigned char *found = nullptr;  // a byte per branch of the observed tree
  Rvcdata mean{};
  Rvcdata variance{};
  Htrdata htrzgsty{};
  Utmtx dstmtx{};
  Btbrnlist brnlist2{};
  Replicate outcome;
};

// The work space of a batch, taken once for the whole bootstrap.
class Batch {
 public:
  bool prepare(const Records &records, Count capacity, std::size_t sums_per_pair,
               bool heterozygosities);
  Count capacity() const { return capacity_; }
  // The weights of the batch, side by side as the batch sums take them.
  const Tvcdata *weights() const { return weights_.data(); }
  size_r *sums() const { return sums_.get(); }
  // The sums over loci of the replicates' heterozygosities (bthtrzgs), when
  // the distance takes them; null otherwise.
  size_r *heterozygosity_sums() const { return heterozygosity_sums_.get(); }
  const size_r *heterozygosity_sums(std::size_t member) const {
    if (heterozygosity_sums_.get() == nullptr) return nullptr;
    return heterozygosity_sums_.get() + 2 * member * number_populations_;
  }
  Member &operator[](std::size_t member) { return members_[member]; }

 private:
  Count capacity_ = 0;
  std::size_t number_populations_ = 0;
  std::vector<Tvcdata> weights_;
  std::vector<Member> members_;
  mem::Block<Count> weight_data_;
  mem::Block<size_r> sums_;
  mem::Block<size_r> heterozygosities_;
  mem::Block<size_r> heterozygosity_sums_;
  mem::Block<Btbrn> branches_;
  mem::Block<unsigned char> partitions_;
  mem::Block<unsigned char> found_;
};

bool Batch::prepare(const Records &records, Count capacity, std::size_t sums_per_pair,
                    bool heterozygosities) {
  const Sizes &s = records.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  const std::size_t branchs = records.brnlist2.size;
  const std::size_t np = s.number_populations;
  if (!weight_data_.allocate(std::size_t{capacity} * s.number_registered_loci) ||
      !sums_.allocate(std::size_t{capacity} * sums_per_pair * pairs) ||
      !heterozygosities_.allocate(2 * std::size_t{capacity} * np) ||
      (heterozygosities && !heterozygosity_sums_.allocate(2 * std::size_t{capacity} * np)) ||
      !branches_.allocate(std::size_t{capacity} * branchs) ||
      !partitions_.allocate(std::size_t{capacity} * branchs * s.size_partition) ||
      !found_.allocate(std::size_t{capacity} * branchs))
    return false;
  capacity_ = capacity;
  number_populations_ = np;
  weights_.assign(capacity, Tvcdata{});
  members_.resize(capacity);
  for (std::size_t r = 0; r < capacity; ++r) {
    Member &member = members_[r];
    weights_[r] = Tvcdata{records.wgt_loci.size,
                          weight_data_.get() + r * s.number_registered_loci, nullptr};
    member.weights = &weights_[r];
    size_r *heterozygosity = heterozygosities_.get() + 2 * r * np;
    member.mean = Rvcdata{records.htrzgsty.mean->size, heterozygosity, nullptr};
    member.variance = Rvcdata{records.htrzgsty.variance->size, heterozygosity + np, nullptr};
    member.htrzgsty =
        Htrdata{&member.mean, &member.variance, records.htrzgsty.number_loci, nullptr};
    // A distance that takes no heterozygosities leaves the records' own.
    std::copy_n(records.htrzgsty.mean->data, np, member.mean.data);
    std::copy_n(records.htrzgsty.variance->data, np, member.variance.data);
    member.dstmtx = Utmtx{records.dstmtx.size, sums_.get() + r * sums_per_pair * pairs,
                          records.dstmtx.size_vector, nullptr};
    Btbrn *brns = branches_.get() + r * branchs;
    for (std::size_t b = 0; b < branchs; ++b)
      brns[b].vptr_partition = partitions_.get() + (r * branchs + b) * s.size_partition;
    member.brnlist2 = Btbrnlist{records.brnlist2.size, brns, nullptr};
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

// The worker thread's replicate, for a stage that ends the program.
thread_local Member *current_member = nullptr;
thread_local pool::Pool *current_pool = nullptr;

// A stage in a worker thread ended the program: the replicate is marked,
// its messages so far are kept, and the program ends when the replicate's
// cycle is reported, as it would have with the replicates one after the
// other. The thread waits for that end; the replicates of the batch not
// yet begun, all later than this one, are left undone (were they to end
// the program as well, no thread would be left for them).
[[noreturn]] void park() {
  current_member->outcome.ended = true;
  current_pool->abandon();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

class Batches {
 public:
  Batches(Records &records, const Plan &plan, pool::Pool &threads)
      : records_(records), plan_(plan), threads_(threads) {}
  bool prepare();
  Outcome run(const Report &report);

 private:
  Count draw(Count count);
  void sum_heterozygosities(Count count);
  void sum(Count count);
  void compute(std::size_t member);
  const char *stages(std::size_t member);
  void keep_last(Count count);

  Records &records_;
  const Plan &plan_;
  pool::Pool &threads_;
  std::size_t sums_per_pair_ = 1;
  Record_scan scan_;
  Batch batch_;
};

// A batch holds four replicates per thread (at least 60, for the reading of
// the sums) and at most 256 MB of sums, unless the plan says how many.
bool Batches::prepare() {
  if (threads_.size() == 0 || !records_in_place(records_) || !plan_.distance->batches(records_))
    return false;
  sums_per_pair_ = std::max<std::size_t>(1, plan_.distance->sums_per_pair());
  scan_ = scan_records(&records_.loci, records_.sizes.number_populations,
                       records_.sizes.number_registered_loci);
  const std::size_t sums = number_of_pairs(records_.sizes.number_populations) * sums_per_pair_;
  std::size_t capacity = plan_.batch;
  if (capacity == 0) {
    capacity = std::max<std::size_t>(60, 4 * std::size_t{threads_.size()});
    const std::size_t most = std::max<std::size_t>(1, (std::size_t{1} << 25) / sums);
    capacity = std::min(capacity, most);
  }
  capacity = std::min<std::size_t>(capacity, plan_.replications);
  // The heterozygosities are summed for the batch only where the records'
  // scan stands for the checks of every replicate.
  const bool heterozygosities = plan_.distance->heterozygosities() && scan_.complete;
  return batch_.prepare(records_, static_cast<Count>(capacity), sums_per_pair_,
                        heterozygosities);
}

Outcome Batches::run(const Report &report) {
  const unsigned replications = plan_.replications;
  Count count = 0;
  Outcome outcome;
  for (unsigned first = 1; first <= replications; first += count) {
    count = static_cast<Count>(std::min<unsigned>(batch_.capacity(), replications - first + 1));
    const Count drawn = draw(count);
    sum_heterozygosities(drawn);
    sum(drawn);
    threads_.run(drawn, [this](std::size_t member) { compute(member); });
    for (Count r = 0; r < count; ++r) {
      Replicate &replicate = batch_[r].outcome;
      replicate.cycle = first + r;
      if (!reported(records_, report, replicate, batch_[r].found, outcome)) return outcome;
    }
  }
  keep_last(count);
  return outcome;
}

// The weights of the batch in cycle order; returns how many were drawn
// before a failed draw, which is then the last replicate reported.
Count Batches::draw(Count count) {
  const Sizes &s = records_.sizes;
  for (Count r = 0; r < count; ++r) {
    Replicate &replicate = batch_[r].outcome;
    replicate.messages.clear();
    replicate.failure = nullptr;
    replicate.ended = false;
    Capture capture(replicate.messages);
    if (rsmplc(plan_.idum, s.number_loci, s.number_registered_loci, batch_[r].weights) != 0) {
      replicate.failure = fail_rsmplc;
      return r;
    }
  }
  return count;
}

// Each thread sums a block of populations for all replicates of the batch.
void Batches::sum_heterozygosities(Count count) {
  size_r *sums = batch_.heterozygosity_sums();
  if (sums == nullptr || count == 0) return;
  const Sizes &s = records_.sizes;
  const std::size_t populations = s.number_populations;
  const std::size_t block =
      std::max<std::size_t>(4, (populations + 2 * threads_.size() - 1) / (2 * threads_.size()));
  const std::size_t blocks = (populations + block - 1) / block;
  threads_.run(blocks, [&](std::size_t index) {
    const std::size_t first = index * block, last = std::min(populations, first + block);
    bthtrzgs(&records_.loci, s.number_populations, s.number_registered_loci, batch_.weights(),
             count, static_cast<Count>(first), static_cast<Count>(last), sums);
  });
}

void Batches::sum(Count count) {
  batch_sums(records_, *plan_.distance, batch_.weights(), count, batch_.sums(), threads_);
}

void Batches::compute(std::size_t r) {
  Member &member = batch_[r];
  current_member = &member;
  current_pool = &threads_;
  diag::on_end_program = park;
  {
    Capture capture(member.outcome.messages);
    member.outcome.failure = stages(r);
  }
  diag::on_end_program = nullptr;
}

// The stages of one replicate after its weights, as one_after_the_other
// runs them, the matching with the observed tree included: only its
// crediting is left to the calling thread.
const char *Batches::stages(std::size_t r) {
  Member &member = batch_[r];
  const Work work{member.weights, &member.htrzgsty, &member.dstmtx, &scan_,
                  batch_.heterozygosity_sums(r)};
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

// The records end as the last replicate left them.
void Batches::keep_last(Count count) {
  const Sizes &s = records_.sizes;
  Member &last = batch_[count - 1];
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
void batch_sums(const Records &records, const Distance &distance, const Tvcdata *weights,
                Count count, size_r *sums, pool::Pool &threads) {
  if (count == 0) return;
  const std::size_t pairs = number_of_pairs(records.sizes.number_populations);
  const std::size_t sums_per_pair = std::max<std::size_t>(1, distance.sums_per_pair());
  std::size_t block = (std::size_t{1} << 18) / (sizeof(size_r) * count * sums_per_pair);
  block = std::min(block, (pairs + 2 * threads.size() - 1) / (2 * threads.size()));
  block = std::max<std::size_t>(16, (block + 15) / 16 * 16);  // whole groups of pairs at every width
  const std::size_t blocks = (pairs + block - 1) / block;
  threads.run(blocks, [&](std::size_t index) {
    const std::size_t first = index * block, last = std::min(pairs, first + block);
    distance.batch_sums(records, weights, count, first, last, sums);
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
