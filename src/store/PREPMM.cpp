// PREPMM: allocation of every shared record of a run, once, for the sizes
// found by the parameter scan, and their release.
#include <cmath>
#include <cstdint>

#include "arena.h"
#include "diag.h"
#include "memory.h"
#include "room.h"
#include "store.h"

namespace {

constexpr char MODULE[] = "PREPMM";

constexpr diag::Message too_many_populations{
    diag::Code::too_many_populations,
    "\r prepmm: more than 362 populations: their pairs do not fit the 16-bit counts\n"};

struct Blocks {
  std::size_t branchs = 0;
  std::size_t comparisons = 0;
  std::size_t name_block = 0;
};

// Room for the names "1" ... np that the loading pass writes when the data
// file gives only the number of populations: the digits of np and a NUL.
std::size_t digits_and_nul(Count number_populations) {
  if (number_populations == 0) return 0;
  return static_cast<std::size_t>(std::floor(std::log10(number_populations))) + 2;
}

Blocks sizes_for(Count number_populations, Count size_population_names) {
  Blocks sizes;
  const std::size_t np = number_populations;
  sizes.branchs = np > 1 ? 2 * np - 3 : 0;
  sizes.comparisons = (np * np - np) / 2;
  sizes.name_block =
      size_population_names != 0 ? size_population_names : np * digits_and_nul(number_populations);
  return sizes;
}

// Bytes of every array except the per-locus pairwise matrices.
std::size_t records_bytes(const Blocks &sizes, std::size_t np, std::size_t nr,
                          std::size_t size_partition) {
  return sizes.name_block + np * sizeof(String) + 2 * sizes.branchs * sizeof(Btbrn) +
         2 * sizes.branchs * size_partition + 2 * sizeof(Rvcdata) + 2 * np * sizeof(size_r) +
         nr * sizeof(Locdata) + 2 * nr * sizeof(Utmtx) + nr * np * sizeof(Popdata) +
         nr * sizeof(Count) + 2 * sizes.comparisons * sizeof(size_r);
}

// Can both trial blocks be had? Reports and gives the code when not. The
// per-locus matrices are two per locus, each as large as the second block.
// Both are held against the memory the run may still have (room.h), not
// only tried: the system hands out address space more readily than memory
// (a trial block is granted without being touched), so records larger than
// that could not be filled, and the loading pass would end under the
// system's out-of-memory killer instead of with a message.
int try_heap(std::size_t first_bytes, std::size_t second_bytes) {
  const std::uint64_t available = room::available();
  if (first_bytes > available) {
    DIAG_MEMORY();
    return 21;
  }
  if (second_bytes > (available - first_bytes) / 2) {
    DIAG_MEMORY();
    return 22;
  }
  // Trial blocks, the first held while the second is tried.
  mem::Block<unsigned char> first, second;
  if (!first.allocate(first_bytes)) {
    DIAG_MEMORY();
    return 21;
  }
  if (!second.allocate(second_bytes)) {
    DIAG_MEMORY();
    return 22;
  }
  return 0;
}

// The bytes of the arena: every record, each array at its own alignment.
std::size_t arena_bytes(const Blocks &sizes, std::size_t np, std::size_t nr,
                        std::size_t size_partition) {
  using store::room_for;
  return 2 * (room_for<Btbrn>(sizes.branchs) +
              room_for<unsigned char>(sizes.branchs * size_partition)) +
         2 * (room_for<Rvcdata>(1) + room_for<size_r>(np)) + room_for<Locdata>(nr) +
         2 * room_for<Utmtx>(nr) + nr * room_for<Popdata>(np) + room_for<String>(np) +
         room_for<char>(sizes.name_block) + room_for<Count>(nr) +
         2 * room_for<size_r>(sizes.comparisons) +
         2 * room_for<size_r>(store::pairwise_values(sizes.comparisons, nr),
                              store::pairwise_alignment);
}

void allocate_branches(store::Carving &arena, Btbrnlist *brnlist, std::size_t number_branchs,
                       Count size_partition) {
  brnlist->ptr_brns = arena.take<Btbrn>(number_branchs);
  auto *bit_sets = arena.take<unsigned char>(number_branchs * size_partition);
  brnlist->size = static_cast<Count>(number_branchs);
  for (std::size_t branch = 0; branch < number_branchs; ++branch)
    brnlist->ptr_brns[branch].vptr_partition = bit_sets + branch * size_partition;
}

Rvcdata *allocate_real_vector(store::Carving &arena, Count size) {
  Rvcdata *vector = arena.take<Rvcdata>(1);
  vector->data = arena.take<size_r>(size);
  vector->size = size;
  return vector;
}

void set_matrix(Utmtx *matrix, size_r *data, std::size_t comparisons, Count number_populations) {
  matrix->data = data;
  matrix->size = static_cast<Count>(comparisons);
  matrix->size_vector = number_populations;
}

// Locus `index`'s matrix in a group-major block (none without pairs).
void set_pairwise(Utmtx *matrix, size_r *block, store::Arena_head *head, Count nr, Count index,
                  std::size_t comparisons, Count number_populations) {
  set_matrix(matrix, store::locus_array(block, comparisons, index), comparisons,
             number_populations);
  matrix->vptr_utmtxinf = store::locus_layout(head, nr, index);
}

// Each locus's two matrices, cut from one group-major block each.
void allocate_loci(store::Carving &arena, store::Arena_head *head, Loclist *loci, Count nr,
                   Count np, std::size_t comparisons) {
  Locdata *locus = arena.take<Locdata>(nr);
  Utmtx *root_products = arena.take<Utmtx>(nr);  // B: sums of square-root products
  Utmtx *products = arena.take<Utmtx>(nr);       // A: sums of products
  const std::size_t values = store::pairwise_values(comparisons, nr);
  size_r *product_block = arena.take<size_r>(values, store::pairwise_alignment);
  size_r *root_block = arena.take<size_r>(values, store::pairwise_alignment);
  loci->size = nr;
  loci->locus = locus;
  for (Count i = 0; i < nr; ++i) {
    locus[i].size = np;
    locus[i].population = arena.take<Popdata>(np);
    locus[i].sum_product = &products[i];
    set_pairwise(&products[i], product_block, head, nr, i, comparisons, np);
    locus[i].sum_square_root_product = &root_products[i];
    set_pairwise(&root_products[i], root_block, head, nr, i, comparisons, np);
  }
}

void allocate_names(store::Carving &arena, Otulist *poplist, Count np, std::size_t name_block) {
  poplist->name = arena.take<String>(np);
  char *block = arena.take<char>(name_block);
  poplist->size = np;
  if (np > 0) poplist->name[0] = block;
}

}  // namespace

int prepmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Count number_loci, Count number_populations,
           Count number_registered_loci, Count size_population_names, Count size_partition,
           Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx) {
  if (brnlist1 == nullptr) return 1;
  if (brnlist2 == nullptr) return 2;
  if (htrzgsty == nullptr) return 3;
  if (loci == nullptr) return 4;
  if (poplist == nullptr) return 5;
  if (size_partition == 0) return 10;
  if (wgt_loci == nullptr) return 11;
  if (dst == nullptr) return 12;
  if (dstmtx == nullptr) return 13;
  DIAG_ASSERT(number_registered_loci <= number_loci);
  DIAG_ASSERT(size_partition == 1 + (number_populations-1)/CHARBIT);
  // Beyond 362 populations the number of pairs wraps its 16-bit count.
  if (number_populations > MAX_POPULATIONS) {
    DIAG_ERROR(too_many_populations);
    return 23;
  }

  const Count np = number_populations;
  const Count nr = number_registered_loci;
  const Blocks sizes = sizes_for(np, size_population_names);
  if (int code = try_heap(records_bytes(sizes, np, nr, size_partition),
                          std::size_t{nr} * sizes.comparisons * sizeof(size_r)))
    return code;

  store::Arena_head *head = store::map_arena(arena_bytes(sizes, np, nr, size_partition));
  if (head == nullptr) DIAG_FAIL_HERE();
  store::set_layouts(head, nr);
  loci->vptr_loclistinf = head;
  store::Carving arena(head);
  allocate_branches(arena, brnlist1, sizes.branchs, size_partition);
  allocate_branches(arena, brnlist2, sizes.branchs, size_partition);
  htrzgsty->mean = allocate_real_vector(arena, np);
  htrzgsty->variance = allocate_real_vector(arena, np);
  htrzgsty->number_loci = number_loci;
  allocate_loci(arena, head, loci, nr, np, sizes.comparisons);
  allocate_names(arena, poplist, np, sizes.name_block);
  wgt_loci->data = arena.take<Count>(nr);
  wgt_loci->size = nr;
  set_matrix(dst, arena.take<size_r>(sizes.comparisons), sizes.comparisons, np);
  set_matrix(dstmtx, arena.take<size_r>(sizes.comparisons), sizes.comparisons, np);
  return 0;
}

// Every record lies in the arena the locus list keeps: the pointers are
// cleared and the arena given back in one piece.
void finmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx) {
  dstmtx->data = dst->data = nullptr;
  wgt_loci->data = nullptr;
  poplist->name = nullptr;
  loci->locus = nullptr;
  htrzgsty->variance = htrzgsty->mean = nullptr;
  brnlist2->ptr_brns = brnlist1->ptr_brns = nullptr;
  store::unmap_arena(static_cast<store::Arena_head *>(loci->vptr_loclistinf));
  loci->vptr_loclistinf = nullptr;
}

std::uint64_t Records::bytes_for(const Sizes &run_sizes, unsigned wanted_sums) {
  Sizes derived = run_sizes;
  derived.derive();
  const Count np = derived.number_populations;
  const Count nr = derived.number_registered_loci;
  const Blocks sizes = sizes_for(np, derived.size_population_names);
  return arena_bytes(sizes, np, nr, derived.size_partition) + prepds_bytes(np, nr, wanted_sums);
}

int Records::allocate(const Sizes &run_sizes) {
  release();
  sizes = run_sizes;
  const int code =
      prepmm(&brnlist1, &brnlist2, &htrzgsty, &loci, &poplist, sizes.number_loci,
             sizes.number_populations, sizes.number_registered_loci, sizes.size_population_names,
             sizes.size_partition, &wgt_loci, &dst, &dstmtx);
  allocated_ = code == 0;
  return code;
}

void Records::release() {
  if (!allocated_) return;
  finds(&loci);  // the distance sums a run attached, if any
  finmm(&brnlist1, &brnlist2, &htrzgsty, &loci, &poplist, &wgt_loci, &dst, &dstmtx);
  allocated_ = false;
}

// Whether this build looks at what the program releases: a sanitizer's leak
// and race checks, or the fault seam's counts.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMOR_CHECKED_RELEASE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(PELMOR_FAULT_SEAM)
#define PELMOR_CHECKED_RELEASE 1
#endif

void Records::release_at_exit() {
#if defined(PELMOR_CHECKED_RELEASE)
  release();
#else
  if (allocated_) store::give_back_pages(static_cast<store::Arena_head *>(loci.vptr_loclistinf));
  allocated_ = false;
#endif
}
