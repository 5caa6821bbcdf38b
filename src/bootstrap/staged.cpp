// Every distance of the engine's table (stats.h) as the bootstrap runs it,
// through its row alone: the observed distances by its shared form where it
// has one, each replicate by its scanned or plain stage and each batch by
// its batch and summed forms, with the replicate's heterozygosities first
// where the distance reads them, and the row's message when a stage fails.
#include <vector>

#include "adapters.h"
#include "bootstrap.h"
#include "stats.h"

namespace bootstrap {
namespace {

// Every registered locus has the pairwise sums of the loading pass and the
// distance sums the batch reads.
bool sums_in_place(const Records &records, const Distance_stage &row) {
  if ((row.pairwise & PAIRWISE_PRODUCT) && !pairwise_sums_in_place(records, &Locdata::sum_product))
    return false;
  if ((row.pairwise & PAIRWISE_SQUARE_ROOT_PRODUCT) &&
      !pairwise_sums_in_place(records, &Locdata::sum_square_root_product))
    return false;
  if (row.sums == 0) return true;
  for (Count index = 0; index < records.sizes.number_registered_loci; ++index) {
    const Locdata &locus = records.loci.locus[index];
    const auto *attached = static_cast<const Dstsums *>(locus.vptr_locdatainf);
    if (attached == nullptr) return false;
    if (((row.sums & DSTSUMS_SQUARE_DIFFERENCE) && attached->sum_square_difference == nullptr) ||
        ((row.sums & DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE) &&
         attached->root_half_sum_square_difference == nullptr) ||
        ((row.sums & DSTSUMS_ABSOLUTE_DIFFERENCE) &&
         attached->sum_absolute_difference == nullptr) ||
        ((row.sums & DSTSUMS_SAMPLE_SIZE_TERM) && attached->sample_size_term == nullptr) ||
        ((row.sums & DSTSUMS_HETEROZYGOSITY) && attached->heterozygosity == nullptr))
      return false;
  }
  return true;
}

class Staged final : public Distance {
 public:
  explicit Staged(const Distance_stage &row) : row_(row) {}

  int observed(const Records &records, Utmtx *into, Utmtx *errors,
               pool::Pool *threads) const override {
    const Sizes &s = records.sizes;
    if (row_.shared != nullptr)
      return row_.shared(&records.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                         s.number_registered_loci, &records.wgt_loci, into, errors,
                         share_of(threads));
    return row_.stage(&records.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                      s.number_registered_loci, &records.wgt_loci, into);
  }

  // A scanned form forms its own sums from the locus records when given none.
  const char *replicate(const Records &records, const Work &work) const override {
    if (row_.scanned != nullptr) return finish(records, work, nullptr);
    const Sizes &s = records.sizes;
    if (const char *failure = own_heterozygosities(records, work)) return failure;
    if (row_.stage(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                   s.number_registered_loci, work.weights, work.matrix) != 0)
      return row_.failure;
    return nullptr;
  }
  bool heterozygosities() const override { return row_.heterozygosity; }
  bool batches(const Records &records) const override { return sums_in_place(records, row_); }
  std::size_t sums_per_pair() const override { return row_.sums_per_pair; }
  void batch_sums(const Records &records, const Tvcdata *weights, Count replicates,
                  std::size_t first_pair, std::size_t last_pair, size_r *sums) const override {
    const Sizes &s = records.sizes;
    row_.batch(&records.loci, s.number_loci, s.number_populations, s.number_registered_loci,
               weights, replicates, first_pair, last_pair, sums);
  }
  const char *finish(const Records &records, const Work &work, size_r *sums) const override {
    const Sizes &s = records.sizes;
    if (const char *failure = own_heterozygosities(records, work)) return failure;
    const int code =
        row_.scanned != nullptr
            ? row_.scanned(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                           s.number_registered_loci, work.weights, work.matrix, sums, work.scan)
            : row_.summed(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                          s.number_registered_loci, work.weights, work.matrix, sums);
    return code != 0 ? row_.failure : nullptr;
  }

 private:
  // The replicate's heterozygosities when the stage takes them.
  const char *own_heterozygosities(const Records &records, const Work &work) const {
    return row_.heterozygosity ? replicate_heterozygosities(records, work) : nullptr;
  }

  const Distance_stage &row_;
};

}  // namespace

const Distance &distance_of(const Distance_stage &row) {
  // One adapter per row of the table, made on first use.
  static const std::vector<Staged> staged = [] {
    std::vector<Staged> all;
    for (const Distance_stage &each : distance_stages()) all.emplace_back(each);
    return all;
  }();
  return staged[static_cast<std::size_t>(&row - distance_stages().data())];
}

}  // namespace bootstrap
