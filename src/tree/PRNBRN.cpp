// PRNBRN: the tree file. A header with the numbers of OTUs and of bootstrap
// replicates, one line per OTU with its number and name, and one line per
// branch with the ids of its two ends, its length and its bootstrap count.
#include <cstdio>

#include "diag.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "PRNBRN";

constexpr diag::Message no_otu{diag::Code::no_otu, "\r prnbrn: no otu available\n"};
constexpr diag::Message no_branch{diag::Code::no_branch, "\r prnbrn; no branch available\n"};

bool has_all_names(const Otulist *otulist, Count number_otus);

}  // namespace

unsigned prnbrn(const Btbrnlist *branchlist, std::FILE *fileout, const Otulist *otulist,
                Count number_replications, Count number_otus) {
  const long number_branchs = tree::branch_count(number_otus);
  if (branchlist == nullptr) {
    DIAG_ERROR_HERE();
    return 1;
  }
  DIAG_ASSERT(branchlist->size == number_branchs);
  if (branchlist->ptr_brns == nullptr) {
    DIAG_ERROR_HERE();
    return 2;
  }
  if (fileout == nullptr) {
    DIAG_ERROR_HERE();
    return 3;
  }
  if (otulist == nullptr) {
    DIAG_ERROR_HERE();
    return 4;
  }
  DIAG_ASSERT(otulist->size == number_otus);
  if (otulist->name == nullptr) {
    DIAG_ERROR_HERE();
    return 5;
  }
  if (!has_all_names(otulist, number_otus)) {
    DIAG_ERROR_HERE();
    return 6;
  }
  if (number_otus == 0) {
    DIAG_WARNING(no_otu);
    return 0;
  }
  if (number_otus == 1) {
    DIAG_WARNING(no_branch);
    return 0;
  }

  std::fprintf(fileout, "%u otus  %u replications\n", unsigned{number_otus},
               unsigned{number_replications});
  for (unsigned otu = 1; otu <= number_otus; ++otu)
    std::fprintf(fileout, "%u %-32s\n", otu, otulist->name[otu - 1]);
  for (long index = 0; index < number_branchs; ++index) {
    const Btbrn &branch = branchlist->ptr_brns[index];
    std::fprintf(fileout, "%u and %u  %f  %u\n", unsigned{branch.nodeid1}, unsigned{branch.nodeid2},
                 as_printed(branch.length), unsigned{branch.bootstrap});
  }
  return 0;
}

namespace {

bool has_all_names(const Otulist *otulist, Count number_otus) {
  for (Count otu = 0; otu < number_otus; ++otu)
    if (otulist->name[otu] == nullptr) return false;
  return true;
}

}  // namespace
