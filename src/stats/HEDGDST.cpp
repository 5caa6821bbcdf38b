// HEDGDST: Hedrick's (2005) standardised G'st of every pair of populations,
// G'st = Gst (1 + Hs) / (1 - Hs) for two populations, from Nei's averages Ht
// and Hs with Nei and Chesser's correction (differentiation.h). In this
// order: ((Ht - Hs) / Ht) * (1 + Hs) / (1 - Hs). A pair without diversity at
// any locus counted (Ht = Hs = 0), and one whose Hs is 1 or above (every
// gene of both samples a different allele at every locus, so that 1 - Hs
// is 0), have the distance 0, each with its warning.
#include "differentiation.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "HEDGDST";

constexpr const char *no_locus = "\r hedgdst: no locus available\n";
constexpr const char *no_registered_locus = "\r hedgdst: no registered locus available\n";
constexpr diag::Message no_diversity{
    diag::Code::no_diversity,
    "\r hedgdst: a pair without diversity at any locus (Ht = 0): its distance is set to 0\n"};
constexpr diag::Message all_diverse{
    diag::Code::all_diverse,
    "\r hedgdst: a pair whose Hs is 1 (1 - Hs = 0): its distance is set to 0\n"};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  return stats::estimate_from_averages(call, summed, [](stats::Averages h, size_r &distance) {
    const diag::Message *degenerate = h.ht == 0.0           ? &no_diversity
                                      : !(1.0 - h.hs > 0.0) ? &all_diverse
                                                            : nullptr;
    if (degenerate != nullptr) {
      DIAG_WARNING(*degenerate);
      distance = 0.0;
      return;
    }
    distance = ((h.ht - h.hs) / h.ht) * (1.0 + h.hs) / (1.0 - h.hs);
  });
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(hedgdst)
PELMOR_AVERAGES_BATCH(hedgdst)
