// PREPDS: the further per-locus sums of the distances beyond the standard
// and the DA distance. They cost up to four doubles per pair of populations
// and locus, twice the sums every run keeps, so a run has them only for the
// distances it asks for: prepds attaches a distance_sums record to every
// registered locus, all records and their arrays in one arena, each
// pairwise sum's arrays group-major as the locus's matrices are and the
// per-population values (sample sizes, heterozygosities) locus after locus,
// and the loading pass (estds) fills them from the frequencies.
#include <cstddef>

#include "arena.h"
#include "diag.h"
#include "memory.h"
#include "store.h"

namespace {

constexpr char MODULE[] = "PREPDS";

std::size_t number_arrays(unsigned wanted) {
  return ((wanted & DSTSUMS_SQUARE_DIFFERENCE) != 0) +
         ((wanted & DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE) != 0) +
         ((wanted & DSTSUMS_ABSOLUTE_DIFFERENCE) != 0) + ((wanted & DSTSUMS_SAMPLE_SIZE_TERM) != 0);
}

// The sample-size term is formed from the populations' sample sizes and
// heterozygosities.
unsigned with_what_is_formed_from(unsigned wanted) {
  return (wanted & DSTSUMS_SAMPLE_SIZE_TERM) != 0 ? wanted | DSTSUMS_HETEROZYGOSITY : wanted;
}

std::size_t number_population_arrays(unsigned wanted) {
  return (wanted & DSTSUMS_HETEROZYGOSITY) != 0 ? 2 : 0;
}

// Locus `index`'s values of a per-population block (null without one).
size_r *population_array(size_r *block, Count number_populations, Count index) {
  return block != nullptr ? block + std::size_t{number_populations} * index : nullptr;
}

size_r *block_of(store::Carving &arena, unsigned wanted, unsigned sum, std::size_t values) {
  if ((wanted & sum) == 0) return nullptr;
  return arena.take<size_r>(values, store::pairwise_alignment);
}

}  // namespace

std::size_t prepds_bytes(Count number_populations, Count number_registered_loci, unsigned wanted) {
  if (wanted == 0 || number_registered_loci == 0) return 0;
  wanted = with_what_is_formed_from(wanted);
  const std::size_t values =
      store::pairwise_values(number_of_pairs(number_populations), number_registered_loci);
  const std::size_t population_values = std::size_t{number_populations} * number_registered_loci;
  return store::room_for<Dstsums>(number_registered_loci) +
         number_arrays(wanted) * store::room_for<size_r>(values, store::pairwise_alignment) +
         number_population_arrays(wanted) * store::room_for<size_r>(population_values);
}

int prepds(Loclist *loci, Count number_populations, Count number_registered_loci, unsigned wanted) {
  if (loci == nullptr) return DIAG_ERROR_HERE(), 1;
  DIAG_ASSERT(loci->size == number_registered_loci);
  if (number_registered_loci != 0 && loci->locus == nullptr) return DIAG_ERROR_HERE(), 2;
  // Sums attached twice would leave the first block without an owner.
  for (Count index = 0; index < number_registered_loci; ++index)
    if (loci->locus[index].vptr_locdatainf != nullptr) return DIAG_ERROR_HERE(), 3;
  if (wanted == 0 || number_registered_loci == 0) return 0;
  wanted = with_what_is_formed_from(wanted);

  const std::size_t pairs = number_of_pairs(number_populations);
  const std::size_t values = store::pairwise_values(pairs, number_registered_loci);
  const std::size_t population_values = std::size_t{number_populations} * number_registered_loci;
  store::Arena_head *head =
      store::map_arena(prepds_bytes(number_populations, number_registered_loci, wanted));
  if (head == nullptr) return DIAG_MEMORY(), 4;
  store::set_layouts(head, number_registered_loci);
  store::Carving arena(head);
  auto *records = arena.take<Dstsums>(number_registered_loci);
  size_r *square = block_of(arena, wanted, DSTSUMS_SQUARE_DIFFERENCE, values);
  size_r *root_half = block_of(arena, wanted, DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE, values);
  size_r *absolute = block_of(arena, wanted, DSTSUMS_ABSOLUTE_DIFFERENCE, values);
  size_r *sample_size_term = block_of(arena, wanted, DSTSUMS_SAMPLE_SIZE_TERM, values);
  size_r *sample_sizes = nullptr, *heterozygosities = nullptr;
  if ((wanted & DSTSUMS_HETEROZYGOSITY) != 0) {
    sample_sizes = arena.take<size_r>(population_values);
    heterozygosities = arena.take<size_r>(population_values);
  }
  for (Count index = 0; index < number_registered_loci; ++index) {
    Dstsums &sums = records[index];
    sums.sum_square_difference = store::locus_array(square, pairs, index);
    sums.root_half_sum_square_difference = store::locus_array(root_half, pairs, index);
    sums.sum_absolute_difference = store::locus_array(absolute, pairs, index);
    sums.sample_size_term = store::locus_array(sample_size_term, pairs, index);
    sums.sample_size = population_array(sample_sizes, number_populations, index);
    sums.heterozygosity = population_array(heterozygosities, number_populations, index);
    sums.vptr_dstsumsinf = store::locus_layout(head, number_registered_loci, index);
    loci->locus[index].vptr_locdatainf = &sums;
  }
  return 0;
}

// Every record points at the layout in the arena's head.
void finds(Loclist *loci) {
  if (loci == nullptr || loci->size == 0 || loci->locus == nullptr) return;
  const auto *first = static_cast<const Dstsums *>(loci->locus[0].vptr_locdatainf);
  if (first != nullptr) store::unmap_arena(store::head_of(first->vptr_dstsumsinf));
  for (Count index = 0; index < loci->size; ++index) loci->locus[index].vptr_locdatainf = nullptr;
}
