// DSTSTAGE: the table of every distance of the engine, one row each, read
// by the bootstrap, pelmor and pelmor-run alike: its names, its failure
// message, the sums it reads and its stages. The stages whose own calls
// differ (the standard distance with its standard errors, the DA distance's
// argument order, the distances that take no heterozygosities) are adapted
// here to the row's one form.
#include <iterator>
#include <string_view>

#include "stats.h"

// The three public functions of a distance module that takes no
// heterozygosities: the stage, its batch form and its summed form
// (PELMOR_DISTANCE_STAGES and PELMOR_DISTANCE_BATCH in distance.h).
#define PELMOR_DISTANCE_MODULE(name)                                                           \
  int name(const Loclist *loci, Count number_loci, Count number_populations,                   \
           Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result);              \
  void bt##name(const Loclist *loci, Count number_loci, Count number_populations,              \
                Count number_registered_loci, const Tvcdata *weights, Count number_replicates, \
                std::size_t first_pair, std::size_t last_pair, size_r *sums);                  \
  int name##_summed(const Loclist *loci, Count number_loci, Count number_populations,          \
                    Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result,      \
                    const size_r *summed)
// Each line expands to three prototypes: nei72dst gives nei72dst, btnei72dst and nei72dst_summed.
// The parameter types must agree exactly with the definitions in the distance's own module. C++
// treats a differing list as another overload, so a mismatch passes the compiler here and shows up
// only as an unresolved symbol at link time.
PELMOR_DISTANCE_MODULE(nei72dst);
PELMOR_DISTANCE_MODULE(chorddst);
PELMOR_DISTANCE_MODULE(reyndst);
PELMOR_DISTANCE_MODULE(edwdst);
PELMOR_DISTANCE_MODULE(rogdst);
PELMOR_DISTANCE_MODULE(provdst);
PELMOR_DISTANCE_MODULE(hudsdst);
PELMOR_DISTANCE_MODULE(neigdst);
PELMOR_DISTANCE_MODULE(hedgdst);
PELMOR_DISTANCE_MODULE(jostdst);
#undef PELMOR_DISTANCE_MODULE

// Nei's minimum distance reads the heterozygosities.
int dmdst(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci, Count number_populations,
          Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result);
// The batch form takes no heterozygosities, so its parameters are those of the other batch forms
// and btdmdst stands in its row without an adapter.
void btdmdst(const Loclist *loci, Count number_loci, Count number_populations,
             Count number_registered_loci, const Tvcdata *weights, Count number_replicates,
             std::size_t first_pair, std::size_t last_pair, size_r *sums);
// The sums come last as a pointer to const, whereas the summed adapters below take them as plain
// size_r *. Function pointers that differ in this way do not convert into each other, so the row
// holds summed_dm instead of this function.
int dmdst_summed(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
                 Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
                 Utmtx *result, const size_r *summed);

namespace {

// A pointer to stddst would keep its extra last parameter, and a function pointer cannot supply an
// argument by default. This wrapper fixes that argument and leaves the seven parameters that dmdst
// has as well.
int standard(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
             Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
             Utmtx *result) {
  // With nullptr as the last argument, result is the only matrix handed over for output.
  return stddst(htrzgsty, loci, number_loci, number_populations, number_registered_loci, wgt_loci,
                result, nullptr);
}

// The heterozygosities are accepted only to fit the row's form. They are left unnamed and never
// read, so their content has no influence on the DA distance.
int da(const Htrdata *, const Loclist *loci, Count number_loci, Count number_populations,
       Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result) {
  return static_cast<int>(
      dadst(loci, number_loci, number_populations, number_registered_loci, wgt_loci, result));
}

// Two arguments are dropped here, the heterozygosities and the second matrix. Nothing is passed on
// that could fill that matrix, so a caller must not expect values of this stage in it. The share
// is forwarded unchanged.
int shared_da(const Htrdata *, const Loclist *loci, Count number_loci, Count number_populations,
              Count number_registered_loci, const Tvcdata *wgt_loci, Utmtx *result, Utmtx *,
              const Share &share) {
  return static_cast<int>(dadst_shared(loci, number_loci, number_populations,
                                       number_registered_loci, wgt_loci, result, share));
}

// The number of loci is dropped, and the two remaining counts change places: btdadst wants the
// registered loci before the populations. With 3 registered loci and 5 populations the row's form
// receives (…, 5, 3, …) and the call passes (loci, 3, 5, …). Both are of type Count, so the
// compiler would accept them in the wrong order without a word.
void batch_da(const Loclist *loci, Count, Count number_populations, Count number_registered_loci,
              const Tvcdata *weights, Count number_replicates, std::size_t first_pair,
              std::size_t last_pair, size_r *sums) {
  btdadst(loci, number_registered_loci, number_populations, weights, number_replicates, first_pair,
          last_pair, sums);
}

// The sums travel on as a pointer to non-const, so this form does not promise its caller that they
// are unchanged afterwards.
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
  // Stage is a template argument, not a run-time value, so each distance gets a function of its
  // own whose plain address fits the row. The heterozygosities end here unread.
  return Stage(loci, number_loci, number_populations, number_registered_loci, wgt_loci, result);
}

// This adapter bridges two differences: it drops the heterozygosities, and it turns the row's
// size_r * into the const size_r * of the module. The second conversion is implicit for an
// argument in a call, but not between function pointer types.
template <int (*Summed)(const Loclist *, Count, Count, Count, const Tvcdata *, Utmtx *,
                        const size_r *)>
int summed_without_heterozygosity(const Htrdata *, const Loclist *loci, Count number_loci,
                                  Count number_populations, Count number_registered_loci,
                                  const Tvcdata *wgt_loci, Utmtx *result, size_r *summed) {
  return Summed(loci, number_loci, number_populations, number_registered_loci, wgt_loci, result,
                summed);
}

// The minimum distance needs its heterozygosities, so the template above would not do. All
// arguments pass through in the same order, and only the constness of the sums differs.
int summed_dm(const Htrdata *htrzgsty, const Loclist *loci, Count number_loci,
              Count number_populations, Count number_registered_loci, const Tvcdata *wgt_loci,
              Utmtx *result, size_r *summed) {
  return dmdst_summed(htrzgsty, loci, number_loci, number_populations, number_registered_loci,
                      wgt_loci, result, summed);
}

// Every further distance's batch reads both pairwise sums of the loading
// pass besides its own.
constexpr unsigned both_pairwise = PAIRWISE_PRODUCT | PAIRWISE_SQUARE_ROOT_PRODUCT;

// Nei's Gst and its standardised forms read the sample-size term of Ht and
// the populations' heterozygosities.
constexpr unsigned differentiation_sums = DSTSUMS_HETEROZYGOSITY | DSTSUMS_SAMPLE_SIZE_TERM;

// The standard distance first and DA second, as pelmor runs them, so that
// every front end draws its replicates from the random sequence in pelmor's
// order.
constexpr Distance_stage stages[] = {
    {"ds", "Nei's standard genetic distance", "std", "-ds", "standard genetic distance",
     "\r pelmor:(stddst) fail to estimate standard genetic distances at %u cycle\n", 0,
     PAIRWISE_PRODUCT, true, true, 1, standard, btstddst, stddst_summed, stddst_shared,
     stddst_scanned},
    {"da", "DA distance (Nei, Tajima and Tateno)", "da", "-da", "DA distance",
     "\r pelmor:(dadst) fail to estimate DA distances at %u cycle\n", 0,
     PAIRWISE_SQUARE_ROOT_PRODUCT, false, false, 1, da, batch_da, summed_da, shared_da, nullptr},
    {"nei72", "Nei's 1972 distance", nullptr, nullptr, nullptr,
     "\r pelmor:(nei72dst) fail to estimate Nei's 1972 distances at %u cycle\n", 0, both_pairwise,
     false, false, 1, without_heterozygosity<nei72dst>, btnei72dst,
     summed_without_heterozygosity<nei72dst_summed>},
    {"dm", "Nei's minimum distance", nullptr, nullptr, nullptr,
     "\r pelmor:(dmdst) fail to estimate Nei's minimum distances at %u cycle\n", 0, both_pairwise,
     true, false, 1, dmdst, btdmdst, summed_dm},
    {"chord", "Cavalli-Sforza and Edwards' chord distance", nullptr, nullptr, nullptr,
     "\r pelmor:(chorddst) fail to estimate chord distances at %u cycle\n", DSTSUMS_ALLELES,
     both_pairwise, false, false, 1, without_heterozygosity<chorddst>, btchorddst,
     summed_without_heterozygosity<chorddst_summed>},
    {"reynolds", "Reynolds, Weir and Cockerham's distance", nullptr, nullptr, nullptr,
     "\r pelmor:(reyndst) fail to estimate Reynolds' distances at %u cycle\n",
     DSTSUMS_SQUARE_DIFFERENCE, both_pairwise, false, false, 2, without_heterozygosity<reyndst>,
     btreyndst, summed_without_heterozygosity<reyndst_summed>},
    {"edwards", "Edwards' angular distance", nullptr, nullptr, nullptr,
     "\r pelmor:(edwdst) fail to estimate Edwards' distances at %u cycle\n", 0, both_pairwise,
     false, false, 1, without_heterozygosity<edwdst>, btedwdst,
     summed_without_heterozygosity<edwdst_summed>},
    {"rogers", "Rogers' distance", nullptr, nullptr, nullptr,
     "\r pelmor:(rogdst) fail to estimate Rogers' distances at %u cycle\n",
     DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE, both_pairwise, false, false, 1,
     without_heterozygosity<rogdst>, btrogdst, summed_without_heterozygosity<rogdst_summed>},
    {"provesti", "Prevosti's distance", nullptr, nullptr, nullptr,
     "\r pelmor:(provdst) fail to estimate Prevosti's distances at %u cycle\n",
     DSTSUMS_ABSOLUTE_DIFFERENCE, both_pairwise, false, false, 1, without_heterozygosity<provdst>,
     btprovdst, summed_without_heterozygosity<provdst_summed>},
    {"hudson_fst", "Hudson's Fst (Bhatia et al.)", nullptr, nullptr, nullptr,
     "\r pelmor:(hudsdst) fail to estimate Hudson's Fst at %u cycle\n", DSTSUMS_HETEROZYGOSITY,
     both_pairwise, false, false, 1, without_heterozygosity<hudsdst>, bthudsdst,
     summed_without_heterozygosity<hudsdst_summed>},
    {"nei_gst", "Nei's Gst of the pair (Nei and Chesser)", nullptr, nullptr, nullptr,
     "\r pelmor:(neigdst) fail to estimate Nei's Gst at %u cycle\n", differentiation_sums,
     both_pairwise, false, false, 2, without_heterozygosity<neigdst>, btneigdst,
     summed_without_heterozygosity<neigdst_summed>},
    {"hedrick_gst", "Hedrick's G'st", nullptr, nullptr, nullptr,
     "\r pelmor:(hedgdst) fail to estimate Hedrick's G'st at %u cycle\n", differentiation_sums,
     both_pairwise, false, false, 2, without_heterozygosity<hedgdst>, bthedgdst,
     summed_without_heterozygosity<hedgdst_summed>},
    {"jost_d", "Jost's D", nullptr, nullptr, nullptr,
     "\r pelmor:(jostdst) fail to estimate Jost's D at %u cycle\n", differentiation_sums,
     both_pairwise, false, false, 2, without_heterozygosity<jostdst>, btjostdst,
     summed_without_heterozygosity<jostdst_summed>},
};

// A row is whole: it has its names and its message (its three forms are
// Required); a file stem, pelmor's option and pelmor's words go together;
// no two rows share a name, a title or a stem. A row that breaks this does
// not compile.
constexpr bool whole(const Distance_stage &row) {
  // The order of the tests matters: building a string_view from a null pointer is undefined, so
  // failure is tested for null before it is searched for the cycle's %u. The two equalities hold
  // when both sides are null or both are set: a stem with a null option gives false == true and
  // rejects the row. A row must also have at least one sum per pair.
  return row.name != nullptr && row.title != nullptr && row.failure != nullptr &&
         std::string_view(row.failure).find("%u") != std::string_view::npos &&
         (row.file_stem == nullptr) == (row.pelmor_option == nullptr) &&
         (row.file_stem == nullptr) == (row.pelmor_words == nullptr) && row.sums_per_pair >= 1;
}

// A null text equals nothing, not even another null. Without this rule the many rows that have no
// file stem would count as sharing one.
constexpr bool same_text(const char *a, const char *b) {
  // Wrapping one side in a string_view compares the characters. Comparing the bare pointers would
  // compare addresses, which says nothing about equal texts.
  return a != nullptr && b != nullptr && std::string_view(a) == b;
}

// Row r is compared only with the rows before it, so each pair of rows is looked at once and no
// row meets itself. For row 0 the inner loop does not run.
constexpr bool every_row_whole_and_its_own() {
  for (std::size_t r = 0; r < std::size(stages); ++r) {
    if (!whole(stages[r])) return false;
    for (std::size_t other = 0; other < r; ++other)
      if (same_text(stages[r].name, stages[other].name) ||
          same_text(stages[r].title, stages[other].title) ||
          same_text(stages[r].file_stem, stages[other].file_stem))
        return false;
  }
  return true;
}
static_assert(every_row_whole_and_its_own(), "a row of the distance table is incomplete or shared");
// standard_distance and da_distance pick their rows by the fixed indices 0 and 1. A row inserted
// in front of these two would make them return another distance, and this assertion stops the
// build instead.
static_assert(same_text(stages[0].name, "ds") && same_text(stages[1].name, "da"),
              "pelmor's two distances lead the table, standard first");

}  // namespace

// The span views the constant table itself, without a copy, and stays valid for the whole run. Its
// order is the order of the rows above.
std::span<const Distance_stage> distance_stages() { return stages; }

// The match is exact and looks at the short name alone: "da" finds the second row, while "DA",
// "-da" or a title finds none. Names are unique by the assertion above, so the first match is the
// only one, and none is null, which the comparison relies on.
const Distance_stage *distance_stage(std::string_view name) {
  for (const Distance_stage &stage : stages)
    if (name == stage.name) return &stage;
  // An unknown name is an ordinary outcome here, without a diagnostic, so the caller has to test
  // the pointer before using it.
  return nullptr;
}

// Both accessors return a reference into the table without a search, so unlike distance_stage they
// have no failing case.
const Distance_stage &standard_distance() { return stages[0]; }
const Distance_stage &da_distance() { return stages[1]; }
