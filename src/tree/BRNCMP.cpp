// BRNCMP: the bootstrap support of the observed tree. Every branch of the
// observed tree whose split of the OTUs also occurs in a replicate's tree
// gains one count; the sets are normalised, so equal splits are equal bytes.
// brnfind and brncredit are the same in two steps: the splits found (on any
// thread), then the counts (on the thread that owns the observed tree).
//
// The replicate's sets are first filed by a hash of their bytes in a table on
// the stack, so that each branch of the observed tree is compared byte for
// byte only with the sets of its own hash; a tree too large for the table
// is searched branch by branch.
#include <array>
#include <cstdint>
#include <cstring>

#include "diag.h"
#include "tree.h"

namespace {

constexpr char MODULE[] = "BRNCMP";

constexpr diag::Message no_branch{diag::Code::no_branch, "\r brncmp: no branch to compare\n"};

bool has_all_partitions(const Btbrnlist *branchlist, Count number_branchs);
bool has_split(const Btbrnlist *branchlist, Count number_branchs, const void *partition,
               Count size_partition);

// Room for the 721 branches of 362 OTUs with the table at most half full.
constexpr std::size_t table_slots = 2048;
constexpr Count empty_slot = 0xFFFF;

class SplitTable {
 public:
  SplitTable(const Btbrnlist *branchlist, Count number_branchs, Count size_partition);
  bool contains(const void *partition) const;

 private:
  std::size_t slot_of(const void *partition) const;
  const Btbrn *brns_;
  Count size_partition_;
  std::array<Count, table_slots> slots_;
};

// The checks of the table in their order, then `matched(index)` for every
// branch of the first list whose split the second list has.
template <typename Matched>
unsigned match(const Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
               Count size_partition, Matched matched);

}  // namespace

unsigned brncmp(Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
                Count size_partition) {
  return match(branchlist1, branchlist2, number_branchs, size_partition,
               [branchlist1](Count index) { ++branchlist1->ptr_brns[index].bootstrap; });
}

unsigned brnfind(const Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
                 Count size_partition, unsigned char *found) {
  for (Count index = 0; index < number_branchs; ++index) found[index] = 0;
  return match(branchlist1, branchlist2, number_branchs, size_partition,
               [found](Count index) { found[index] = 1; });
}

void brncredit(Btbrnlist *branchlist1, Count number_branchs, const unsigned char *found) {
  for (Count index = 0; index < number_branchs; ++index)
    branchlist1->ptr_brns[index].bootstrap += found[index];
}

namespace {

template <typename Matched>
unsigned match(const Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
               Count size_partition, Matched matched) {
  if (branchlist1 == nullptr) {
    DIAG_ERROR_HERE();
    return 1;
  }
  DIAG_ASSERT(branchlist1->size == number_branchs);
  if (branchlist1->ptr_brns == nullptr) {
    DIAG_ERROR_HERE();
    return 2;
  }
  if (!has_all_partitions(branchlist1, number_branchs)) {
    DIAG_ERROR_HERE();
    return 3;
  }
  if (branchlist2 == nullptr) {
    DIAG_ERROR_HERE();
    return 4;
  }
  DIAG_ASSERT(branchlist2->size == number_branchs);
  if (branchlist2->ptr_brns == nullptr) {
    DIAG_ERROR_HERE();
    return 5;
  }
  if (!has_all_partitions(branchlist2, number_branchs)) {
    DIAG_ERROR_HERE();
    return 6;
  }
  DIAG_ASSERT(size_partition == (1+((number_branchs+1)/2)/CHARBIT));
  if (number_branchs == 0) {
    DIAG_WARNING(no_branch);
    return 0;
  }

  if (2u * number_branchs > table_slots) {
    for (Count index = 0; index < number_branchs; ++index)
      if (has_split(branchlist2, number_branchs, branchlist1->ptr_brns[index].vptr_partition,
                    size_partition))
        matched(index);
    return 0;
  }
  const SplitTable replicate(branchlist2, number_branchs, size_partition);
  for (Count index = 0; index < number_branchs; ++index)
    if (replicate.contains(branchlist1->ptr_brns[index].vptr_partition)) matched(index);
  return 0;
}

bool has_all_partitions(const Btbrnlist *branchlist, Count number_branchs) {
  for (Count index = 0; index < number_branchs; ++index)
    if (branchlist->ptr_brns[index].vptr_partition == nullptr) return false;
  return true;
}

SplitTable::SplitTable(const Btbrnlist *branchlist, Count number_branchs, Count size_partition)
    : brns_(branchlist->ptr_brns), size_partition_(size_partition) {
  slots_.fill(empty_slot);
  for (Count index = 0; index < number_branchs; ++index) {
    std::size_t slot = slot_of(brns_[index].vptr_partition);
    while (slots_[slot] != empty_slot) slot = (slot + 1) % table_slots;
    slots_[slot] = index;
  }
}

bool SplitTable::contains(const void *partition) const {
  for (std::size_t slot = slot_of(partition); slots_[slot] != empty_slot;
       slot = (slot + 1) % table_slots)
    if (std::memcmp(brns_[slots_[slot]].vptr_partition, partition, size_partition_) == 0)
      return true;
  return false;
}

// FNV-1a over the bytes of the set.
std::size_t SplitTable::slot_of(const void *partition) const {
  const auto *byte = static_cast<const unsigned char *>(partition);
  std::uint64_t hash = 14695981039346656037ull;
  for (Count index = 0; index < size_partition_; ++index) {
    hash ^= byte[index];
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 29)) % table_slots;
}

// The search stops at the first branch with the same set.
bool has_split(const Btbrnlist *branchlist, Count number_branchs, const void *partition,
               Count size_partition) {
  for (Count index = 0; index < number_branchs; ++index)
    if (std::memcmp(branchlist->ptr_brns[index].vptr_partition, partition, size_partition) == 0)
      return true;
  return false;
}

}  // namespace
