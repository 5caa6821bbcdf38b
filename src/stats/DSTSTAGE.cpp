// DSTSTAGE: the table of every distance of the engine behind one interface,
// so that a front end and the bootstrap run any of them by name. The stages
// whose own calls differ (the standard distance with its standard errors,
// the DA distance's argument order) are adapted here.
#include <cstring>
#include <iterator>

#include "stats.h"

namespace {

int standard(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
             Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
             Utmtx *result) {
  return stddst(htrzgsty, loci, number_loci, number_populations, number_registered_loci,
                wgt_loci, result, nullptr);
}

int da(const Htrdata *, const Loclist *loci, Count number_loci, Count number_populations,
       Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result) {
  return static_cast<int>(
      dadst(loci, number_loci, number_populations, number_registered_loci, wgt_loci, result));
}

void batch_da(const Loclist *loci, Count, Count number_populations, Count number_registered_loci,
              const Tvcdata *weights, Count number_replicates, std::size_t first_pair,
              std::size_t last_pair, size_r *sums) {
  btdadst(loci, number_registered_loci, number_populations, weights, number_replicates,
          first_pair, last_pair, sums);
}

int summed_da(const Htrdata *, const Loclist *loci, Count number_loci, Count number_populations,
              Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result,
              size_r *summed) {
  return static_cast<int>(dadst_summed(loci, number_loci, number_populations,
                                       number_registered_loci, wgt_loci, result, summed));
}

// The distances whose stages take no heterozygosities.
template <int (*Stage)(const Loclist *, Count, Count, Count, const Tvcdata *, Utmtx *)>
int without_heterozygosity(const Htrdata *, const Loclist *loci, Count number_loci,
                           Count number_populations, Count number_registered_loci,
                           const Tvcdata *wgt_loci, Utmtx *result) {
  return Stage(loci, number_loci, number_populations, number_registered_loci, wgt_loci, result);
}

template <int (*Summed)(const Loclist *, Count, Count, Count, const Tvcdata *, Utmtx *,
                        const size_r *)>
int summed_without_heterozygosity(const Htrdata *, const Loclist *loci, Count number_loci,
                                  Count number_populations, Count number_registered_loci,
                                  const Tvcdata *wgt_loci, Utmtx *result, size_r *summed) {
  return Summed(loci, number_loci, number_populations, number_registered_loci, wgt_loci, result,
                summed);
}

int summed_dm(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
              Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
              Utmtx *result, size_r *summed) {
  return dmdst_summed(htrzgsty, loci, number_loci, number_populations, number_registered_loci,
                      wgt_loci, result, summed);
}

constexpr unsigned alleles = DSTSUMS_ALLELES;

const Distance_stage stages[] = {
    {"ds", 0, true, 1, standard, btstddst, stddst_summed},
    {"da", 0, false, 1, da, batch_da, summed_da},
    {"nei72", 0, false, 1, without_heterozygosity<nei72dst>, btnei72dst,
     summed_without_heterozygosity<nei72dst_summed>},
    {"dm", 0, true, 1, dmdst, btdmdst, summed_dm},
    {"chord", alleles, false, 1, without_heterozygosity<chorddst>, btchorddst,
     summed_without_heterozygosity<chorddst_summed>},
    {"reynolds", DSTSUMS_SQUARE_DIFFERENCE, false, 2, without_heterozygosity<reyndst>, btreyndst,
     summed_without_heterozygosity<reyndst_summed>},
    {"edwards", 0, false, 1, without_heterozygosity<edwdst>, btedwdst,
     summed_without_heterozygosity<edwdst_summed>},
    {"rogers", DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE, false, 1, without_heterozygosity<rogdst>,
     btrogdst, summed_without_heterozygosity<rogdst_summed>},
    {"provesti", DSTSUMS_ABSOLUTE_DIFFERENCE, false, 1, without_heterozygosity<provdst>,
     btprovdst, summed_without_heterozygosity<provdst_summed>},
};

}  // namespace

const Distance_stage *distance_stage(const char *name) {
  for (const Distance_stage &stage : stages)
    if (name != nullptr && std::strcmp(stage.name, name) == 0) return &stage;
  return nullptr;
}

const Distance_stage *distance_stages(std::size_t *number_stages) {
  *number_stages = std::size(stages);
  return stages;
}
