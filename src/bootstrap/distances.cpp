// The two distances of pelmor as the bootstrap runs them: Nei's standard
// genetic distance, after the replicate's heterozygosities, and the DA
// distance, each batched over the per-locus pairwise sums the loading pass
// left (sum_j x_j y_j and sum_j sqrt(x_j y_j)).
#include "adapters.h"
#include "bootstrap.h"
#include "stats.h"

namespace bootstrap {
namespace {

// A failing stage returns this text as a format with %u still open. The cycle is filled in only
// when the message is printed, so the text must keep to that single unsigned conversion.
constexpr const char *fail_stddst_cycle =
    "\r pelmor:(stddst) fail to estimate standard genetic distances at %u cycle\n";
constexpr const char *fail_dadst_cycle =
    "\r pelmor:(dadst) fail to estimate DA distances at %u cycle\n";

// Holds no fields: each call works from the records and the work area it is given. Both replicate
// paths end in finish, with null sums for a single replicate and the batch's sums otherwise.
class Standard final : public Distance {
 public:
  // Reads the heterozygosities and locus weights held in the records, so both must be in place
  // before the call. Replicates use work.htrzgsty and work.weights instead.
  int observed(const Records &records, Utmtx *into, Utmtx *errors,
               pool::Pool *threads) const override {
    const Sizes &s = records.sizes;
    return stddst_shared(&records.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                         s.number_registered_loci, &records.wgt_loci, into, errors,
                         share_of(threads));
  }
  // Without batch sums stddst forms its own sums from the locus records.
  const char *replicate(const Records &records, const Work &work) const override {
    return finish(records, work, nullptr);
  }
  bool heterozygosities() const override { return true; }
  // The sums checked here must be the ones batch_sums reads, hence sum_product here and
  // sum_square_root_product for DA.
  bool batches(const Records &records) const override {
    return pairwise_sums_in_place(records, &Locdata::sum_product);
  }
  void batch_sums(const Records &records, const Tvcdata *weights, Count replicates,
                  std::size_t first_pair, std::size_t last_pair, size_r *sums) const override {
    const Sizes &s = records.sizes;
    btstddst(&records.loci, s.number_loci, s.number_populations, s.number_registered_loci,
             weights, replicates, first_pair, last_pair, sums);
  }
  const char *finish(const Records &records, const Work &work, size_r *sums) const override {
    const Sizes &s = records.sizes;
    // Must come before stddst_scanned, which takes work.htrzgsty. A failure returns at once with
    // its own message, and the distances are not attempted.
    if (const char *failure = replicate_heterozygosities(records, work)) return failure;
    if (stddst_scanned(work.htrzgsty, &records.loci, s.number_loci, s.number_populations,
                       s.number_registered_loci, work.weights, work.matrix, sums,
                       work.scan) != 0)
      return fail_stddst_cycle;
    return nullptr;
  }
};

class Da final : public Distance {
 public:
  // The error matrix is left unnamed because nothing is written to it: a caller that passes one
  // finds it unchanged.
  int observed(const Records &records, Utmtx *into, Utmtx *,
               pool::Pool *threads) const override {
    const Sizes &s = records.sizes;
    return static_cast<int>(dadst_shared(&records.loci, s.number_loci, s.number_populations,
                                         s.number_registered_loci, &records.wgt_loci, into,
                                         share_of(threads)));
  }
  // Does not pass through finish, unlike the standard distance: dadst takes no sums, while
  // dadst_summed is called only with those handed to finish.
  const char *replicate(const Records &records, const Work &work) const override {
    const Sizes &s = records.sizes;
    if (dadst(&records.loci, s.number_loci, s.number_populations, s.number_registered_loci,
              work.weights, work.matrix) != 0)
      return fail_dadst_cycle;
    return nullptr;
  }
  bool batches(const Records &records) const override {
    return pairwise_sums_in_place(records, &Locdata::sum_square_root_product);
  }
  void batch_sums(const Records &records, const Tvcdata *weights, Count replicates,
                  std::size_t first_pair, std::size_t last_pair, size_r *sums) const override {
    const Sizes &s = records.sizes;
    // The argument order differs from btstddst: no number_loci, and the registered loci come
    // before the populations.
    btdadst(&records.loci, s.number_registered_loci, s.number_populations, weights, replicates,
            first_pair, last_pair, sums);
  }
  const char *finish(const Records &records, const Work &work, size_r *sums) const override {
    const Sizes &s = records.sizes;
    if (dadst_summed(&records.loci, s.number_loci, s.number_populations,
                     s.number_registered_loci, work.weights, work.matrix, sums) != 0)
      return fail_dadst_cycle;
    return nullptr;
  }
};

}  // namespace

const Distance &standard() {
  // Built on the first call and kept until the program ends, so callers may hold the reference and
  // compare its address.
  static const Standard distance;
  return distance;
}

const Distance &da() {
  static const Da distance;
  return distance;
}

}  // namespace bootstrap
