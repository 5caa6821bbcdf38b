// BTSTDST: the sums over loci of the standard distance for a batch of
// bootstrap replicates, S1 = m0 + sum over loci of w J_kl per pair, for one
// block of pairs. stddst_summed then finishes each replicate from its S1 with
// the checks, warnings and codes of stddst.
#include <cstddef>

#include "batch.h"
#include "stats.h"

void btstddst(const Loclist *loci, Count number_loci, Count number_populations,
              Count number_registered_loci, const Tvcdata *weights, Count number_replicates,
              std::size_t first_pair, std::size_t last_pair, size_r *sums) {
  stats::batch_sums(
      false, loci, number_registered_loci, weights, number_replicates,
      number_of_pairs(number_populations), first_pair, last_pair, sums,
      [](const Locdata &locus) { return pairwise_of(*locus.sum_product); },
      [&](const Tvcdata &weight) {
        return stats::monomorphic_count(weight, number_loci, number_registered_loci);
      });
}
