// The tree builders with the plain pair scans, as a yardstick for the
// builders of the program (no checks, no messages, work arrays of their own).
#pragma once

#include "records.h"

namespace plain {

unsigned upgma(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst);
unsigned njt(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst);

}  // namespace plain
