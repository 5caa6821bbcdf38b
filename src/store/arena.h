// The block of address space the records of a run are cut from. It is
// mapped anonymously and zero-filled by the system, so that no page is
// touched before the stage that fills it writes there (the loading pass's
// helpers, in parallel), and the block goes back to the system in one
// piece. It starts at a 2 MB boundary, where a system that gives
// transparent huge pages unasked (their "always" mode) can use them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

namespace store {

// What the start of an arena holds: its size, to give it back, and the
// layouts of the pairwise arrays cut from it: that of the loci of a whole
// run and that of the last, shorter run.
struct Arena_head {
  std::size_t bytes;
  Pairwise_layout whole_run;
  Pairwise_layout last_run;
};

// A zero-filled arena of `bytes` after its head, the head set (its layouts
// those of one locus), or null when it cannot be had; the allocation seam of
// memory.h counts it as one allocation.
Arena_head *map_arena(std::size_t bytes);
void unmap_arena(Arena_head *head);

// The pages of a large arena (one whose pages were touched on every usable
// CPU at mapping; null: none) given back to the system, a share each on
// the pool's threads, the mapping left in place and reading as zeros, so
// that the program's end does not free them one by one on one thread. For
// the ordinary end of a program only, with its pool idle.
void give_back_pages(Arena_head *head);

// The arena whose head holds `layout`, one of its two: an arena starts a
// mapping, on a page of its own.
inline Arena_head *head_of(void *layout) {
  constexpr std::uintptr_t page = 4096;
  return reinterpret_cast<Arena_head *>(reinterpret_cast<std::uintptr_t>(layout) & ~(page - 1));
}

// Room for `count` T at a multiple of `alignment` bytes after whatever came
// before: what an arena must hold for each array cut from it.
template <typename T>
constexpr std::size_t room_for(std::size_t count, std::size_t alignment = alignof(T)) {
  return count * sizeof(T) + alignment - 1;
}

// The arrays of an arena, one after the other from just past its head.
class Carving {
 public:
  explicit Carving(Arena_head *head)
      : base_(reinterpret_cast<unsigned char *>(head)),
        used_(sizeof(Arena_head)),
        size_(head->bytes) {}
  // The next `count` T (null for none), at a multiple of `alignment`.
  template <typename T>
  T *take(std::size_t count, std::size_t alignment = alignof(T)) {
    if (count == 0) return nullptr;
    return static_cast<T *>(take_bytes(count * sizeof(T), alignment));
  }

 private:
  void *take_bytes(std::size_t bytes, std::size_t alignment);
  unsigned char *base_;
  std::size_t used_, size_;
};

// The per-locus pairwise arrays of `loci` loci for `pairs` pairs in the
// order of records.h: whole groups of every locus.
constexpr std::size_t pairwise_groups(std::size_t pairs) {
  return (pairs + pairwise_group - 1) / pairwise_group;
}
constexpr std::size_t pairwise_values(std::size_t pairs, std::size_t loci) {
  return pairwise_groups(pairs) * pairwise_group * loci;
}

// The head's two layouts for `loci` loci.
void set_layouts(Arena_head *head, std::size_t loci);

// Where locus `index`'s array begins in a block of `pairs` pairs (null
// without pairs), and its layout in the head of an arena for `loci` loci.
size_r *locus_array(size_r *block, std::size_t pairs, std::size_t index);
Pairwise_layout *locus_layout(Arena_head *head, std::size_t loci, std::size_t index);

// The arrays of a pairwise block start on a cache line.
constexpr std::size_t pairwise_alignment = 64;

}  // namespace store
