// The engine's distances with pelmor-run's words for them. A distance the
// engine gains is offered at once; a line here gives it its title.
#include "distances.h"

#include <cstdio>
#include <cstring>
#include <deque>

namespace run {

namespace {

struct Words {
  const char *name;
  const char *title;
  const char *pelmor_name;
  bool standard_errors;
};

constexpr Words words[] = {
    {"ds", "Nei's standard genetic distance", "std", true},
    {"da", "DA distance (Nei, Tajima and Tateno)", "da", false},
    {"nei72", "Nei's 1972 distance", nullptr, false},
    {"dm", "Nei's minimum distance", nullptr, false},
    {"chord", "Cavalli-Sforza and Edwards' chord distance", nullptr, false},
    {"reynolds", "Reynolds, Weir and Cockerham's distance", nullptr, false},
    {"edwards", "Edwards' angular distance", nullptr, false},
    {"rogers", "Rogers' distance", nullptr, false},
    {"provesti", "Prevosti's distance", nullptr, false},
};

constexpr const char *fail_htrzgs_cycle =
    "\r pelmor-run:(htrzgs) fail to estimate average heterozygousity at %u cycle\n";
constexpr const char *fail_distance_cycle = "\r pelmor-run:(%s) fail to estimate the distances at %%u cycle\n";

// A distance of the engine's table in the bootstrap: the heterozygosities
// of the replicate first when it needs them, then the stage; in a batch,
// its sums of a block of pairs for every replicate, and its summed form.
class StageDistance final : public bootstrap::Distance {
 public:
  explicit StageDistance(const Distance_stage &stage) : stage_(stage) {
    std::snprintf(failure_, sizeof failure_, fail_distance_cycle, stage.name);
  }
  const char *replicate(const Records &records, const bootstrap::Work &work) const override {
    const Sizes &s = records.sizes;
    if (const char *failure = heterozygosities(records, work)) return failure;
    if (stage_.stage(work.htrzgsty, &records.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                     work.weights, work.matrix) != 0)
      return failure_;
    return nullptr;
  }
  // The observed run has read the same records with the same stage.
  bool batches(const Records &records) const override {
    return records.loci.locus != nullptr && records.loci.size == records.sizes.number_registered_loci;
  }
  std::size_t sums_per_pair() const override { return stage_.sums_per_pair; }
  void batch_sums(const Records &records, const Tvcdata *weights, Count replicates, std::size_t first_pair,
                  std::size_t last_pair, size_r *sums) const override {
    const Sizes &s = records.sizes;
    stage_.batch(&records.loci, s.number_loci, s.number_populations, s.number_registered_loci, weights, replicates,
                 first_pair, last_pair, sums);
  }
  const char *finish(const Records &records, const bootstrap::Work &work, size_r *sums) const override {
    const Sizes &s = records.sizes;
    if (const char *failure = heterozygosities(records, work)) return failure;
    if (stage_.summed(work.htrzgsty, &records.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                      work.weights, work.matrix, sums) != 0)
      return failure_;
    return nullptr;
  }

 private:
  const char *heterozygosities(const Records &records, const bootstrap::Work &work) const {
    const Sizes &s = records.sizes;
    if (stage_.heterozygosity && htrzgs(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                                        s.number_registered_loci, work.weights) != 0)
      return fail_htrzgs_cycle;
    return nullptr;
  }

  const Distance_stage &stage_;
  char failure_[128];
};

DistanceKind kind_of(const Distance_stage &stage) {
  for (const Words &word : words)
    if (std::strcmp(word.name, stage.name) == 0)
      return {&stage, stage.name, word.title, word.pelmor_name, word.standard_errors};
  return {&stage, stage.name, stage.name, nullptr, false};
}

}  // namespace

const std::vector<DistanceKind> &distance_table() {
  static const std::vector<DistanceKind> table = [] {
    std::size_t count = 0;
    const Distance_stage *stages = distance_stages(&count);
    std::vector<DistanceKind> kinds;
    for (std::size_t k = 0; k < count; ++k) kinds.push_back(kind_of(stages[k]));
    return kinds;
  }();
  return table;
}

const DistanceKind *find_distance(std::string_view name) {
  for (const auto &kind : distance_table())
    if (name == kind.name) return &kind;
  return nullptr;
}

}  // namespace run

namespace run {

const bootstrap::Distance &bootstrap_distance(const DistanceKind &kind) {
  if (std::strcmp(kind.name, "ds") == 0) return bootstrap::standard();
  if (std::strcmp(kind.name, "da") == 0) return bootstrap::da();
  // One adapter per entry of the table, at the entry's position.
  static const std::deque<StageDistance> adapters = [] {
    std::deque<StageDistance> made;
    for (const auto &entry : distance_table()) made.emplace_back(*entry.stage);
    return made;
  }();
  return adapters[static_cast<std::size_t>(&kind - distance_table().data())];
}

}  // namespace run
