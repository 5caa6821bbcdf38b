// What the bootstrap's distance adapters share: a replicate's
// heterozygosities with run control's message when they fail, the pool as
// the stages' way to share out work, and the check that every registered
// locus holds a pairwise matrix of the size the observed distance saw.
#pragma once

#include "bootstrap.h"
#include "stats.h"

namespace bootstrap {

inline constexpr const char *fail_htrzgs_cycle =
    "\r pelmor:(htrzgs) fail to estimate average heterozygousity at %u cycle\n";

// The replicate's heterozygosities into work.htrzgsty, from the batch's
// sums when it has them: null, or run control's message.
inline const char *replicate_heterozygosities(const Records &records, const Work &work) {
  const Sizes &s = records.sizes;
  const int code =
      work.heterozygosity_sums != nullptr
          ? htrzgs_summed(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                          s.number_registered_loci, work.weights, work.scan,
                          work.heterozygosity_sums)
          : htrzgs_scanned(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                           s.number_registered_loci, work.weights, work.scan);
  return code != 0 ? fail_htrzgs_cycle : nullptr;
}

// The threads of a pool (null: the program's, started on first use) as a
// stage's way to share out its work.
inline Share share_of(pool::Pool *threads) {
  const std::size_t parts = threads != nullptr ? threads->size() : pool::usable_cpus();
  return Share{std::max<std::size_t>(1, parts),
               [threads](std::size_t tasks, const std::function<void(std::size_t)> &task) {
                 (threads != nullptr ? *threads : pool::shared()).run(tasks, task);
               }};
}

inline bool pairwise_sums_in_place(const Records &records, Utmtx *Locdata::*matrix_of) {
  const Sizes &s = records.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  if (records.loci.size != s.number_registered_loci || records.loci.locus == nullptr) return false;
  for (Count index = 0; index < s.number_registered_loci; ++index) {
    const Utmtx *matrix = records.loci.locus[index].*matrix_of;
    if (matrix == nullptr || matrix->data == nullptr || matrix->size != pairs) return false;
  }
  return true;
}

}  // namespace bootstrap
