// Every distance of the engine's table (stats.h) as the bootstrap runs it:
// ds and da as pelmor's own (standard() and da()), so that a front end has
// pelmor's messages and counts for them; each further distance through its
// stage, its batch form and its summed form, with the replicate's
// heterozygosities first where the distance reads them.
#include <cstring>
#include <vector>

#include "adapters.h"
#include "bootstrap.h"
#include "stats.h"

namespace bootstrap {
namespace {


// Run control's message for a failed stage of each further distance.
struct Failure {
  const char *name;
  const char *message;
};
constexpr Failure failures[] = {
    {"nei72", "\r pelmor:(nei72dst) fail to estimate Nei's 1972 distances at %u cycle\n"},
    {"dm", "\r pelmor:(dmdst) fail to estimate Nei's minimum distances at %u cycle\n"},
    {"chord", "\r pelmor:(chorddst) fail to estimate chord distances at %u cycle\n"},
    {"reynolds", "\r pelmor:(reyndst) fail to estimate Reynolds' distances at %u cycle\n"},
    {"edwards", "\r pelmor:(edwdst) fail to estimate Edwards' distances at %u cycle\n"},
    {"rogers", "\r pelmor:(rogdst) fail to estimate Rogers' distances at %u cycle\n"},
    {"provesti", "\r pelmor:(provdst) fail to estimate Prevosti's distances at %u cycle\n"},
};

const char *failure_of(const Distance_stage &stage) {
  for (const Failure &failure : failures)
    if (std::strcmp(failure.name, stage.name) == 0) return failure.message;
  return "\r pelmor: fail to estimate distances at %u cycle\n";
}

// Every registered locus has both pairwise matrices of the loading pass and
// the distance sums the stage reads.
bool sums_in_place(const Records &records, unsigned sums) {
  if (!pairwise_sums_in_place(records, &Locdata::sum_product) ||
      !pairwise_sums_in_place(records, &Locdata::sum_square_root_product))
    return false;
  if (sums == 0) return true;
  for (Count index = 0; index < records.sizes.number_registered_loci; ++index) {
    const Locdata &locus = records.loci.locus[index];
    const auto *attached = static_cast<const Dstsums *>(locus.vptr_locdatainf);
    if (attached == nullptr) return false;
    if (((sums & DSTSUMS_SQUARE_DIFFERENCE) && attached->sum_square_difference == nullptr) ||
        ((sums & DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE) &&
         attached->root_half_sum_square_difference == nullptr) ||
        ((sums & DSTSUMS_ABSOLUTE_DIFFERENCE) && attached->sum_absolute_difference == nullptr))
      return false;
  }
  return true;
}

class Staged final : public Distance {
 public:
  explicit Staged(const Distance_stage &stage) : stage_(stage), failure_(failure_of(stage)) {}

  // The stage itself, which has no standard errors and shares no work.
  int observed(const Records &records, Utmtx *into, Utmtx *, pool::Pool *) const override {
    const Sizes &s = records.sizes;
    return stage_.stage(&records.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                        s.number_registered_loci, &records.wgt_loci, into);
  }

  const char *replicate(const Records &records, const Work &work) const override {
    const Sizes &s = records.sizes;
    if (const char *failure = own_heterozygosities(records, work)) return failure;
    if (stage_.stage(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                     s.number_registered_loci, work.weights, work.matrix) != 0)
      return failure_;
    return nullptr;
  }
  bool heterozygosities() const override { return stage_.heterozygosity; }
  bool batches(const Records &records) const override {
    return sums_in_place(records, stage_.sums);
  }
  std::size_t sums_per_pair() const override { return stage_.sums_per_pair; }
  void batch_sums(const Records &records, const Tvcdata *weights, Count replicates,
                  std::size_t first_pair, std::size_t last_pair, size_r *sums) const override {
    const Sizes &s = records.sizes;
    stage_.batch(&records.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                 weights, replicates, first_pair, last_pair, sums);
  }
  const char *finish(const Records &records, const Work &work, size_r *sums) const override {
    const Sizes &s = records.sizes;
    if (const char *failure = own_heterozygosities(records, work)) return failure;
    if (stage_.summed(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                      s.number_registered_loci, work.weights, work.matrix, sums) != 0)
      return failure_;
    return nullptr;
  }

 private:
  // The replicate's heterozygosities when the stage takes them.
  const char *own_heterozygosities(const Records &records, const Work &work) const {
    return stage_.heterozygosity ? replicate_heterozygosities(records, work) : nullptr;
  }

  const Distance_stage &stage_;
  const char *failure_;
};

}  // namespace

const Distance *distance_named(const char *name) {
  const Distance_stage *stage = distance_stage(name);
  if (stage == nullptr) return nullptr;
  if (std::strcmp(stage->name, "ds") == 0) return &standard();
  if (std::strcmp(stage->name, "da") == 0) return &da();
  // One adapter per entry of the table, made on first use.
  static std::size_t number_stages = 0;
  static const Distance_stage *const stages = distance_stages(&number_stages);
  static const std::vector<Staged> staged = [] {
    std::vector<Staged> all;
    for (std::size_t s = 0; s < number_stages; ++s) all.emplace_back(stages[s]);
    return all;
  }();
  return &staged[static_cast<std::size_t>(stage - stages)];
}

}  // namespace bootstrap
