// PREPDS: the further per-locus sums of the distances beyond the standard
// and the DA distance. They cost up to three doubles per pair of populations
// and locus, as much again as the sums every run keeps, so a run has them
// only for the distances it asks for: prepds attaches a distance_sums record
// to every registered locus, all records and their arrays in one zero-filled
// block, and the loading pass (estds) fills them from the frequencies.
#include <cstddef>

#include "diag.h"
#include "memory.h"
#include "store.h"

namespace {

constexpr char MODULE[] = "PREPDS";

std::size_t number_arrays(unsigned wanted) {
  return ((wanted & DSTSUMS_SQUARE_DIFFERENCE) != 0) +
         ((wanted & DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE) != 0) +
         ((wanted & DSTSUMS_ABSOLUTE_DIFFERENCE) != 0);
}

// The next array of `pairs` doubles of the block, when the sum is wanted.
size_r *take(unsigned wanted, unsigned sum, size_r *&free, std::size_t pairs) {
  if ((wanted & sum) == 0) return nullptr;
  size_r *array = free;
  free += pairs;
  return array;
}

}  // namespace

int prepds(Loclist *loci, Count number_populations, Count number_registered_loci,
           unsigned wanted) {
  if (loci == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (number_registered_loci != 0 && loci->locus == nullptr) return DIAG_ERROR_HERE(), 2;
  // Sums attached twice would leave the first block without an owner.
  for (Count index = 0; index < number_registered_loci; ++index)
    if (loci->locus[index].vptr_locdatainf != nullptr) return DIAG_ERROR_HERE(), 3;
  if (wanted == 0 || number_registered_loci == 0) return 0;

  const std::size_t pairs = number_of_pairs(number_populations);
  const std::size_t per_locus = number_arrays(wanted) * pairs;
  bool allocated;
  auto *records = static_cast<Dstsums *>(mem::zalloc(
      number_registered_loci * (sizeof(Dstsums) + per_locus * sizeof(size_r)), allocated));
  if (!allocated) return diag::memory_overflow(), 4;
  size_r *free = reinterpret_cast<size_r *>(records + number_registered_loci);
  for (Count index = 0; index < number_registered_loci; ++index) {
    Dstsums &sums = records[index];
    sums.sum_square_difference = take(wanted, DSTSUMS_SQUARE_DIFFERENCE, free, pairs);
    sums.root_half_sum_square_difference =
        take(wanted, DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE, free, pairs);
    sums.sum_absolute_difference = take(wanted, DSTSUMS_ABSOLUTE_DIFFERENCE, free, pairs);
    loci->locus[index].vptr_locdatainf = &sums;
  }
  return 0;
}

// The block starts with the first locus's record.
void finds(Loclist *loci) {
  if (loci == nullptr || loci->size == 0 || loci->locus == nullptr) return;
  mem::release(loci->locus[0].vptr_locdatainf);
  for (Count index = 0; index < loci->size; ++index) loci->locus[index].vptr_locdatainf = nullptr;
}
