// NJT: a tree of the OTUs by neighbor joining of a packed distance matrix,
// rooted on the middle of its last edge. The pair joined is the one whose
// distance, less both clusters' mean distances to all others, is smallest.
// A joined cluster's distance to any other is the plain mean of the two old
// ones; the offset kept per cluster is subtracted wherever an edge is
// derived, which gives the textbook tree with this rounding and these ties.
//
// Of equal smallest criteria the first pair in packed order joins. The
// clusters keep the slots of the matrix rows they started in, in a square
// copy of the matrix (both halves, so that a cluster's distances to all
// others form one contiguous row and one column): a joined cluster stays in
// the lower slot and the higher one falls empty, so the order of the slots
// is the order of the cluster positions. The distances of an empty slot are
// not a number, which no sum of a live cluster takes in and no search
// picks. Once an eighth of the slots are empty the live ones move together.
#include <cstddef>
#include <cstring>
#include <limits>

#include "diag.h"
#include "lanes.h"
#include "memory.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "NJT";

constexpr diag::Message neg_dst_detected{diag::Code::negative_distances,
                                         "\r njt: negative distances are detected\n"};
constexpr diag::Message neg_dst_converted{diag::Code::negative_distance_zeroed,
                                          "\r njt: negative distance converted to zero\n"};
constexpr diag::Message too_large_dst{
    diag::Code::distances_too_large,
    "\r njt: some distances are too large and may cause overflow\n"};

constexpr size_r empty = std::numeric_limits<size_r>::quiet_NaN();

// Rows summed between two checkpoints of the mean distances.
constexpr std::size_t group = 8;
constexpr size_r infinity = std::numeric_limits<size_r>::infinity();
constexpr float rough_empty = std::numeric_limits<float>::quiet_NaN();

// The live clusters: their slots in ascending order (the cluster positions)
// in the square matrix of `width` slots per row. The sums of the rows at
// the positions before c * group are kept as checkpoint c (before the
// division; checkpoint 0 holds zeros), those up to `kept` still those of
// the present matrix.
//
// Where every distance is finite and far from overflow, the distances after
// each row's own slot are also kept in single precision (`rough`, null
// otherwise), with the largest distance, for the first look of the search.
struct Square {
  size_r *d;
  std::size_t width;
  Count *live;
  std::size_t count;
  size_r *checkpoints;
  std::size_t kept;
  float *rough;
  size_r largest;

  size_r *row(std::size_t slot) const { return d + slot * width; }
  float *rough_row(std::size_t slot) const { return rough + slot * width; }
  size_r *checkpoint(std::size_t c) const { return checkpoints + c * width; }
  size_r &at(std::size_t a, std::size_t b) const { return d[a * width + b]; }
};

// The row whose criterion is smallest, with that criterion.
struct Least {
  std::size_t position;
  size_r value;
};

// The kernels of one width; the search is given room for two rows of
// single-precision values.
struct Kernels {
  void (*mean_distances)(Square &clusters, size_r *sumr);
  Least (*least_row)(const Square &clusters, const size_r *sumr, float *rough_room);
};

Kernels kernels();

// The pair to join and the distances of its two clusters to the new node.
struct Join {
  std::size_t si;
  std::size_t sj;
  size_r li;
  size_r lj;
};

Join closest_join(const Square &clusters, const size_r *sumr, float *rough_room,
                  const Kernels &kernels);
void keep_rough(Square &clusters, float *rough);
void merge(Square &clusters, const Join &join);
void mend_checkpoints(Square &clusters, std::size_t si);
void move_together(Square &clusters, size_r *nodedst, Count *nodelavel, Count *runs);

}  // namespace

unsigned njt(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst) {
  const long number_branchs = tree::branch_count(number_otus);
  const long number_comparisons = tree::comparison_count(number_otus);
  if (brnlist == nullptr) {
    DIAG_ERROR_HERE();
    return 1;
  }
  DIAG_ASSERT(brnlist->size == number_branchs);
  if (brnlist->ptr_brns == nullptr) {
    DIAG_ERROR_HERE();
    return 2;
  }
  if (number_otus < 3) {
    DIAG_ERROR_HERE();
    return 3;
  }
  if (dst == nullptr) {
    DIAG_ERROR_HERE();
    return 4;
  }
  DIAG_ASSERT(dst->size == number_comparisons);
  DIAG_ASSERT(dst->size_vector == number_otus);
  if (dst->data == nullptr) {
    DIAG_ERROR_HERE();
    return 5;
  }
  tree::warn_negative(MODULE, dst, neg_dst_detected);

  const std::size_t n = number_otus;
  const std::size_t number_nodes = 2 * n - 1;
  const std::size_t width = tree::padded(n);
  // Each block has room to start its rows on a cache line, which the
  // widest vectors then never straddle.
  const std::size_t sums_size = (4 + n / group) * width + tree::line_doubles;
  const std::size_t working = width * width + width * width / 2 + tree::line_doubles;
  // The distances share one block with their single-precision copy, the
  // mean distances one with their checkpoints and the search's room, the
  // slots' node indices one with the live slots and their runs, so that the
  // builder takes five work arrays and no more.
  const std::size_t size_heap = number_nodes * sizeof(Btnode) + working * sizeof(size_r) +
                                sums_size * sizeof(size_r) + n * sizeof(size_r) +
                                4 * n * sizeof(Count);
  if (!mem::trial(size_heap)) {
    DIAG_MEMORY();
    return 11;
  }
  tree::WorkArray<Btnode> node_records;
  tree::WorkArray<size_r> tmpdst;
  tree::WorkArray<size_r> sumr;
  tree::WorkArray<size_r> nodedst;
  tree::WorkArray<Count> nodelavel;
  if (!node_records.allocate(number_nodes)) DIAG_FAIL_HERE();
  if (!tmpdst.allocate(working)) DIAG_FAIL_HERE();
  if (!sumr.allocate(sums_size)) DIAG_FAIL_HERE();
  if (!nodedst.allocate(n)) DIAG_FAIL_HERE();
  if (!nodelavel.allocate(4 * n)) DIAG_FAIL_HERE();

  brnlist->size = static_cast<Count>(number_branchs);
  // The root first; nodes[k] is the leaf of row k (OTU k + 1) for k < n and
  // the node of join l at n + l, the last one at 2n - 3: every node's id is
  // its index + 1.
  Btnode *root = node_records.get();
  Btnode *nodes = root + 1;
  root->nodeid = static_cast<Count>(number_nodes);
  for (std::size_t k = 0; k + 1 < number_nodes; ++k) nodes[k].nodeid = static_cast<Count>(k + 1);
  size_r *const distances = tree::on_line(tmpdst.get());
  size_r *const sums = tree::on_line(sumr.get());
  Square clusters{distances, width, nodelavel.get() + n, n, sums + width, 0, nullptr, 0};
  // Both halves of the matrix; a cluster's distance to itself is +0, which
  // leaves every sum as it is, and the slots beyond the last are empty.
  tree::copy_distances(MODULE, dst, number_otus, neg_dst_converted, too_large_dst,
                       [&](std::size_t i, std::size_t j, size_r value) {
                         clusters.at(i, j) = value;
                         clusters.at(j, i) = value;
                       });
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t slot = n; slot < width; ++slot) clusters.at(k, slot) = empty;
    nodelavel[k] = static_cast<Count>(k);
    clusters.live[k] = static_cast<Count>(k);
  }
  keep_rough(clusters, reinterpret_cast<float *>(distances + width * width));
  float *rough_room = reinterpret_cast<float *>(sumr.get() + sums_size - width);
  const Kernels chosen = kernels();

  for (std::size_t l = 0; l + 3 < n; ++l) {
    chosen.mean_distances(clusters, sums);
    const Join join = closest_join(clusters, sums, rough_room, chosen);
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
    nodedst[si] = (join.li + join.lj) / 2;
    merge(clusters, join);
    if (tree::padded(clusters.count) < clusters.width &&
        8 * (clusters.width - clusters.count) >= clusters.width)
      move_together(clusters, nodedst.get(), nodelavel.get(), nodelavel.get() + 2 * n);
    else
      mend_checkpoints(clusters, si);
  }

  // The last three clusters meet at the last inner node; the root lies in
  // the middle of the edge from it to the third cluster.
  const std::size_t s0 = clusters.live[0], s1 = clusters.live[1], s2 = clusters.live[2];
  const size_r d01 = clusters.at(s0, s1), d02 = clusters.at(s0, s2), d12 = clusters.at(s1, s2);
  Btnode *last = &nodes[2 * n - 3];
  Btnode *first = &nodes[nodelavel[s0]];
  Btnode *second = &nodes[nodelavel[s1]];
  Btnode *third = &nodes[nodelavel[s2]];
  last->ptr_left = first;
  first->ptr_top = last;
  first->length_top = (d02 + d01 - d12) / 2 - nodedst[s0];
  last->ptr_right = second;
  second->ptr_top = last;
  second->length_top = (d12 + d01 - d02) / 2 - nodedst[s1];
  const size_r half_edge = ((d02 + d12 - d01) / 2 - nodedst[s2]) / 2;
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

// Each cluster's distances to all others, summed in ascending order of the
// other cluster and divided by m - 2. Adding up the live rows one after the
// other gives every cluster's sum its terms in that order (the diagonal's
// +0 changes nothing); eight rows go over the sums at a time, each sum still
// taking their terms one by one. The sums of empty slots come out not a
// number.
template <std::size_t N, std::size_t R>
[[gnu::always_inline]] inline void add_rows(const Square &clusters, std::size_t p,
                                            const size_r *from, size_r *to) {
  using V = tree::Doubles<N>;
  const size_r *rows[R];
  for (std::size_t r = 0; r < R; ++r) rows[r] = clusters.row(clusters.live[p + r]);
  for (std::size_t k = 0; k < clusters.width; k += N) {
    V sum;
    tree::load(sum, from + k);
    for (std::size_t r = 0; r < R; ++r) {
      V term;
      tree::load(term, rows[r] + k);
      sum = sum + term;
    }
    tree::store(to + k, sum);
  }
}

// The sums start from the last checkpoint kept (the first holds zeros) and
// go from checkpoint to checkpoint, a group of rows at a time; the rows
// after the last whole group add to a copy.
template <std::size_t N>
[[gnu::always_inline]] inline void mean_distances_body(Square &clusters, size_r *sumr) {
  using V = tree::Doubles<N>;
  const std::size_t width = clusters.width, m = clusters.count;
  std::size_t p = clusters.kept * group;
  for (; p + group <= m; p += group)
    add_rows<N, group>(clusters, p, clusters.checkpoint(p / group),
                       clusters.checkpoint(p / group + 1));
  clusters.kept = m / group;
  std::memcpy(sumr, clusters.checkpoint(clusters.kept), width * sizeof(size_r));
  for (; p < m; ++p) add_rows<N, 1>(clusters, p, sumr, sumr);
  V coef;
  tree::fill(coef, static_cast<size_r>(m - 2));
  for (std::size_t k = 0; k < width; k += N) {
    V sum;
    tree::load(sum, sumr + k);
    sum = sum / coef;
    tree::store(sumr + k, sum);
  }
}

// The criterion d(i, j) - sumr[i] - sumr[j] of row i, slot i, and column j.
inline size_r criterion(const size_r *row, size_r sumr_i, const size_r *sumr, std::size_t j) {
  return row[j] - sumr_i - sumr[j];
}

// The smallest criterion of row i over the columns from `from` up to `end`,
// in the lanes of V, in double or in single precision; its value alone
// counts, so the lanes may meet the columns in any order, and the last
// vectors may overlap those before (of fewer than two vectors' worth, the
// two overlap).
template <typename V, typename T>
[[gnu::always_inline]] inline T row_least(const T *row, T sumr_i, const T *sumr, std::size_t from,
                                          std::size_t end) {
  constexpr std::size_t L = sizeof(V) / sizeof(T);
  T least = std::numeric_limits<T>::infinity();
  if (end - from < L) {
    for (std::size_t j = from; j < end; ++j) {
      const T value = row[j] - sumr_i - sumr[j];
      if (value < least) least = value;
    }
    return least;
  }
  V own, low0, low1;
  tree::fill(own, sumr_i);
  tree::fill(low0, least);
  low1 = low0;
  // Fewer than two vectors: the first and the last, overlapping.
  const std::size_t step = end - from < 2 * L ? end - from - L : L;
  for (std::size_t j = from;; j += 2 * L) {
    if (j + L + step > end) j = end - L - step;
    V d0, d1, s0, s1;
    tree::load(d0, row + j);
    tree::load(d1, row + j + step);
    tree::load(s0, sumr + j);
    tree::load(s1, sumr + j + step);
    const V v0 = d0 - own - s0, v1 = d1 - own - s1;
    low0 = v0 < low0 ? v0 : low0;
    low1 = v1 < low1 ? v1 : low1;
    if (j + L + step == end) break;
  }
  low0 = low1 < low0 ? low1 : low0;
  return tree::least_lane<false>(low0, least);
}

// Of the rows in position order, the first whose smallest criterion is below
// MAXDISTANCE and below that of every row before it; its value is that of
// the first smallest pair of the scan of all pairs in packed order.
//
// With the single-precision copy, every row is first looked at in single
// precision. Each criterion there is within `slack` of its double value
// (three roundings to single precision of the distance, the two mean
// distances and the two differences, each at most 2^-24 of a magnitude
// below the largest distance plus both largest mean distances, and the
// double roundings far below), so a row's smallest criterion is too; a
// row whose single-precision smallest lies more than twice the slack above
// the smallest of all rows cannot hold the smallest criterion, and only the
// others are read in double precision.
template <std::size_t N>
[[gnu::always_inline]] inline Least least_row_body(const Square &clusters, const size_r *sumr,
                                                   float *rough_room) {
  const std::size_t m = clusters.count;
  const std::size_t end = clusters.live[m - 1] + std::size_t{1};
  float *rough_sumr = rough_room, *rough_row_least = rough_room + clusters.width;
  size_r reach = infinity;
  if (clusters.rough != nullptr) {
    size_r largest_sum = 0;
    for (std::size_t k = 0; k < clusters.width; ++k) rough_sumr[k] = static_cast<float>(sumr[k]);
    for (std::size_t p = 0; p < m; ++p) {
      const size_r sum = sumr[clusters.live[p]];
      if (sum > largest_sum) largest_sum = sum;
    }
    float lowest = std::numeric_limits<float>::infinity();
    for (std::size_t p = 0; p + 1 < m; ++p) {
      const std::size_t i = clusters.live[p];
      rough_row_least[p] =
          row_least<tree::Floats<N>>(clusters.rough_row(i), rough_sumr[i], rough_sumr, i + 1, end);
      if (rough_row_least[p] < lowest) lowest = rough_row_least[p];
    }
    const size_r slack = 0x1p-22 * (clusters.largest + 2 * largest_sum) + 0x1p-120;
    reach = static_cast<size_r>(lowest) + 2 * slack;
  }
  Least least{m, MAXDISTANCE};
  for (std::size_t p = 0; p + 1 < m; ++p) {
    if (clusters.rough != nullptr && !(static_cast<size_r>(rough_row_least[p]) <= reach)) continue;
    const std::size_t i = clusters.live[p];
    const size_r value = row_least<tree::Doubles<N>>(clusters.row(i), sumr[i], sumr, i + 1, end);
    if (value < least.value) least = Least{p, value};
  }
  return least;
}

void mean_distances_narrow(Square &clusters, size_r *sumr) {
  mean_distances_body<2>(clusters, sumr);
}
Least least_row_narrow(const Square &clusters, const size_r *sumr, float *rough_room) {
  return least_row_body<2>(clusters, sumr, rough_room);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void mean_distances_wide(Square &clusters, size_r *sumr) {
  mean_distances_body<4>(clusters, sumr);
}
[[gnu::target("avx2")]] Least least_row_wide(const Square &clusters, const size_r *sumr,
                                             float *rough_room) {
  return least_row_body<4>(clusters, sumr, rough_room);
}
[[gnu::target("avx2,avx512f")]] void mean_distances_wider(Square &clusters, size_r *sumr) {
  mean_distances_body<8>(clusters, sumr);
}
[[gnu::target("avx2,avx512f")]] Least least_row_wider(const Square &clusters, const size_r *sumr,
                                                      float *rough_room) {
  return least_row_body<8>(clusters, sumr, rough_room);
}
#endif

Kernels kernels() {
#if defined(__x86_64__)
  if (tree::lanes() == 8) return Kernels{mean_distances_wider, least_row_wider};
  if (tree::lanes() == 4) return Kernels{mean_distances_wide, least_row_wide};
#endif
  return Kernels{mean_distances_narrow, least_row_narrow};
}

Join join_of(std::size_t i, std::size_t j, size_r sij, const size_r *sumr) {
  return Join{i, j, sij / 2 + sumr[i], sij / 2 + sumr[j]};
}

// The smallest d(i, j) - sumr[i] - sumr[j]; of equal ones the first in
// packed order: the first pair of the row found with that value. When none
// is below MAXDISTANCE (not a number throughout) the first two clusters
// join, with the lengths their own values give.
Join closest_join(const Square &clusters, const size_r *sumr, float *rough_room,
                  const Kernels &kernels) {
  const Least least = kernels.least_row(clusters, sumr, rough_room);
  if (least.position == clusters.count) {
    const std::size_t a = clusters.live[0], b = clusters.live[1];
    return join_of(a, b, criterion(clusters.row(a), sumr[a], sumr, b), sumr);
  }
  const std::size_t i = clusters.live[least.position];
  const size_r *row = clusters.row(i);
  std::size_t j = i + 1;
  while (!(criterion(row, sumr[i], sumr, j) == least.value)) ++j;
  return join_of(i, j, criterion(row, sumr[i], sumr, j), sumr);
}

// Every other cluster's distance to the joined one is the mean of its two
// old ones; slot sj falls empty.
void merge(Square &clusters, const Join &join) {
  const std::size_t si = join.si, sj = join.sj;
  for (std::size_t p = 0; p < clusters.count; ++p) {
    const std::size_t k = clusters.live[p];
    if (k == si || k == sj) continue;
    // Both halves hold the same distances: the rows of si and sj are read.
    const size_r mean = (clusters.at(si, k) + clusters.at(sj, k)) / 2;
    clusters.at(k, si) = mean;
    clusters.at(si, k) = mean;
    clusters.at(k, sj) = empty;
    if (clusters.rough == nullptr) continue;
    if (k < si)
      clusters.rough_row(k)[si] = static_cast<float>(mean);
    else
      clusters.rough_row(si)[k] = static_cast<float>(mean);
    if (k < sj) clusters.rough_row(k)[sj] = rough_empty;
  }
  clusters.at(si, sj) = empty;
  if (clusters.rough != nullptr) clusters.rough_row(si)[sj] = rough_empty;
  std::size_t p = 0;
  while (clusters.live[p] != sj) ++p;
  std::memmove(clusters.live + p, clusters.live + p + 1, (clusters.count - p - 1) * sizeof(Count));
  --clusters.count;
}

// The single-precision copy, if every distance is finite and no larger
// than 2^100: their means stay so, and no sum or criterion comes near the
// limits of single precision.
void keep_rough(Square &clusters, float *rough) {
  const std::size_t n = clusters.count, width = clusters.width;
  size_r largest = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const size_r value = clusters.at(i, j);
      if (!(value <= 0x1p100)) return;
      if (value > largest) largest = value;
    }
  for (std::size_t i = 0; i < n; ++i) {
    float *row = rough + i * width;
    for (std::size_t j = 0; j < width; ++j)
      row[j] = j > i && j < n ? static_cast<float>(clusters.at(i, j)) : rough_empty;
  }
  clusters.rough = rough;
  clusters.largest = largest;
}

// A join changes no row before the joined cluster's position but the
// column of the joined cluster, and moves no cluster there: the checkpoints
// up to that position stay, their sums of that column taken again in the
// same order.
void mend_checkpoints(Square &clusters, std::size_t si) {
  std::size_t position = 0;
  while (clusters.live[position] != si) ++position;
  if (clusters.kept > position / group) clusters.kept = position / group;
  const size_r *column = clusters.row(si);
  size_r sum = 0;
  for (std::size_t c = 1; c <= clusters.kept; ++c) {
    for (std::size_t p = (c - 1) * group; p < c * group; ++p) sum += column[clusters.live[p]];
    clusters.checkpoint(c)[si] = sum;
  }
}

// The live slots move to the front in their order, the matrix to rows of
// their number: each element goes to a place no later than its own, so
// one pass in ascending order moves them all, a run of neighbouring live
// slots at a time.
// One row of the live slots, a run of neighbouring slots at a time (the
// runs as pairs of first position and length).
template <typename T>
void move_row(const T *from, T *to, const Count *live, const Count *runs, std::size_t count,
              std::size_t m, std::size_t width, T padding) {
  for (std::size_t r = 0; r < count; ++r) {
    const std::size_t b = runs[2 * r];
    std::memmove(to + b, from + live[b], runs[2 * r + 1] * sizeof(T));
  }
  for (std::size_t b = m; b < width; ++b) to[b] = padding;
}

void move_together(Square &clusters, size_r *nodedst, Count *nodelavel, Count *runs) {
  const std::size_t m = clusters.count, width = tree::padded(m);
  const Count *live = clusters.live;
  std::size_t count = 0;
  for (std::size_t b = 0; b < m;) {
    std::size_t run = 1;
    while (b + run < m && live[b + run] == live[b] + run) ++run;
    runs[2 * count] = static_cast<Count>(b);
    runs[2 * count + 1] = static_cast<Count>(run);
    ++count;
    b += run;
  }
  for (std::size_t a = 0; a < m; ++a) {
    move_row(clusters.row(live[a]), clusters.d + a * width, live, runs, count, m, width, empty);
    if (clusters.rough != nullptr)
      move_row(clusters.rough_row(live[a]), clusters.rough + a * width, live, runs, count, m, width,
               rough_empty);
  }
  for (std::size_t a = 0; a < m; ++a) {
    nodedst[a] = nodedst[live[a]];
    nodelavel[a] = nodelavel[live[a]];
    clusters.live[a] = static_cast<Count>(a);
  }
  clusters.width = width;
  clusters.kept = 0;
}

}  // namespace
