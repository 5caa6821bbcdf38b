// NJT: a tree of the OTUs by neighbor joining of a packed distance matrix,
// rooted on the middle of its last edge. The pair joined is the one whose
// distance, less both clusters' mean distances to all others, is smallest.
// A joined cluster's distance to any other is the plain mean of the two old
// ones; the offset kept per cluster is subtracted wherever an edge is
// derived, which gives the textbook tree with this rounding and these ties.
//
// Of equal smallest criteria the first pair in packed order joins. The
// search reads only the rows that can hold the smallest criterion (a bound
// per row, safe because rounding is monotone); the rows it reads decide
// exactly as a scan of all pairs would.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "diag.h"
#include "memory.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "NJT";

constexpr const char *neg_dst_detected = "\r njt: negative distances are detected\n";
constexpr const char *neg_dst_converted = "\r njt: negative distance converted to zero\n";
constexpr const char *too_large_dst = "\r njt: some distances are too large and may cause overflow\n";

size_r &distance(size_r *tmpdst, std::size_t a, std::size_t b, std::size_t m) {
  return a < b ? tmpdst[pair_index(a, b, m)] : tmpdst[pair_index(b, a, m)];
}

size_r smaller(size_r a, size_r b) { return a < b ? a : b; }
size_r larger(size_r a, size_r b) { return a > b ? a : b; }

// The pair to join and the distances of its two clusters to the new node.
struct Join {
  std::size_t si;
  std::size_t sj;
  size_r li;
  size_r lj;
};

void mean_distances(size_r *sumr, size_r *row_minimum, const size_r *tmpdst,
                    std::size_t number_clusters);
Join closest_join(const size_r *tmpdst, const size_r *sumr, size_r *bound,
                  std::size_t number_clusters);
template <typename T>
void remove_position(T *array, std::size_t sj, std::size_t number_clusters, T last);
void remove_row(size_r *tmpdst, std::size_t sj, std::size_t number_clusters);

}  // namespace

unsigned njt(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst) {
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
  tree::warn_negative(dst, neg_dst_detected);

  const std::size_t n = number_otus;
  const std::size_t number_nodes = 2 * n - 1;
  const std::size_t size_heap = number_nodes * sizeof(Btnode) +
                                std::size_t(number_comparisons) * sizeof(size_r) +
                                2 * n * sizeof(size_r) + n * sizeof(size_r) + n * sizeof(Count);
  if (!mem::trial(size_heap)) { diag::memory_overflow(); return 11; }
  tree::WorkArray<Btnode> node_records;
  tree::WorkArray<size_r> tmpdst;
  tree::WorkArray<size_r> sumr;
  tree::WorkArray<size_r> nodedst;
  tree::WorkArray<Count> nodelavel;
  if (!node_records.allocate(number_nodes)) DIAG_FAIL_HERE();
  if (!tmpdst.allocate(std::size_t(number_comparisons))) DIAG_FAIL_HERE();
  if (!sumr.allocate(2 * n)) DIAG_FAIL_HERE();
  if (!nodedst.allocate(n)) DIAG_FAIL_HERE();
  if (!nodelavel.allocate(n)) DIAG_FAIL_HERE();

  brnlist->size = static_cast<Count>(number_branchs);
  // The root first; nodes[k] is the leaf of row k (OTU k + 1) for k < n and
  // the node of join l at n + l, the last one at 2n - 3: every node's id is
  // its index + 1.
  Btnode *root = node_records.get();
  Btnode *nodes = root + 1;
  root->nodeid = static_cast<Count>(number_nodes);
  for (std::size_t k = 0; k + 1 < number_nodes; ++k) nodes[k].nodeid = static_cast<Count>(k + 1);
  tree::copy_distances(tmpdst.get(), dst, neg_dst_converted, too_large_dst);
  for (std::size_t k = 0; k < n; ++k) nodelavel[k] = static_cast<Count>(k);
  // The mean distances and each row's bound for the search share one block,
  // so that the builder takes five work arrays and no more.
  size_r *bound = sumr.get() + n;

  for (std::size_t l = 0; l + 3 < n; ++l) {
    const std::size_t number_clusters = n - l;
    mean_distances(sumr.get(), bound, tmpdst.get(), number_clusters);
    const Join join = closest_join(tmpdst.get(), sumr.get(), bound, number_clusters);
    const std::size_t si = join.si, sj = join.sj;
    Btnode *ptr_node = &nodes[n + l];
    Btnode *left = &nodes[nodelavel[si]];
    Btnode *right = &nodes[nodelavel[sj]];
    ptr_node->ptr_left = left;
    ptr_node->ptr_right = right;
    // An edge may come out negative; it is kept as it is.
    left->ptr_top = ptr_node;
    left->length_top = join.li - nodedst[si];
    right->ptr_top = ptr_node;
    right->length_top = join.lj - nodedst[sj];

    nodelavel[si] = static_cast<Count>(n + l);
    remove_position(nodelavel.get(), sj, number_clusters, static_cast<Count>(2 * n));
    nodedst[si] = (join.li + join.lj) / 2;
    remove_position(nodedst.get(), sj, number_clusters, size_r{0});
    for (std::size_t k = 0; k < number_clusters; ++k) {
      if (k == si || k == sj) continue;
      size_r &to_first = distance(tmpdst.get(), k, si, number_clusters);
      const size_r to_second = distance(tmpdst.get(), k, sj, number_clusters);
      to_first = (to_first + to_second) / 2;
    }
    remove_row(tmpdst.get(), sj, number_clusters);
  }

  // The last three clusters meet at the last inner node; the root lies in
  // the middle of the edge from it to the third cluster.
  const size_r d01 = tmpdst[0], d02 = tmpdst[1], d12 = tmpdst[2];
  Btnode *last = &nodes[2 * n - 3];
  Btnode *first = &nodes[nodelavel[0]];
  Btnode *second = &nodes[nodelavel[1]];
  Btnode *third = &nodes[nodelavel[2]];
  last->ptr_left = first;
  first->ptr_top = last;
  first->length_top = (d02 + d01 - d12) / 2 - nodedst[0];
  last->ptr_right = second;
  second->ptr_top = last;
  second->length_top = (d12 + d01 - d02) / 2 - nodedst[1];
  const size_r half_edge = ((d02 + d12 - d01) / 2 - nodedst[2]) / 2;
  root->ptr_left = third;
  root->ptr_right = last;
  third->ptr_top = root;
  third->length_top = half_edge;
  last->ptr_top = root;
  last->length_top = half_edge;

  const Count size_partition = static_cast<Count>(1 + (n - 1) / CHARBIT);
  return node2brn(brnlist, root, number_otus, size_partition) != 0 ? 12 : 0;
}

namespace {

// Each cluster's distances to all others, summed in packed order (so in
// ascending order of the other cluster) and divided by m - 2; beside it the
// smallest distance of each row to the rows after it. Four rows go
// together so that their four sums grow side by side; every sum still takes
// its terms one by one in ascending order of the other cluster.
void mean_distances(size_r *sumr, size_r *row_minimum, const size_r *tmpdst,
                    std::size_t number_clusters) {
  const std::size_t m = number_clusters;
  for (std::size_t k = 0; k < m; ++k) sumr[k] = 0;
  const size_r *row = tmpdst;
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const size_r *r0 = row, *r1 = r0 + (m - 1 - i), *r2 = r1 + (m - 2 - i), *r3 = r2 + (m - 3 - i);
    row = r3 + (m - 4 - i);
    // The pairs among the four rows, each sum in ascending order.
    size_r s0 = sumr[i] + r0[0], s1 = sumr[i + 1] + r0[0];
    s0 += r0[1];
    s1 += r1[0];
    size_r s2 = sumr[i + 2] + r0[1] + r1[0];
    s0 += r0[2];
    s1 += r1[1];
    s2 += r2[0];
    size_r s3 = sumr[i + 3] + r0[2] + r1[1] + r2[0];
    size_r m0 = smaller(smaller(r0[0], r0[1]), r0[2]), m1 = smaller(r1[0], r1[1]), m2 = r2[0];
    size_r m3 = std::numeric_limits<size_r>::infinity();
    for (std::size_t j = i + 4; j < m; ++j) {
      const size_r a = r0[j - i - 1], b = r1[j - i - 2], c = r2[j - i - 3], e = r3[j - i - 4];
      s0 += a;
      s1 += b;
      s2 += c;
      s3 += e;
      sumr[j] = sumr[j] + a + b + c + e;
      m0 = smaller(a, m0);
      m1 = smaller(b, m1);
      m2 = smaller(c, m2);
      m3 = smaller(e, m3);
    }
    sumr[i] = s0, sumr[i + 1] = s1, sumr[i + 2] = s2, sumr[i + 3] = s3;
    row_minimum[i] = m0, row_minimum[i + 1] = m1, row_minimum[i + 2] = m2, row_minimum[i + 3] = m3;
  }
  for (; i < m; ++i) {
    size_r row_sum = sumr[i];
    size_r minimum = std::numeric_limits<size_r>::infinity();
    for (std::size_t j = i + 1; j < m; ++j, ++row) {
      sumr[j] += *row;
      row_sum += *row;
      minimum = smaller(*row, minimum);
    }
    sumr[i] = row_sum;
    row_minimum[i] = minimum;
  }
  const size_r coef = static_cast<size_r>(m - 2);
  for (std::size_t k = 0; k < m; ++k) sumr[k] /= coef;
}

Join join_of(std::size_t i, std::size_t j, size_r sij, const size_r *sumr) {
  return Join{i, j, sij / 2 + sumr[i], sij / 2 + sumr[j]};
}

// The smallest d(i, j) - sumr[i] - sumr[j]; of equal ones the first in
// packed order. When none is below MAXDISTANCE (not a number throughout) the
// first two clusters join, with the lengths their own values give.
Join scan(const size_r *tmpdst, const size_r *sumr, std::size_t number_clusters) {
  Join join = join_of(0, 1, tmpdst[0] - sumr[0] - sumr[1], sumr);
  size_r smin = MAXDISTANCE;
  const size_r *row = tmpdst;
  for (std::size_t i = 0; i < number_clusters; row += number_clusters - 1 - i, ++i) {
    const size_r sumr_i = sumr[i];
    for (std::size_t j = i + 1; j < number_clusters; ++j) {
      const size_r sij = row[j - i - 1] - sumr_i - sumr[j];
      if (sij < smin) {
        smin = sij;
        join = join_of(i, j, sij, sumr);
      }
    }
  }
  return join;
}

bool all_finite(const size_r *values, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

// The smallest criterion of row i, found in four independent runs; only its
// value counts here, so the order of the runs does not matter.
size_r row_smallest(const size_r *row, const size_r *sumr, std::size_t i, std::size_t m) {
  const size_r sumr_i = sumr[i];
  const size_r *after = sumr + i + 1;
  const std::size_t count = m - 1 - i;
  size_r b0 = std::numeric_limits<size_r>::infinity(), b1 = b0, b2 = b0, b3 = b0;
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    b0 = smaller(row[k] - sumr_i - after[k], b0);
    b1 = smaller(row[k + 1] - sumr_i - after[k + 1], b1);
    b2 = smaller(row[k + 2] - sumr_i - after[k + 2], b2);
    b3 = smaller(row[k + 3] - sumr_i - after[k + 3], b3);
  }
  for (; k < count; ++k) b0 = smaller(row[k] - sumr_i - after[k], b0);
  return smaller(smaller(b0, b1), smaller(b2, b3));
}

// Rounding is monotone, so with finite sums no pair of row i comes out below
// (row_minimum[i] - sumr[i]) - max of sumr[j], j > i. A row whose bound lies
// above the best value of the most promising row cannot hold the smallest
// value and is not read. Of the rows read, one whose smallest value beats
// all rows before it gives its first pair of that value: the pair of the
// full scan. Sums that are not finite (infinite or not a number) take the
// full scan, where the bound would not hold.
Join closest_join(const size_r *tmpdst, const size_r *sumr, size_r *bound,
                  std::size_t number_clusters) {
  const std::size_t m = number_clusters;
  if (!all_finite(sumr, m)) return scan(tmpdst, sumr, m);
  // The last row has no pair of its own.
  bound[m - 1] = std::numeric_limits<size_r>::infinity();
  size_r largest_after = sumr[m - 1];
  std::size_t promising = 0;
  size_r lowest = std::numeric_limits<size_r>::infinity();
  for (std::size_t i = m - 1; i-- > 0;) {
    bound[i] = bound[i] - sumr[i] - largest_after;
    largest_after = larger(sumr[i], largest_after);
    if (bound[i] <= lowest) lowest = bound[i], promising = i;
  }
  const size_r best = row_smallest(tmpdst + pair_index(promising, promising + 1, m), sumr,
                                   promising, m);

  Join join = join_of(0, 1, tmpdst[0] - sumr[0] - sumr[1], sumr);
  size_r smin = MAXDISTANCE;
  const size_r *row = tmpdst;
  for (std::size_t i = 0; i + 1 < m; row += m - 1 - i, ++i) {
    if (bound[i] > best) continue;
    if (!(row_smallest(row, sumr, i, m) < smin)) continue;
    const size_r sumr_i = sumr[i];
    for (std::size_t j = i + 1;; ++j) {
      const size_r sij = row[j - i - 1] - sumr_i - sumr[j];
      if (sij < smin) {
        smin = sij;
        join = join_of(i, j, sij, sumr);
      }
      if (j + 1 == m) break;
    }
  }
  return join;
}

template <typename T>
void remove_position(T *array, std::size_t sj, std::size_t number_clusters, T last) {
  for (std::size_t k = sj; k + 1 < number_clusters; ++k) array[k] = array[k + 1];
  array[number_clusters - 1] = last;
}

// Row and column sj leave the packed matrix; what follows each removed pair
// moves down in runs, in its packed order over one cluster less.
void remove_row(size_r *tmpdst, std::size_t sj, std::size_t number_clusters) {
  const std::size_t m = number_clusters;
  std::size_t kept = pair_index(0, sj, m);  // the pairs before (0, sj) stay
  std::size_t element = kept;
  for (std::size_t i = 0; i < sj; ++i) {
    ++element;                                // (i, sj)
    std::size_t run = m - 1 - sj;             // (i, sj + 1) ... (i, m - 1)
    if (i + 1 < sj) run += sj - (i + 2);      // (i + 1, i + 2) ... (i + 1, sj - 1)
    std::memmove(tmpdst + kept, tmpdst + element, run * sizeof(size_r));
    kept += run;
    element += run;
  }
  element += m - 1 - sj;                      // the row of sj
  std::memmove(tmpdst + kept, tmpdst + element, (number_of_pairs(m) - element) * sizeof(size_r));
}

}  // namespace
