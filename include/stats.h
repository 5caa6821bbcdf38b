// The population statistics: locus weights and their resampling, the
// random generator, heterozygosity, gene differentiation and the distances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "records.h"

int stewgt(Count number_registered_loci, Tvcdata *wgt_loci);
int rsmplc(std::int16_t *idum, Count number_loci, Count number_registered_loci, Tvcdata *wgt_loci);
float ran1(std::int16_t *idum);

// A way to run the tasks 0 ... tasks - 1 of one step, `parts` of them at
// once (a pool's threads); the caller of run waits until all are done.
struct Share {
  std::size_t parts;
  std::function<void(std::size_t tasks, const std::function<void(std::size_t)> &task)> run;
};

int htrzgs(Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
           Count number_registered_loci, const Tvcdata *wgt_loci);
int gst(const Loclist *loci, size_r *hs, size_r *ht, Count number_loci, Count number_populations,
        Count number_registered_loci, Count *number_polymorphic_loci, const Tvcdata *wgt_loci);
int stddst(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
           Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
           Utmtx *stddst, Utmtx *stddstse);
unsigned dadst(const Loclist *loci, Count number_loci, Count number_populations,
               Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst);
// stddst and dadst with their sums over loci shared out in blocks of pairs
// as tasks of `share`; each pair still takes the loci in list order, and
// every check, message and the rest of the arithmetic stay on the calling
// thread in the stage's order, so the results are the stage's own bits.
int stddst_shared(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                  Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                  Utmtx *stddst, Utmtx *stddstse, const Share &share);
unsigned dadst_shared(const Loclist *loci, Count number_loci, Count number_populations,
                      Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                      const Share &share);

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
                  Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                  Utmtx *stddst, size_r *summed);
unsigned dadst_summed(const Loclist *loci, Count number_loci, Count number_populations,
                      Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *dadst,
                      const size_r *summed);

// What the checks of htrzgs and stddst find in the population sums of the
// records alone, which the replicates of a bootstrap never change: found
// once, it stands for their scan of every locus and population in each
// replicate, with the same warnings and codes in the same places; it is
// taken with the stages' own loci and sizes. A scan that is not complete (a
// registered locus without its population sums, or of another size) stands
// for nothing and the stages scan as usual.
struct Record_scan {
  bool complete = false;
  std::uint32_t out_of_range = 0;  // unbiased estimates J outside [0, 1]
  Count first_negative = 0;        // the first registered locus with a J < 0, or the number of them
};
Record_scan scan_records(const Loclist *loci, Count number_populations,
                         Count number_registered_loci);
int htrzgs_scanned(Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                   const Record_scan *scan);
int stddst_scanned(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                   Utmtx *stddst, size_r *summed, const Record_scan *scan);

// The heterozygosities of a batch of replicates, replicate r having the
// weights weights[r]: bthtrzgs reads each locus's population sums once for
// every replicate and leaves, for the populations first_population ...
// last_population - 1, the sums htrzgs forms over the loci in list order
// (X_j = W - sum w J at sums[2 r P + j], V_j = sum w J^2 - W at
// sums[2 r P + P + j], P = number_populations) with the same operations.
// The records must be those a complete scan_records has seen. htrzgs_summed
// then finishes one replicate from its 2 P sums with htrzgs's checks,
// warnings and codes in htrzgs's order.
void bthtrzgs(const Loclist *loci, Count number_populations, Count number_registered_loci,
              const Tvcdata *weights, Count number_replicates, Count first_population,
              Count last_population, size_r *sums);
int htrzgs_summed(Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                  Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                  const Record_scan *scan, const size_r *summed);

// Every distance of the engine, one row each (the table of DSTSTAGE), by
// the name a front end takes (ds, da, nei72, dm, chord, reynolds, edwards,
// rogers, provesti, hudson_fst, nei_gst, hedrick_gst, jost_d): its words,
// what the run must prepare, the stage for the observed data and its batch
// and summed forms for the bootstrap. Beyond the standard and the DA
// distance each is one module: nei72dst (Nei 1972, no sample-size
// correction), dmdst (Nei's minimum distance), chorddst (Cavalli-Sforza and
// Edwards' chord), reyndst (Reynolds, Weir and Cockerham's theta), edwdst
// (Edwards' angular distance), rogdst (Rogers'), provdst (Prevosti's), and
// the differentiation of the pair: hudsdst (Hudson's Fst), neigdst (Nei's
// Gst), hedgdst (Hedrick's G'st) and jostdst (Jost's D). Each stage fills
// `result` for the weights
// `wgt_loci` as dadst does and returns 0 or a code: 1 to 12 and 21 those of
// dadst, 5 a locus without the distance sums the distance reads (prepds), 10
// a locus without population sums, 32 no memory for a second sum of pairs
// (reyndst, neigdst, hedgdst, jostdst), 31 to 33 missing heterozygosities (dmdst,
// whose htrzgs must have run with the same weights). Each batch form fills
// the pairs first_pair ... last_pair - 1 of every replicate of the batch with
// its sums over loci, as btstddst does, and the summed form finishes one
// replicate from them with the stage's checks, warnings and codes (`summed`
// may be the result's own data).

// The pairwise sums of the loading pass a distance's batch reads:
// Locdata::sum_product (sum_j x_j y_j) and sum_square_root_product
// (sum_j sqrt(x_j y_j)).
constexpr unsigned PAIRWISE_PRODUCT = 1u;
constexpr unsigned PAIRWISE_SQUARE_ROOT_PRODUCT = 2u;

// A field every row gives: a row that leaves it out does not compile.
template <typename Function>
struct Required {
  constexpr Required(Function function) : function(function) {}
  Required() = delete;
  constexpr operator Function() const { return function; }
  Function function;
};

struct Distance_stage {
  const char *name;           // on command lines and in pelmor-run's files: ds.tsv, ds_nj.nwk
  const char *title;          // in words, in pelmor-run's summary and drawings
  const char *file_stem;      // of pelmor's tree files (stdnj.tre); null: pelmor has none
  const char *pelmor_option;  // pelmor's option for it (-ds); null: none
  const char *pelmor_words;   // in drawings of pelmor's tree files; null: none
  const char *failure;        // run control's message for a failed replicate (%u: the cycle)
  unsigned sums;              // the distance sums prepds must attach (DSTSUMS_..., 0: none)
  unsigned pairwise;          // the loading pass's sums its batch reads (PAIRWISE_...)
  bool heterozygosity;        // htrzgs must run first with the same weights
  bool standard_errors;       // the stage gives them too (ds_se.tsv)
  Count sums_per_pair;        // doubles per pair a replicate of a batch keeps
  Required<int (*)(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                   Utmtx *result)>
      stage;
  Required<void (*)(const Loclist *loci, Count number_loci, Count number_populations,
                    Count number_registered_loci, const Tvcdata *weights, Count number_replicates,
                    std::size_t first_pair, std::size_t last_pair, size_r *sums)>
      batch;
  Required<int (*)(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                   Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                   Utmtx *result, size_r *summed)>
      summed;
  // Optional faster forms. `shared`: the observed distances (and the
  // standard errors into `errors` unless it is null) with their sums over
  // loci shared out (null: the stage). `scanned`: the summed form taking the
  // checks from the bootstrap's scan of the records, from the locus records
  // when `summed` is null (null: the summed form, and the stage alone).
  int (*shared)(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                Utmtx *result, Utmtx *errors, const Share &share) = nullptr;
  int (*scanned)(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                 Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                 Utmtx *result, size_r *summed, const Record_scan *scan) = nullptr;
};
// All of them, pelmor's two first (the standard distance, then DA).
std::span<const Distance_stage> distance_stages();
// Null for a name that is none of them.
const Distance_stage *distance_stage(std::string_view name);
// pelmor's two.
const Distance_stage &standard_distance();
const Distance_stage &da_distance();
