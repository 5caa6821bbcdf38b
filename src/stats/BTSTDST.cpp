// BTSTDST: the sums over loci of the standard distance for a batch of
// bootstrap replicates, S1 = m0 + sum over loci of w J_kl per pair, for one
// block of pairs. stddst_summed then finishes each replicate from its S1 with
// the checks, warnings and codes of stddst.
#include <cstddef>
#include <vector>

#include "batch.h"
#include "stats.h"

void btstddst(const Loclist *loci, Count number_loci, Count number_populations,
              Count number_registered_loci, const Tvcdata *weights, Count number_replicates,
              std::size_t first_pair, std::size_t last_pair, size_r *sums) {
  // m0: the times the monomorphic loci count, each adding 1 to every pair.
  std::vector<size_r> starts(number_replicates);
  for (Count r = 0; r < number_replicates; ++r)
    starts[r] = stats::monomorphic_count(weights[r], number_loci, number_registered_loci);
  stats::batch_sums(false, loci, number_registered_loci, weights, number_replicates,
                    number_of_pairs(number_populations), first_pair, last_pair, sums,
                    &Locdata::sum_product, starts.data());
}
