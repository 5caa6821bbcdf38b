// UPGMA: a rooted tree of the OTUs by average-linkage clustering of a
// packed distance matrix. The two closest clusters merge, the new cluster's
// distance to every other is the mean over all pairs of their OTUs, and each
// node sits at half the distance of the two clusters it joins.
//
// Of equal smallest distances the last pair in packed order merges. The
// clusters keep the slots of the matrix rows they started in: a merged
// cluster stays in the lower slot and the higher one falls empty, so the
// order of the slots is the order of the cluster positions, and the pairs
// of an empty slot hold +infinity, which no search takes. Each row keeps its
// closest partner among the rows after it (last of equals) and their
// distance, so a merge reads one partner per row instead of every pair, and
// only the rows whose partner changed are searched again. For that search
// each row also keeps the smallest distance of every block of sixteen
// columns: the last block of the smallest value, then the last pair of that
// value in it, is the partner a scan of the whole row would find.
#include <cstddef>
#include <cstring>
#include <limits>

#include "diag.h"
#include "lanes.h"
#include "memory.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "UPGMA";

constexpr diag::Message neg_dst_detected{diag::Code::negative_distances,
                                         "\r upgma: negative distances are detected\n"};
constexpr diag::Message neg_dst_converted{diag::Code::negative_distance_zeroed,
                                          "\r upgma: negative distance converted to zero\n"};
constexpr diag::Message too_large_dst{
    diag::Code::distances_too_large,
    "\r upgma: some distances are too large and may cause overflow\n"};

// A row none of whose pairs can be merged: all infinite or not a number.
constexpr Count no_partner = std::numeric_limits<Count>::max();

constexpr size_r gone = std::numeric_limits<size_r>::infinity();

// Columns per block of a row's smallest distances.
constexpr std::size_t block = 16;

constexpr std::size_t block_count(std::size_t n) { return (n + block - 1) / block; }

// The work arrays of a call, as the clustering uses them.
struct Work {
  std::size_t n;
  Btnode *root;
  Btnode *nodes;
  size_r *tmpdst;
  size_r *nodedst;
  Count *numotu;
  Count *nodelavel;
};

void cluster(const Work &work);

}  // namespace

unsigned upgma(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst) {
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
  // The distances share one block with the rows' smallest distances per
  // block, the heights one with the partners' distances and the new
  // distances of a merge, the cluster sizes one with the rows' partners and
  // the live slots, so that the builder takes five work arrays and no more.
  const std::size_t working = std::size_t(number_comparisons) + n * block_count(n);
  const std::size_t size_heap = number_nodes * sizeof(Btnode) + working * sizeof(size_r) +
                                3 * n * sizeof(size_r) + 3 * n * sizeof(Count) + n * sizeof(Count);
  if (!mem::trial(size_heap)) {
    DIAG_MEMORY();
    return 11;
  }
  tree::WorkArray<Btnode> node_records;
  tree::WorkArray<size_r> tmpdst;
  tree::WorkArray<size_r> nodedst;
  tree::WorkArray<Count> numotu;
  tree::WorkArray<Count> nodelavel;
  if (!node_records.allocate(number_nodes)) DIAG_FAIL_HERE();
  if (!tmpdst.allocate(working)) DIAG_FAIL_HERE();
  if (!nodedst.allocate(3 * n)) DIAG_FAIL_HERE();
  if (!numotu.allocate(3 * n)) DIAG_FAIL_HERE();
  if (!nodelavel.allocate(n)) DIAG_FAIL_HERE();

  brnlist->size = static_cast<Count>(number_branchs);
  // The root first; nodes[k] is the leaf of row k (OTU k + 1) for k < n and
  // the node of merge l at n + l, so every node's id is its index + 1.
  Btnode *root = node_records.get();
  Btnode *nodes = root + 1;
  root->nodeid = static_cast<Count>(number_nodes);
  for (std::size_t k = 0; k + 1 < number_nodes; ++k) nodes[k].nodeid = static_cast<Count>(k + 1);
  tree::copy_distances(MODULE, dst, number_otus, neg_dst_converted, too_large_dst,
                       [&](std::size_t i, std::size_t j, size_r value) {
                         tmpdst[pair_index(i, j, n)] = value;
                       });
  cluster(Work{n, root, nodes, tmpdst.get(), nodedst.get(), numotu.get(), nodelavel.get()});

  const Count size_partition = static_cast<Count>(1 + (n - 1) / CHARBIT);
  return node2brn(brnlist, root, number_otus, size_partition) != 0 ? 12 : 0;
}

namespace {

// The smallest value at most MAXDISTANCE, in lanes of two vectors that take
// the values by turns (the last vectors may overlap those before, and of
// fewer than two vectors' worth the two overlap); not a number is never
// taken, and +infinity stands for no value.
template <std::size_t N>
[[gnu::always_inline]] inline size_r smallest(const size_r *values, std::size_t count) {
  using V = tree::Doubles<N>;
  size_r low = gone;
  if (count < N) {
    for (std::size_t j = 0; j < count; ++j) low = values[j] <= low ? values[j] : low;
    return low;
  }
  V low0, low1;
  tree::fill(low0, gone);
  low1 = low0;
  // Fewer than two vectors: the first and the last, overlapping.
  const std::size_t step = count < 2 * N ? count - N : N;
  for (std::size_t j = 0;; j += 2 * N) {
    if (j + N + step > count) j = count - N - step;
    V d0, d1;
    tree::load(d0, values + j);
    tree::load(d1, values + j + step);
    low0 = d0 <= low0 ? d0 : low0;
    low1 = d1 <= low1 ? d1 : low1;
    if (j + N + step == count) break;
  }
  low0 = low1 <= low0 ? low1 : low0;
  return tree::least_lane<true>(low0, low);
}

// The last of `count` values equal to `value`, which is one of them.
[[gnu::always_inline]] inline std::size_t last_equal(const size_r *values, std::size_t count,
                                                     size_r value) {
  std::size_t at = count - 1;
  while (!(values[at] == value)) --at;
  return at;
}

struct Pair {
  std::size_t si;
  std::size_t sj;
  size_r smin;
};

// The clusters in their slots, searched N lanes at a time: the working
// distances, each row's smallest distance per block, each node's height,
// each cluster's number of OTUs (0 once the slot is empty), each row's
// closest partner and its distance (+infinity for a row without partner or
// an empty slot), the distances to a merged cluster before they are stored,
// the live slots in order and the node of each cluster.
template <std::size_t N>
class Clusters {
 public:
  explicit Clusters(const Work &work)
      : n_(work.n),
        blocks_(block_count(work.n)),
        live_count_(work.n),
        tmpdst_(work.tmpdst),
        least_(work.tmpdst + number_of_pairs(work.n)),
        nodedst_(work.nodedst),
        closest_(work.nodedst + work.n),
        fresh_(work.nodedst + 2 * work.n),
        numotu_(work.numotu),
        partner_(work.numotu + work.n),
        live_(work.numotu + 2 * work.n),
        nodelavel_(work.nodelavel) {}

  void start();
  Pair closest_pair() const;
  void merge(const Pair &pair, Count node);
  std::size_t first() const { return live_[0]; }
  std::size_t second() const { return live_[1]; }
  Count node(std::size_t slot) const { return nodelavel_[slot]; }
  size_r height(std::size_t slot) const { return nodedst_[slot]; }
  size_r &distance(std::size_t a, std::size_t b) const {
    return a < b ? row_pairs(a)[b] : row_pairs(b)[a];
  }

 private:
  // The pair (row, column) is at row_pairs(row)[column].
  size_r *row_pairs(std::size_t row) const {
    return tmpdst_ + pair_index(row, row + 1, n_) - (row + 1);
  }
  size_r &least(std::size_t row, std::size_t b) const { return least_[row * blocks_ + b]; }
  std::size_t block_start(std::size_t row, std::size_t b) const {
    return b * block > row + 1 ? b * block : row + 1;
  }
  std::size_t block_end(std::size_t b) const { return (b + 1) * block < n_ ? (b + 1) * block : n_; }
  void find_least(std::size_t row, std::size_t b);
  void find_row(std::size_t row);
  void changed(std::size_t row, std::size_t column, size_r before);
  void search_row(std::size_t row);
  void offer(std::size_t row, std::size_t column);
  void mean_distances(std::size_t si, std::size_t sj);

  std::size_t n_;
  std::size_t blocks_;
  std::size_t live_count_;
  size_r *tmpdst_;
  size_r *least_;
  size_r *nodedst_;
  size_r *closest_;
  size_r *fresh_;
  Count *numotu_;
  Count *partner_;
  Count *live_;
  Count *nodelavel_;
};

template <std::size_t N>
void Clusters<N>::start() {
  for (std::size_t slot = 0; slot < n_; ++slot) {
    numotu_[slot] = 1;
    nodelavel_[slot] = static_cast<Count>(slot);
    live_[slot] = static_cast<Count>(slot);
  }
  for (std::size_t row = 0; row < n_; ++row) {
    find_row(row);
    search_row(row);
  }
}

// The smallest distance of a row in one block of columns, of those after
// the row.
template <std::size_t N>
void Clusters<N>::find_least(std::size_t row, std::size_t b) {
  const std::size_t from = block_start(row, b);
  least(row, b) = smallest<N>(row_pairs(row) + from, block_end(b) - from);
}

template <std::size_t N>
void Clusters<N>::find_row(std::size_t row) {
  for (std::size_t b = (row + 1) / block; b < blocks_; ++b) find_least(row, b);
}

// The pair (row, column) of a row before the column changed from `before`:
// a smaller value is the block's new smallest, and the block is read again
// only when its smallest may have grown.
template <std::size_t N>
void Clusters<N>::changed(std::size_t row, std::size_t column, size_r before) {
  const std::size_t b = column / block;
  const size_r value = row_pairs(row)[column];
  if (value <= least(row, b))
    least(row, b) = value;
  else if (before == least(row, b))
    find_least(row, b);
}

// The partner of a row is the last of its smallest distances that are at
// most MAXDISTANCE, exactly as a scan of that row alone would leave it: in
// the last block of the smallest value, its last pair of that value.
template <std::size_t N>
void Clusters<N>::search_row(std::size_t row) {
  partner_[row] = no_partner;
  closest_[row] = gone;
  if (row + 1 >= n_) return;
  const std::size_t first_block = (row + 1) / block;
  const size_r *blocks = &least(row, first_block);
  const size_r smin = smallest<N>(blocks, blocks_ - first_block);
  if (!(smin <= MAXDISTANCE)) return;
  const std::size_t b = first_block + last_equal(blocks, blocks_ - first_block, smin);
  const std::size_t from = block_start(row, b);
  const size_r *pairs = row_pairs(row);
  const std::size_t column = from + last_equal(pairs + from, block_end(b) - from, smin);
  partner_[row] = static_cast<Count>(column);
  closest_[row] = pairs[column];
}

// A row whose distance to `column` became smaller, or just as small and
// later in the row, takes it as partner.
template <std::size_t N>
void Clusters<N>::offer(std::size_t row, std::size_t column) {
  const size_r value = distance(row, column);
  if (!(value <= MAXDISTANCE)) return;
  const Count partner = partner_[row];
  const size_r best = closest_[row];
  if (partner == no_partner || value < best || (value == best && column > partner)) {
    partner_[row] = static_cast<Count>(column);
    closest_[row] = value;
  }
}

// The smallest distance, the last of equal ones in packed order: of the rows'
// partners the smallest, the last row of equal ones, is the pair the scan of
// all pairs would leave. When no distance is at most MAXDISTANCE (all
// infinite or not a number) the first two clusters merge, at their own
// distance.
template <std::size_t N>
Pair Clusters<N>::closest_pair() const {
  const size_r smin = smallest<N>(closest_, n_);
  if (smin <= MAXDISTANCE) {
    const std::size_t row = last_equal(closest_, n_, smin);
    return Pair{row, partner_[row], closest_[row]};
  }
  const std::size_t a = first(), b = second();
  return Pair{a, b, distance(a, b)};
}

// The mean distance over all pairs of OTUs of every other slot to the merged
// cluster: each old cluster weighs as many OTUs as it holds. Empty slots
// come out +infinity, as their distances were.
template <std::size_t N>
void Clusters<N>::mean_distances(std::size_t si, std::size_t sj) {
  const size_r num_otu1 = numotu_[si];
  const size_r num_otu2 = numotu_[sj];
  const size_r *first = row_pairs(si), *second = row_pairs(sj);
  for (std::size_t k = 0; k < si; ++k)
    fresh_[k] = (row_pairs(k)[si] * num_otu1 + row_pairs(k)[sj] * num_otu2) / (num_otu1 + num_otu2);
  for (std::size_t k = si + 1; k < sj; ++k)
    fresh_[k] = (first[k] * num_otu1 + row_pairs(k)[sj] * num_otu2) / (num_otu1 + num_otu2);
  for (std::size_t k = sj + 1; k < n_; ++k)
    fresh_[k] = (first[k] * num_otu1 + second[k] * num_otu2) / (num_otu1 + num_otu2);
}

// The merged cluster stays in slot si and slot sj falls empty.
template <std::size_t N>
void Clusters<N>::merge(const Pair &pair, Count node) {
  const std::size_t si = pair.si, sj = pair.sj;
  nodelavel_[si] = node;
  nodedst_[si] = pair.smin / 2;
  mean_distances(si, sj);
  std::size_t removed = 0;
  for (std::size_t p = 0; p < live_count_; ++p) {
    const std::size_t k = live_[p];
    if (k == sj) removed = p;
    if (k == si || k == sj) continue;
    size_r &to_first = distance(k, si);
    size_r &to_second = distance(k, sj);
    const size_r before = to_first, before_second = to_second;
    to_first = fresh_[k];
    to_second = gone;
    if (k < si) {
      changed(k, si, before);
      changed(k, sj, before_second);
      const Count partner = partner_[k];
      // A partner that moved away or grew further off needs the row read
      // again; a partner that came closer stays; any other partner only
      // competes with the new distance.
      if (partner == sj || (partner == si && !(to_first <= before)))
        search_row(k);
      else if (partner == si)
        closest_[k] = to_first;
      else
        offer(k, si);
    } else if (k < sj) {
      changed(k, sj, before_second);
      if (partner_[k] == sj) search_row(k);
    }
  }
  distance(si, sj) = gone;
  numotu_[si] = static_cast<Count>(numotu_[si] + numotu_[sj]);
  numotu_[sj] = 0;
  partner_[sj] = no_partner;
  closest_[sj] = gone;
  std::memmove(live_ + removed, live_ + removed + 1, (live_count_ - removed - 1) * sizeof(Count));
  --live_count_;
  find_row(si);
  search_row(si);
}

// The merges, then the last two clusters hang from the root at half their
// distance.
template <std::size_t N>
[[gnu::always_inline]] inline void cluster_in_lanes(const Work &work) {
  const std::size_t n = work.n;
  Btnode *nodes = work.nodes;
  Clusters<N> clusters(work);
  clusters.start();
  for (std::size_t l = 0; l + 2 < n; ++l) {
    const Pair pair = clusters.closest_pair();
    Btnode *ptr_node = &nodes[n + l];
    Btnode *left = &nodes[clusters.node(pair.si)];
    Btnode *right = &nodes[clusters.node(pair.sj)];
    ptr_node->ptr_left = left;
    ptr_node->ptr_right = right;
    // Both children end at the new node's height, smin / 2.
    left->ptr_top = ptr_node;
    left->length_top = pair.smin / 2 - clusters.height(pair.si);
    right->ptr_top = ptr_node;
    right->length_top = pair.smin / 2 - clusters.height(pair.sj);
    clusters.merge(pair, static_cast<Count>(n + l));
  }

  const std::size_t first = clusters.first(), second = clusters.second();
  const size_r last_distance = clusters.distance(first, second);
  Btnode *root = work.root;
  Btnode *left = &nodes[clusters.node(first)];
  Btnode *right = &nodes[clusters.node(second)];
  root->ptr_left = left;
  root->ptr_right = right;
  left->ptr_top = root;
  left->length_top = last_distance / 2 - clusters.height(first);
  right->ptr_top = root;
  right->length_top = last_distance / 2 - clusters.height(second);
}

// Everything the clustering calls is compiled into it, at its width.
[[gnu::flatten]] void cluster_narrow(const Work &work) { cluster_in_lanes<2>(work); }

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] void cluster_wide(const Work &work) {
  cluster_in_lanes<4>(work);
}
[[gnu::target("avx2,avx512f"), gnu::flatten]] void cluster_wider(const Work &work) {
  cluster_in_lanes<8>(work);
}
#endif

void cluster(const Work &work) {
#if defined(__x86_64__)
  if (tree::lanes() == 8) return cluster_wider(work);
  if (tree::lanes() == 4) return cluster_wide(work);
#endif
  cluster_narrow(work);
}

}  // namespace
