// PREPMM: allocation of every shared record of a run, once, for the sizes
// found by the parameter scan, and their release.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "diag.h"
#include "memory.h"
#include "store.h"

namespace {

constexpr char MODULE[] = "PREPMM";

constexpr const char *too_many_populations =
    "\r prepmm: more than 362 populations: their pairs do not fit the 16-bit counts\n";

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
  sizes.name_block = size_population_names != 0 ? size_population_names
                                                 : np * digits_and_nul(number_populations);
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

// The memory of the machine. The system hands out address space more
// readily than memory (a trial block is granted without being touched), so
// records larger than the machine could not be filled: the loading pass
// would end under the system's out-of-memory killer instead of with a
// message.
std::size_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return SIZE_MAX;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

// glibc grows its heap by 128 kB more than each block asks for, and calloc
// clears the part of the next block that comes from that spare room, which
// the system has already handed over: a quarter of every half-megabyte
// matrix of 362 populations, so that the loading thread alone first touched
// a quarter of the records (0.4 s of a 2 GB load, as measured). With no
// spare room each matrix lies in memory the system has just mapped, left
// untouched until the loading pass's helpers write its sums, in parallel.
void allocate_untouched() {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, 0);
#endif
}

// Can both trial blocks be had? Reports and gives the code when not. The
// per-locus matrices are two per locus, each as large as the second block.
int try_heap(std::size_t first_bytes, std::size_t second_bytes) {
  if (first_bytes > physical_memory()) {
    diag::memory_overflow();
    return 21;
  }
  if (second_bytes > (physical_memory() - first_bytes) / 2) {
    diag::memory_overflow();
    return 22;
  }
  // Trial blocks, the first held while the second is tried.
  mem::Block<unsigned char> first, second;
  if (!first.allocate(first_bytes)) {
    diag::memory_overflow();
    return 21;
  }
  if (!second.allocate(second_bytes)) {
    diag::memory_overflow();
    return 22;
  }
  return 0;
}

// A zero-filled array of `count` elements; the program ends when it cannot
// be had, with the line of the allocation that failed.
#define ALLOCATE(type, count)                                                  \
  [&]() {                                                                      \
    bool allocated;                                                            \
    auto *array = static_cast<type *>(mem::zalloc((count) * sizeof(type), allocated)); \
    if (!allocated) DIAG_FAIL_HERE();                                          \
    return array;                                                              \
  }()

void allocate_branches(Btbrnlist *brnlist, std::size_t number_branchs, Count size_partition) {
  brnlist->ptr_brns = ALLOCATE(Btbrn, number_branchs);
  auto *bit_sets = ALLOCATE(unsigned char, number_branchs * size_partition);
  brnlist->size = static_cast<Count>(number_branchs);
  for (std::size_t branch = 0; branch < number_branchs; ++branch)
    brnlist->ptr_brns[branch].vptr_partition = bit_sets + branch * size_partition;
}

Rvcdata *allocate_real_vector(Count size) {
  Rvcdata *vector = ALLOCATE(Rvcdata, 1);
  vector->data = ALLOCATE(size_r, size);
  vector->size = size;
  return vector;
}

void set_matrix(Utmtx *matrix, size_r *data, std::size_t comparisons, Count number_populations) {
  matrix->data = data;
  matrix->size = static_cast<Count>(comparisons);
  matrix->size_vector = number_populations;
}

void allocate_loci(Loclist *loci, Count nr, Count np, std::size_t comparisons) {
  Locdata *locus = ALLOCATE(Locdata, nr);
  Utmtx *root_products = ALLOCATE(Utmtx, nr);  // B: sums of square-root products
  Utmtx *products = ALLOCATE(Utmtx, nr);       // A: sums of products
  loci->size = nr;
  loci->locus = locus;
  for (Count i = 0; i < nr; ++i) {
    locus[i].size = np;
    locus[i].population = ALLOCATE(Popdata, np);
    locus[i].sum_product = &products[i];
    set_matrix(&products[i], ALLOCATE(size_r, comparisons), comparisons, np);
    locus[i].sum_square_root_product = &root_products[i];
    set_matrix(&root_products[i], ALLOCATE(size_r, comparisons), comparisons, np);
  }
}

void allocate_names(Otulist *poplist, Count np, std::size_t name_block) {
  poplist->name = ALLOCATE(String, np);
  char *block = ALLOCATE(char, name_block);
  poplist->size = np;
  if (np > 0) poplist->name[0] = block;
}

void release_branches(Btbrnlist *brnlist) {
  if (brnlist->ptr_brns != nullptr && brnlist->size > 0)
    mem::release(brnlist->ptr_brns[0].vptr_partition);
  mem::release(brnlist->ptr_brns);
  brnlist->ptr_brns = nullptr;
}

void release_real_vector(Rvcdata *&vector) {
  if (vector != nullptr) mem::release(vector->data);
  mem::release(vector);
  vector = nullptr;
}

void release_loci(Loclist *loci) {
  Locdata *locus = loci->locus;
  if (locus == nullptr) return;
  for (Count i = 0; i < loci->size; ++i) {
    mem::release(locus[i].sum_square_root_product->data);
    mem::release(locus[i].sum_product->data);
    mem::release(locus[i].population);
  }
  if (loci->size > 0) {
    mem::release(locus[0].sum_product);              // A
    mem::release(locus[0].sum_square_root_product);  // B
  }
  mem::release(locus);
  loci->locus = nullptr;
}

void release_names(Otulist *poplist) {
  if (poplist->name != nullptr && poplist->size > 0) mem::release(poplist->name[0]);
  mem::release(poplist->name);
  poplist->name = nullptr;
}

void release_matrix(Utmtx *matrix) {
  mem::release(matrix->data);
  matrix->data = nullptr;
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
    diag::error(too_many_populations);
    return 23;
  }

  const Count np = number_populations;
  const Count nr = number_registered_loci;
  const Blocks sizes = sizes_for(np, size_population_names);
  if (int code = try_heap(records_bytes(sizes, np, nr, size_partition),
                          std::size_t{nr} * sizes.comparisons * sizeof(size_r)))
    return code;

  allocate_untouched();
  allocate_branches(brnlist1, sizes.branchs, size_partition);
  allocate_branches(brnlist2, sizes.branchs, size_partition);
  htrzgsty->mean = allocate_real_vector(np);
  htrzgsty->variance = allocate_real_vector(np);
  htrzgsty->number_loci = number_loci;
  allocate_loci(loci, nr, np, sizes.comparisons);
  allocate_names(poplist, np, sizes.name_block);
  wgt_loci->data = ALLOCATE(Count, nr);
  wgt_loci->size = nr;
  set_matrix(dst, ALLOCATE(size_r, sizes.comparisons), sizes.comparisons, np);
  set_matrix(dstmtx, ALLOCATE(size_r, sizes.comparisons), sizes.comparisons, np);
  return 0;
}

void finmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx) {
  release_matrix(dstmtx);
  release_matrix(dst);
  mem::release(wgt_loci->data);
  wgt_loci->data = nullptr;
  release_names(poplist);
  release_loci(loci);
  release_real_vector(htrzgsty->variance);
  release_real_vector(htrzgsty->mean);
  release_branches(brnlist2);
  release_branches(brnlist1);
}

int Records::allocate(const Sizes &run_sizes) {
  release();
  sizes = run_sizes;
  const int code = prepmm(&brnlist1, &brnlist2, &htrzgsty, &loci, &poplist, sizes.number_loci,
                          sizes.number_populations, sizes.number_registered_loci,
                          sizes.size_population_names, sizes.size_partition, &wgt_loci, &dst,
                          &dstmtx);
  allocated_ = code == 0;
  return code;
}

void Records::release() {
  if (!allocated_) return;
  finds(&loci);  // the distance sums a run attached, if any
  finmm(&brnlist1, &brnlist2, &htrzgsty, &loci, &poplist, &wgt_loci, &dst, &dstmtx);
  allocated_ = false;
}
