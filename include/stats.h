// The population statistics: locus weights and their resampling, the
// random generator, heterozygosity, gene differentiation and the distances.
#pragma once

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
