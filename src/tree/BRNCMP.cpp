// BRNCMP: the bootstrap support of the observed tree. Every branch of the
// observed tree whose split of the OTUs also occurs in a replicate's tree
// gains one count; the sets are normalised, so equal splits are equal bytes.
#include <cstring>

#include "diag.h"
#include "tree.h"

namespace {

constexpr char MODULE[] = "BRNCMP";

constexpr const char *no_branch = "\r brncmp: no branch to compare\n";

bool has_all_partitions(const Btbrnlist *branchlist, Count number_branchs);
bool has_split(const Btbrnlist *branchlist, Count number_branchs, const void *partition,
               Count size_partition);

}  // namespace

unsigned brncmp(Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
                Count size_partition) {
  if (branchlist1 == nullptr) { DIAG_ERROR_HERE(); return 1; }
  DIAG_ASSERT(branchlist1->size == number_branchs);
  if (branchlist1->ptr_brns == nullptr) { DIAG_ERROR_HERE(); return 2; }
  if (!has_all_partitions(branchlist1, number_branchs)) { DIAG_ERROR_HERE(); return 3; }
  if (branchlist2 == nullptr) { DIAG_ERROR_HERE(); return 4; }
  DIAG_ASSERT(branchlist2->size == number_branchs);
  if (branchlist2->ptr_brns == nullptr) { DIAG_ERROR_HERE(); return 5; }
  if (!has_all_partitions(branchlist2, number_branchs)) { DIAG_ERROR_HERE(); return 6; }
  DIAG_ASSERT(size_partition == (1+((number_branchs+1)/2)/CHARBIT));
  if (number_branchs == 0) {
    diag::warning(no_branch);
    return 0;
  }

  for (Count index = 0; index < number_branchs; ++index) {
    Btbrn &branch = branchlist1->ptr_brns[index];
    if (has_split(branchlist2, number_branchs, branch.vptr_partition, size_partition))
      ++branch.bootstrap;
  }
  return 0;
}

namespace {

bool has_all_partitions(const Btbrnlist *branchlist, Count number_branchs) {
  for (Count index = 0; index < number_branchs; ++index)
    if (branchlist->ptr_brns[index].vptr_partition == nullptr) return false;
  return true;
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
