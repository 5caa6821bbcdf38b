// JOSTDST: Jost's (2008) D of every pair of populations, D = 2 (Ht - Hs) /
// (1 - Hs) for two populations, from Nei's averages Ht and Hs with Nei and
// Chesser's correction (differentiation.h), over all L loci at once (mmod's
// multilocus D is instead the harmonic mean of the per-locus values). In
// this order: (2 (Ht - Hs)) / (1 - Hs). A pair without diversity at any
// locus counted has D = 0 / 1 = 0 with no warning; one whose Hs is 1 or
// above (every gene of both samples a different allele at every locus, so
// that 1 - Hs is 0) has the distance 0, with a warning.
#include "differentiation.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "JOSTDST";

constexpr const char *no_locus = "\r jostdst: no locus available\n";
constexpr const char *no_registered_locus = "\r jostdst: no registered locus available\n";
constexpr diag::Message all_diverse{
    diag::Code::all_diverse,
    "\r jostdst: a pair whose Hs is 1 (1 - Hs = 0): its distance is set to 0\n"};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  return stats::estimate_from_averages(call, summed, [](stats::Averages h, size_r &distance) {
    if (!(1.0 - h.hs > 0.0)) {
      DIAG_WARNING(all_diverse);
      distance = 0.0;
      return;
    }
    distance = (2.0 * (h.ht - h.hs)) / (1.0 - h.hs);
  });
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(jostdst)
PELMOR_AVERAGES_BATCH(jostdst)
