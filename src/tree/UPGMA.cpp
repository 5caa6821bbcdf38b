// UPGMA: a rooted tree of the OTUs by average-linkage clustering of a
// packed distance matrix. The two closest clusters merge, the new cluster's
// distance to every other is the mean over all pairs of their OTUs, and each
// node sits at half the distance of the two clusters it joins.
#include <cstddef>

#include "diag.h"
#include "memory.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "UPGMA";

constexpr const char *neg_dst_detected = "\r upgma: negative distances are detected\n";
constexpr const char *neg_dst_converted = "\r upgma: negative distance converted to zero\n";
constexpr const char *too_large_dst = "\r upgma: some distances are too large and may cause overflow\n";

// The distance of the clusters at positions a and b of a packed matrix over
// m clusters, in either order.
size_r &distance(size_r *tmpdst, std::size_t a, std::size_t b, std::size_t m) {
  return a < b ? tmpdst[pair_index(a, b, m)] : tmpdst[pair_index(b, a, m)];
}

struct Pair {
  std::size_t si;
  std::size_t sj;
  size_r smin;
};

void warn_negative(const Utmtx *dst);
void copy_distances(size_r *tmpdst, const Utmtx *dst);
Pair closest_pair(const size_r *tmpdst, std::size_t number_clusters);
template <typename T>
void remove_position(T *array, std::size_t sj, std::size_t number_clusters, T last);
void remove_row(size_r *tmpdst, std::size_t sj, std::size_t number_clusters);

}  // namespace

unsigned upgma(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst) {
  const long number_branchs = tree::branch_count(number_otus);
  const long number_comparisons = tree::comparison_count(number_otus);
  if (brnlist == nullptr) { DIAG_ERROR_HERE(); return 1; }
  DIAG_ASSERT(brnlist->size == number_branchs);
  if (brnlist->ptr_brns == nullptr) { DIAG_ERROR_HERE(); return 2; }
  if (number_otus < 3) { DIAG_ERROR_HERE(); return 3; }
  if (dst == nullptr) { DIAG_ERROR_HERE(); return 4; }
  DIAG_ASSERT(dst->size == number_comparisons);
  DIAG_ASSERT(dst->size_vector == number_otus);
  if (dst->data == nullptr) { DIAG_ERROR_HERE(); return 5; }
  warn_negative(dst);

  const std::size_t n = number_otus;
  const std::size_t number_nodes = 2 * n - 1;
  const std::size_t size_heap = number_nodes * sizeof(Btnode) +
                                std::size_t(number_comparisons) * sizeof(size_r) +
                                n * sizeof(size_r) + n * sizeof(Count) + n * sizeof(Count);
  if (!mem::trial(size_heap)) { diag::memory_overflow(); return 11; }
  tree::WorkArray<Btnode> node_records;
  tree::WorkArray<size_r> tmpdst;
  tree::WorkArray<size_r> nodedst;
  tree::WorkArray<Count> numotu;
  tree::WorkArray<Count> nodelavel;
  if (!node_records.allocate(number_nodes)) DIAG_FAIL_HERE();
  if (!tmpdst.allocate(std::size_t(number_comparisons))) DIAG_FAIL_HERE();
  if (!nodedst.allocate(n)) DIAG_FAIL_HERE();
  if (!numotu.allocate(n)) DIAG_FAIL_HERE();
  if (!nodelavel.allocate(n)) DIAG_FAIL_HERE();

  brnlist->size = static_cast<Count>(number_branchs);
  // The root first; nodes[k] is the leaf of row k (OTU k + 1) for k < n and
  // the node of merge l at n + l, so every node's id is its index + 1.
  Btnode *root = node_records.get();
  Btnode *nodes = root + 1;
  root->nodeid = static_cast<Count>(number_nodes);
  for (std::size_t k = 0; k + 1 < number_nodes; ++k) nodes[k].nodeid = static_cast<Count>(k + 1);
  copy_distances(tmpdst.get(), dst);
  for (std::size_t k = 0; k < n; ++k) {
    numotu[k] = 1;
    nodelavel[k] = static_cast<Count>(k);
  }

  for (std::size_t l = 0; l + 2 < n; ++l) {
    const std::size_t number_clusters = n - l;
    const Pair pair = closest_pair(tmpdst.get(), number_clusters);
    const std::size_t si = pair.si, sj = pair.sj;
    Btnode *ptr_node = &nodes[n + l];
    Btnode *left = &nodes[nodelavel[si]];
    Btnode *right = &nodes[nodelavel[sj]];
    ptr_node->ptr_left = left;
    ptr_node->ptr_right = right;
    // Both children end at the new node's height, smin / 2.
    left->ptr_top = ptr_node;
    left->length_top = pair.smin / 2 - nodedst[si];
    right->ptr_top = ptr_node;
    right->length_top = pair.smin / 2 - nodedst[sj];

    nodelavel[si] = static_cast<Count>(n + l);
    remove_position(nodelavel.get(), sj, number_clusters, static_cast<Count>(2 * n));
    nodedst[si] = pair.smin / 2;
    remove_position(nodedst.get(), sj, number_clusters, size_r{0});
    // The mean distance over all pairs of OTUs: each old cluster weighs as
    // many OTUs as it holds.
    const size_r num_otu1 = numotu[si];
    const size_r num_otu2 = numotu[sj];
    for (std::size_t k = 0; k < number_clusters; ++k) {
      if (k == si || k == sj) continue;
      size_r &to_first = distance(tmpdst.get(), k, si, number_clusters);
      const size_r to_second = distance(tmpdst.get(), k, sj, number_clusters);
      to_first = (to_first * num_otu1 + to_second * num_otu2) / (num_otu1 + num_otu2);
    }
    numotu[si] = static_cast<Count>(num_otu1 + num_otu2);
    remove_position(numotu.get(), sj, number_clusters, Count{0});
    remove_row(tmpdst.get(), sj, number_clusters);
  }

  // The last two clusters hang from the root at half their distance.
  Btnode *left = &nodes[nodelavel[0]];
  Btnode *right = &nodes[nodelavel[1]];
  root->ptr_left = left;
  root->ptr_right = right;
  left->ptr_top = root;
  left->length_top = tmpdst[0] / 2 - nodedst[0];
  right->ptr_top = root;
  right->length_top = tmpdst[0] / 2 - nodedst[1];

  const Count size_partition = static_cast<Count>(1 + (n - 1) / CHARBIT);
  return node2brn(brnlist, root, number_otus, size_partition) != 0 ? 12 : 0;
}

namespace {

void warn_negative(const Utmtx *dst) {
  for (std::size_t element = 0; element < dst->size; ++element)
    if (dst->data[element] < 0) diag::warning(neg_dst_detected);
}

// A negative distance is clustered as 0; the largest distance is kept but
// its averages can overflow to infinity.
void copy_distances(size_r *tmpdst, const Utmtx *dst) {
  for (std::size_t element = 0; element < dst->size; ++element) {
    const size_r value = dst->data[element];
    if (value < 0) {
      diag::warning(neg_dst_converted);
      tmpdst[element] = 0;
      continue;
    }
    tmpdst[element] = value;
    if (value == MAXDISTANCE) diag::warning(too_large_dst);
  }
}

// The smallest distance; of equal ones the last in packed order. When no
// distance is at most MAXDISTANCE (all infinite or not a number) the first
// two clusters merge, at their own distance.
Pair closest_pair(const size_r *tmpdst, std::size_t number_clusters) {
  Pair pair{0, 1, tmpdst[0]};
  size_r smin = MAXDISTANCE;
  std::size_t element = 0;
  for (std::size_t i = 0; i < number_clusters; ++i)
    for (std::size_t j = i + 1; j < number_clusters; ++j, ++element)
      if (tmpdst[element] <= smin) {
        smin = tmpdst[element];
        pair = Pair{i, j, smin};
      }
  return pair;
}

// The entries after sj move down one place; the freed last one gets `last`.
template <typename T>
void remove_position(T *array, std::size_t sj, std::size_t number_clusters, T last) {
  for (std::size_t k = sj; k + 1 < number_clusters; ++k) array[k] = array[k + 1];
  array[number_clusters - 1] = last;
}

// The pairs without row and column sj move to the front, in their packed
// order over one cluster less.
void remove_row(size_r *tmpdst, std::size_t sj, std::size_t number_clusters) {
  std::size_t kept = 0, element = 0;
  for (std::size_t i = 0; i < number_clusters; ++i)
    for (std::size_t j = i + 1; j < number_clusters; ++j, ++element)
      if (i != sj && j != sj) tmpdst[kept++] = tmpdst[element];
}

}  // namespace
