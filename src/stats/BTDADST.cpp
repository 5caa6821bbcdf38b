// BTDADST: the numerators of the DA distance for a batch of bootstrap
// replicates, W - sum over loci of w S_kl per pair, for one block of pairs.
// dadst_summed then finishes each replicate (the division by L) with the
// checks, warnings and codes of dadst.
#include <cstddef>

#include "batch.h"
#include "stats.h"

void btdadst(const Loclist *loci, Count number_registered_loci, Count number_populations,
             const Tvcdata *weights, Count number_replicates, std::size_t first_pair,
             std::size_t last_pair, size_r *sums) {
  stats::batch_sums(
      true, loci, number_registered_loci, weights, number_replicates,
      number_of_pairs(number_populations), first_pair, last_pair, sums,
      [](const Locdata &locus) { return pairwise_of(*locus.sum_square_root_product); },
      [&](const Tvcdata &weight) {
        return static_cast<size_r>(stats::sum_of_weights(&weight, number_registered_loci));
      });
}
