// The arena of the records: one anonymous mapping, of ordinary pages. Huge
// pages were asked for once (madvise(MADV_HUGEPAGE)) and measured slower on
// the whole: each first touch of a 2 MB page cost a virtual machine's host
// faults as well (362 x 2000, 200 replicates on one CPU: 14.7 to 16.9 s
// with them, 10.9 to 11.2 s without), so the request is not made.
#include "arena.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

#include "diag.h"
#include "memory.h"
#include "pool.h"

namespace store {
namespace {

constexpr char MODULE[] = "ARENA";

// The size of a transparent huge page on x86-64 and on aarch64 with 4 kB
// base pages. An arena of at least one starts at such a boundary, so that
// each of its whole 2 MB can be one page.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// `bytes` of fresh mapping at a huge-page boundary: mapped one huge page
// larger, and what lies before the boundary and after the block given back.
void *map_aligned(std::size_t bytes) {
  const std::size_t mapped = bytes + huge_page;
  void *block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  auto *start = static_cast<unsigned char *>(block);
  const std::size_t lead =
      (huge_page - reinterpret_cast<std::uintptr_t>(start) % huge_page) % huge_page;
  if (lead != 0) ::munmap(start, lead);
  const std::size_t trail = mapped - lead - bytes;
  if (trail != 0) ::munmap(start + lead + bytes, trail);
  return start + lead;
}

// An arena at least this large has its pages touched on every usable CPU
// as soon as it is mapped: the loading pass writes every locus's groups of
// pairs across the whole block, so that where the system gives huge pages
// unasked its helpers would all fault on the same huge page at once, each
// clearing 2 MB of its own that all but one then give back (fifteen times
// the clearing on 15 CPUs, as measured).
constexpr std::size_t smallest_touched = std::size_t{64} << 20;

// One write to every 4 kB page of each huge page's share of the arena,
// a share per task: each page is cleared once, by the thread that touches
// it first.
void touch_pages(unsigned char *block, std::size_t bytes) {
  constexpr std::size_t page = 4096;
  const std::size_t shares = (bytes + huge_page - 1) / huge_page;
  pool::shared().run(shares, [block, bytes](std::size_t share) {
    const std::size_t end = std::min(bytes, (share + 1) * huge_page);
    for (std::size_t at = share * huge_page; at < end; at += page)
      *static_cast<volatile unsigned char *>(block + at) = 0;
  });
}

// The share of an arena each of the pool's tasks gives back at the end.
constexpr std::size_t given_back_at_once = std::size_t{8} << 20;

}  // namespace

Arena_head *map_arena(std::size_t bytes) {
  bytes += sizeof(Arena_head);
  if (mem::injected_failure()) return nullptr;
  void *block = bytes >= huge_page ? map_aligned(bytes) : nullptr;
  if (block == nullptr) {
    block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
  }
  if (bytes >= smallest_touched) touch_pages(static_cast<unsigned char *>(block), bytes);
  auto *head = static_cast<Arena_head *>(block);
  head->bytes = bytes;
  set_layouts(head, 1);
  return head;
}

void unmap_arena(Arena_head *head) {
  if (head == nullptr) return;
  const int unmapped = ::munmap(head, head->bytes);
  DIAG_ASSERT(unmapped == 0);
}

void give_back_pages(Arena_head *head) {
  if (head == nullptr || head->bytes < smallest_touched) return;
  const std::size_t bytes = head->bytes;
  auto *block = reinterpret_cast<unsigned char *>(head);
  const std::size_t shares = (bytes + given_back_at_once - 1) / given_back_at_once;
  pool::shared().run(shares, [block, bytes](std::size_t share) {
    const std::size_t at = share * given_back_at_once;
    ::madvise(block + at, std::min(given_back_at_once, bytes - at), MADV_DONTNEED);
  });
}

void set_layouts(Arena_head *head, std::size_t loci) {
  head->whole_run.group_stride = pairwise_group * pairwise_run;
  const std::size_t last = loci % pairwise_run;
  head->last_run.group_stride = pairwise_group * (last != 0 ? last : pairwise_run);
}

// The runs before the locus's are whole; its own may be the last.
size_r *locus_array(size_r *block, std::size_t pairs, std::size_t index) {
  if (block == nullptr) return nullptr;
  const std::size_t run = index / pairwise_run;
  return block + run * pairwise_values(pairs, pairwise_run) + index % pairwise_run * pairwise_group;
}

Pairwise_layout *locus_layout(Arena_head *head, std::size_t loci, std::size_t index) {
  const bool in_whole_run = index / pairwise_run < loci / pairwise_run;
  return in_whole_run ? &head->whole_run : &head->last_run;
}

void *Carving::take_bytes(std::size_t bytes, std::size_t alignment) {
  const std::size_t at = (used_ + alignment - 1) / alignment * alignment;
  DIAG_ASSERT(at + bytes <= size_);
  used_ = at + bytes;
  return base_ + at;
}

}  // namespace store
