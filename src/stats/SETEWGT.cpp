// SETEWGT: equal weights for the observed data, every registered locus
// counted once.
#include "common.h"
#include "diag.h"
#include "stats.h"

namespace {

constexpr char MODULE[] = "SETEWGT";

constexpr diag::Message no_locus{diag::Code::no_registered_locus,
                                 "\r stewgt: no registered locus available\n"};

}  // namespace

// The caller provides the vector with its size already set, since nothing is allocated here; the
// result is 2 or 3 for a missing vector or data.
int stewgt(Count number_registered_loci, Tvcdata *wgt_loci) {
  if (wgt_loci == nullptr) return DIAG_ERROR_HERE(), 2;
  DIAG_ASSERT(wgt_loci->size == number_registered_loci);
  if (stats::missing(wgt_loci->data, number_registered_loci)) return DIAG_ERROR_HERE(), 3;

  // An empty list only warns and still returns 0.
  if (number_registered_loci == 0) {
    DIAG_WARNING(no_locus);
    wgt_loci->size = 0;
    return 0;
  }
  wgt_loci->size = number_registered_loci;
  // With unit weights stddst takes number_loci minus their sum as monomorphic: 10 loci, 7
  // registered, leave 3.
  for (Count locus = 0; locus < number_registered_loci; ++locus) wgt_loci->data[locus] = 1;
  return 0;
}
