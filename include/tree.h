// The trees: UPGMA and neighbor joining, branch extraction with the OTU
// partitions, bootstrap matching and the tree file.
#pragma once

#include <cstdio>

#include "records.h"

// How a tree is built from the distances, in the order pelmor builds them
// for each distance: UPGMA, whose root is the last join, then neighbor
// joining, whose tree is unrooted until a front end roots it.
enum class Tree_method { upgma, nj };

// Every method, in that order.
inline constexpr Tree_method tree_methods[] = {Tree_method::upgma, Tree_method::nj};

// The method as file names and command lines spell it: "upgma", "nj"
// (stdupgma.tre, ds_nj.nwk, -t upgma,nj).
const char *tree_method_name(Tree_method method);

// The tree of `method` over the populations from `distances`, its branches
// into `branches`: the builder's code (0 when built), with its messages.
unsigned build_tree(Tree_method method, Count number_populations, Btbrnlist *branches,
                    const Utmtx *distances);

unsigned upgma(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst);
unsigned njt(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst);
unsigned node2brn(Btbrnlist *brnlist, Btnode *root, Count number_otus, Count size_partition);
unsigned brncmp(Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
                Count size_partition);
// brncmp in two steps: brnfind makes brncmp's checks with its codes and
// messages and sets found[b] (number_branchs bytes) to 1 where branch b of
// the first list has its split in the second, 0 elsewhere, changing no
// count; brncredit then adds found to the first list's counts.
unsigned brnfind(const Btbrnlist *branchlist1, const Btbrnlist *branchlist2, Count number_branchs,
                 Count size_partition, unsigned char *found);
void brncredit(Btbrnlist *branchlist1, Count number_branchs, const unsigned char *found);
unsigned prnbrn(const Btbrnlist *branchlist, std::FILE *fileout, const Otulist *otulist,
                Count number_replications, Count number_otus);
