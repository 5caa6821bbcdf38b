// NEIGDST: Nei's (1973) Gst of every pair of populations, Gst = (Ht - Hs) /
// Ht, with Nei and Chesser's (1983) correction for samples of genes: Hs and
// Ht the averages over all L loci of Hs_l = (h_x + h_y) / 2 and Ht_l = 1 -
// Σ_i ((x_i + y_i) / 2)² + Hs_l / (2 n~_l), n~ the harmonic mean of the two
// samples (differentiation.h gives both averages and their order). In this
// order: (Ht - Hs) / Ht. It may come out slightly below 0 for close
// populations; it is kept. A pair without diversity at any locus counted
// (Ht = Hs = 0) has the distance 0, with a warning.
#include "differentiation.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "NEIGDST";

constexpr const char *no_locus = "\r neigdst: no locus available\n";
constexpr const char *no_registered_locus = "\r neigdst: no registered locus available\n";
constexpr diag::Message no_diversity{
    diag::Code::no_diversity,
    "\r neigdst: a pair without diversity at any locus (Ht = 0): its distance is set to 0\n"};

int estimate(const stats::Distance_call &call, const size_r *summed) {
  return stats::estimate_from_averages(call, summed, [](stats::Averages h, size_r &distance) {
    if (h.ht == 0.0) {
      DIAG_WARNING(no_diversity);
      distance = 0.0;
      return;
    }
    distance = (h.ht - h.hs) / h.ht;
  });
}

constexpr stats::Module_text text{MODULE, no_locus, no_registered_locus};

}  // namespace

PELMOR_DISTANCE_STAGES(neigdst)
PELMOR_AVERAGES_BATCH(neigdst)
