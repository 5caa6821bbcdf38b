// The population statistics: locus weights and their resampling, the
// random generator, heterozygosity, gene differentiation and the distances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

int stewgt(Count number_registered_loci, Tvcdata *wgt_loci);
int rsmplc(std::int16_t *idum, Count number_loci, Count number_registered_loci, Tvcdata *wgt_loci);
float ran1(std::int16_t *idum);

int htrzgs(Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
           Count number_registered_loci, const Tvcdata *wgt_loci);
int gst(const Loclist *loci, size_r *hs, size_r *ht, Count number_loci, Count number_populations,
        Count number_registered_loci, Count *number_polymorphic_loci, const Tvcdata *wgt_loci);
int stddst(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
           Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
           Utmtx *stddst, Utmtx *stddstse);
unsigned dadst(const Loclist *loci, Count number_loci, Count number_populations,
               Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst);

// A batch of bootstrap replicates. Replicate r of the batch has the weights
// weights[r]; its sums of all pairs lie at sums + r * number_of_pairs(
// number_populations). btstddst and btdadst fill the pairs first_pair ...
// last_pair - 1 of every replicate, each sum over the loci in list order as
// the stage itself takes it; the records must be those a successful call of
// the stage has seen. stddst_summed and dadst_summed then finish one
// replicate from its sums with the stage's own checks, warnings and codes,
// in the stage's order, and allocate nothing; the result matrix may be the
// sums themselves.
void btstddst(const Loclist *loci, Count number_loci, Count number_populations,
              Count number_registered_loci, const Tvcdata *weights, Count number_replicates,
              std::size_t first_pair, std::size_t last_pair, size_r *sums);
void btdadst(const Loclist *loci, Count number_registered_loci, Count number_populations,
             const Tvcdata *weights, Count number_replicates, std::size_t first_pair,
             std::size_t last_pair, size_r *sums);
int stddst_summed(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                  Count number_populations, Count number_registered_loci,
                  const Tvcdata *wgt_loci, Utmtx *stddst, size_r *summed);
unsigned dadst_summed(const Loclist *loci, Count number_loci, Count number_populations,
                      Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                      const size_r *summed);
