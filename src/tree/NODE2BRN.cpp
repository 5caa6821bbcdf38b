// NODE2BRN: a finished rooted binary tree becomes the branch list of the
// unrooted tree. Every branch gets its two ends, its length, a bootstrap
// count of 0 and the set of OTUs on its side away from OTU 1, so that two
// trees over the same OTUs split them alike exactly when their sets are
// equal byte for byte.
#include <cstddef>
#include <cstring>

#include "diag.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "NODE2BRN";

unsigned checktree(const Btnode *node, std::size_t *count_nodes, std::size_t *count_otus);
void assigntree(Btnode *node, unsigned char **ptr, Count length);
void markotu(Count length, Count nodeid, unsigned char *vptr);
void addotus(Btnode *node, const Btnode *node_left, const Btnode *node_right, Count length);
void rgsbrn(Btnode *node, Btbrn **ptr, Count length);
void register_root_branch(Btbrn *branch, const Btnode *root, Count length);
void set_lengths_and_ids(Btbrn *brns, long number_branchs);
void normalise(Btbrn *brns, long number_branchs, Count number_otus, Count size_partition);

}  // namespace

unsigned node2brn(Btbrnlist *brnlist, Btnode *root, Count number_otus, Count size_partition) {
  const long number_branchs = tree::branch_count(number_otus);
  if (brnlist == nullptr) {
    DIAG_ERROR_HERE();
    return 1;
  }
  DIAG_ASSERT(brnlist->size == number_branchs);
  if (brnlist->ptr_brns == nullptr) {
    DIAG_ERROR_HERE();
    return 2;
  }
  if (root == nullptr) {
    DIAG_ERROR_HERE();
    return 3;
  }
  std::size_t count_nodes = 0, count_otus = 0;
  if (checktree(root, &count_nodes, &count_otus) != 0) {
    DIAG_ERROR_HERE();
    return 4;
  }
  if (count_otus != number_otus) {
    DIAG_ERROR_HERE();
    return 5;
  }
  if (count_nodes + 1 != 2 * std::size_t{number_otus}) {
    DIAG_ERROR_HERE();
    return 6;
  }
  if (number_otus < 2) {
    DIAG_ERROR_HERE();
    return 7;
  }
  DIAG_ASSERT(size_partition == (1+(number_otus-1)/CHARBIT));

  brnlist->size = static_cast<Count>(number_branchs);
  // One slot per node: the OTUs below (and including) that node.
  tree::WorkArray<unsigned char> partition_table;
  if (!partition_table.allocate(count_nodes * size_partition)) {
    DIAG_MEMORY();
    return 11;
  }
  unsigned char *slot = partition_table.get();
  assigntree(root, &slot, size_partition);

  // The two edges at the root are one branch of the unrooted tree.
  register_root_branch(brnlist->ptr_brns, root, size_partition);
  Btbrn *branch = brnlist->ptr_brns + 1;
  rgsbrn(root->ptr_left, &branch, size_partition);
  rgsbrn(root->ptr_right, &branch, size_partition);
  set_lengths_and_ids(brnlist->ptr_brns, number_branchs);
  normalise(brnlist->ptr_brns, number_branchs, number_otus, size_partition);
  // The table goes with this call: leave no node pointing into it.
  root->vptr_nodeinf = nullptr;
  return 0;
}

namespace {

// Well formed: every node has two children or none, and every leaf carries
// an OTU number. Counts the nodes and the leaves of the subtree.
unsigned checktree(const Btnode *node, std::size_t *count_nodes, std::size_t *count_otus) {
  ++*count_nodes;
  const bool has_left = node->ptr_left != nullptr;
  const bool has_right = node->ptr_right != nullptr;
  if (!has_left && !has_right) {
    ++*count_otus;
    return node->nodeid == 0 ? 1 : 0;
  }
  if (has_left != has_right) return 1;
  if (checktree(node->ptr_left, count_nodes, count_otus) != 0) return 1;
  return checktree(node->ptr_right, count_nodes, count_otus);
}

// Slots go out in preorder (the node, its left subtree, its right subtree);
// a node's set is complete once both its subtrees are.
void assigntree(Btnode *node, unsigned char **ptr, Count length) {
  unsigned char *set = *ptr;
  node->vptr_nodeinf = set;
  *ptr += length;
  if (node->ptr_left == nullptr) {
    markotu(length, node->nodeid, set);
    return;
  }
  assigntree(node->ptr_left, ptr, length);
  assigntree(node->ptr_right, ptr, length);
  addotus(node, node->ptr_left, node->ptr_right, length);
}

// OTU k is bit (k - 1) mod 8, value 1 for bit 0, of byte (k - 1) / 8.
void markotu(Count length, Count nodeid, unsigned char *vptr) {
  const unsigned byte = (nodeid - 1u) / CHARBIT;
  if (byte >= length) DIAG_FAIL_HERE();
  vptr[byte] |= static_cast<unsigned char>(1u << ((nodeid - 1u) % CHARBIT));
}

// The OTUs below a node are those below either child; an OTU below both
// children means two leaves carry the same number.
void addotus(Btnode *node, const Btnode *node_left, const Btnode *node_right, Count length) {
  auto *set = static_cast<unsigned char *>(node->vptr_nodeinf);
  const auto *y = static_cast<const unsigned char *>(node_left->vptr_nodeinf);
  const auto *z = static_cast<const unsigned char *>(node_right->vptr_nodeinf);
  for (Count byte = 0; byte < length; ++byte, ++y, ++z) {
    DIAG_ASSERT((*y & *z) == 0);
    set[byte] = static_cast<unsigned char>(*y | *z);
  }
}

void copy_partition(Btbrn *branch, const Btnode *lower, Count length) {
  if (branch->vptr_partition == nullptr) DIAG_FAIL_HERE();
  std::memcpy(branch->vptr_partition, lower->vptr_nodeinf, length);
}

// The branch through the root joins its two children; its length is the sum
// of their two edges, its set that of the left child.
void register_root_branch(Btbrn *branch, const Btnode *root, Count length) {
  Btnode *left = root->ptr_left;
  Btnode *right = root->ptr_right;
  branch->ptr_node1 = left;
  branch->ptr_node2 = right;
  branch->length = left->length_top + right->length_top;
  branch->nodeid1 = left->nodeid;
  branch->nodeid2 = right->nodeid;
  branch->bootstrap = 0;
  copy_partition(branch, left, length);
  left->vptr_nodeinf = nullptr;
  right->vptr_nodeinf = nullptr;
}

void register_edge(Btnode *upper, Btnode *lower, Btbrn **ptr, Count length) {
  Btbrn *branch = *ptr;
  branch->ptr_node1 = upper;
  branch->ptr_node2 = lower;
  copy_partition(branch, lower, length);
  lower->vptr_nodeinf = nullptr;
  ++*ptr;
}

// The branches below a node in preorder of their lower ends, left first.
void rgsbrn(Btnode *node, Btbrn **ptr, Count length) {
  if (node->ptr_left == nullptr) return;
  register_edge(node, node->ptr_left, ptr, length);
  rgsbrn(node->ptr_left, ptr, length);
  register_edge(node, node->ptr_right, ptr, length);
  rgsbrn(node->ptr_right, ptr, length);
}

// Every branch below the root is the edge above its lower end.
void set_lengths_and_ids(Btbrn *brns, long number_branchs) {
  for (long index = 1; index < number_branchs; ++index) {
    Btbrn &branch = brns[index];
    branch.length = branch.ptr_node2->length_top;
    branch.nodeid1 = branch.ptr_node1->nodeid;
    branch.nodeid2 = branch.ptr_node2->nodeid;
    branch.bootstrap = 0;
  }
}

// Each set becomes the side away from OTU 1, with no bit beyond the last
// OTU, so that equal splits have equal bytes.
void normalise(Btbrn *brns, long number_branchs, Count number_otus, Count size_partition) {
  const unsigned last_bits = number_otus % CHARBIT;
  const auto fill = static_cast<unsigned char>(last_bits == 0 ? 0xFFu : (1u << last_bits) - 1u);
  for (long index = 0; index < number_branchs; ++index) {
    auto *set = static_cast<unsigned char *>(brns[index].vptr_partition);
    if ((set[0] & 1u) != 0)
      for (Count byte = 0; byte < size_partition; ++byte)
        set[byte] = static_cast<unsigned char>(~set[byte]);
    set[size_partition - 1] &= fill;
  }
}

}  // namespace
