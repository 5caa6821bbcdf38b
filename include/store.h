// The data store: every shared record of a run allocated once for the sizes
// the parameter scan found, zero-filled, and released again.
#pragma once

#include "records.h"

int prepmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Count number_loci, Count number_populations,
           Count number_registered_loci, Count size_population_names, Count size_partition,
           Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx);

void finmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx);

// PREPDS: the distance sums a run asks for (DSTSUMS_...), attached to every
// registered locus before the loading pass fills them, and their release.
int prepds(Loclist *loci, Count number_populations, Count number_registered_loci,
           unsigned wanted);
void finds(Loclist *loci);
