// UPGMA: a rooted tree of the OTUs by average-linkage clustering of a
// packed distance matrix. The two closest clusters merge, the new cluster's
// distance to every other is the mean over all pairs of their OTUs, and each
// node sits at half the distance of the two clusters it joins.
//
// Of equal smallest distances the last pair in packed order merges. The
// clusters keep the slots of the matrix rows they started in: a merged
// cluster stays in the lower slot and the higher one falls empty, so the
// order of the slots is the order of the cluster positions, and the pairs
// of an empty slot hold +infinity, which no search takes. Each row keeps
// its closest partner among the rows after it (last of equals), so a merge
// reads one partner per row instead of every pair, and only the rows whose
// partner changed are searched again.
#include <cstddef>
#include <limits>

#include "diag.h"
#include "memory.h"
#include "tree.h"
#include "work_array.h"

namespace {

constexpr char MODULE[] = "UPGMA";

constexpr const char *neg_dst_detected = "\r upgma: negative distances are detected\n";
constexpr const char *neg_dst_converted = "\r upgma: negative distance converted to zero\n";
constexpr const char *too_large_dst = "\r upgma: some distances are too large and may cause overflow\n";

// A row none of whose pairs can be merged: all infinite or not a number.
constexpr Count no_partner = std::numeric_limits<Count>::max();

constexpr size_r gone = std::numeric_limits<size_r>::infinity();

struct Pair {
  std::size_t si;
  std::size_t sj;
  size_r smin;
};

// The clusters in their slots: the working distances, each node's height,
// each cluster's number of OTUs (0 once the slot is empty), each row's
// closest partner and the node of each cluster.
class Clusters {
 public:
  Clusters(std::size_t n, size_r *tmpdst, size_r *nodedst, Count *numotu, Count *partner,
           Count *nodelavel)
      : n_(n), tmpdst_(tmpdst), nodedst_(nodedst), numotu_(numotu), partner_(partner),
        nodelavel_(nodelavel) {}

  void start();
  Pair closest_pair() const;
  void merge(const Pair &pair, Count node);
  std::size_t first() const { return next(0); }
  std::size_t second() const { return next(first() + 1); }
  Count node(std::size_t slot) const { return nodelavel_[slot]; }
  size_r height(std::size_t slot) const { return nodedst_[slot]; }
  size_r &distance(std::size_t a, std::size_t b) const {
    return a < b ? tmpdst_[pair_index(a, b, n_)] : tmpdst_[pair_index(b, a, n_)];
  }

 private:
  bool occupied(std::size_t slot) const { return numotu_[slot] != 0; }
  std::size_t next(std::size_t slot) const {
    while (!occupied(slot)) ++slot;
    return slot;
  }
  void search_row(std::size_t row);
  void offer(std::size_t row, std::size_t column);

  std::size_t n_;
  size_r *tmpdst_;
  size_r *nodedst_;
  Count *numotu_;
  Count *partner_;
  Count *nodelavel_;
};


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
  tree::warn_negative(dst, neg_dst_detected);

  const std::size_t n = number_otus;
  const std::size_t number_nodes = 2 * n - 1;
  // The cluster sizes and the rows' partners share one block, so that the
  // builder takes five work arrays and no more.
  const std::size_t size_heap = number_nodes * sizeof(Btnode) +
                                std::size_t(number_comparisons) * sizeof(size_r) +
                                n * sizeof(size_r) + 2 * n * sizeof(Count) + n * sizeof(Count);
  if (!mem::trial(size_heap)) { diag::memory_overflow(); return 11; }
  tree::WorkArray<Btnode> node_records;
  tree::WorkArray<size_r> tmpdst;
  tree::WorkArray<size_r> nodedst;
  tree::WorkArray<Count> numotu;
  tree::WorkArray<Count> nodelavel;
  if (!node_records.allocate(number_nodes)) DIAG_FAIL_HERE();
  if (!tmpdst.allocate(std::size_t(number_comparisons))) DIAG_FAIL_HERE();
  if (!nodedst.allocate(n)) DIAG_FAIL_HERE();
  if (!numotu.allocate(2 * n)) DIAG_FAIL_HERE();
  if (!nodelavel.allocate(n)) DIAG_FAIL_HERE();

  brnlist->size = static_cast<Count>(number_branchs);
  // The root first; nodes[k] is the leaf of row k (OTU k + 1) for k < n and
  // the node of merge l at n + l, so every node's id is its index + 1.
  Btnode *root = node_records.get();
  Btnode *nodes = root + 1;
  root->nodeid = static_cast<Count>(number_nodes);
  for (std::size_t k = 0; k + 1 < number_nodes; ++k) nodes[k].nodeid = static_cast<Count>(k + 1);
  tree::copy_distances(tmpdst.get(), dst, neg_dst_converted, too_large_dst);
  Clusters clusters(n, tmpdst.get(), nodedst.get(), numotu.get(), numotu.get() + n,
                    nodelavel.get());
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

  // The last two clusters hang from the root at half their distance.
  const std::size_t first = clusters.first(), second = clusters.second();
  const size_r last_distance = clusters.distance(first, second);
  Btnode *left = &nodes[clusters.node(first)];
  Btnode *right = &nodes[clusters.node(second)];
  root->ptr_left = left;
  root->ptr_right = right;
  left->ptr_top = root;
  left->length_top = last_distance / 2 - clusters.height(first);
  right->ptr_top = root;
  right->length_top = last_distance / 2 - clusters.height(second);

  const Count size_partition = static_cast<Count>(1 + (n - 1) / CHARBIT);
  return node2brn(brnlist, root, number_otus, size_partition) != 0 ? 12 : 0;
}

namespace {

void Clusters::start() {
  for (std::size_t slot = 0; slot < n_; ++slot) {
    numotu_[slot] = 1;
    nodelavel_[slot] = static_cast<Count>(slot);
  }
  for (std::size_t row = 0; row < n_; ++row) search_row(row);
}

// The partner of a row is the last of its smallest distances that are at
// most MAXDISTANCE, exactly as a scan of that row alone would leave it.
void Clusters::search_row(std::size_t row) {
  size_r smin = MAXDISTANCE;
  Count partner = no_partner;
  const size_r *pairs = tmpdst_ + pair_index(row, row + 1, n_);
  for (std::size_t column = row + 1; column < n_; ++column, ++pairs)
    if (*pairs <= smin) {
      smin = *pairs;
      partner = static_cast<Count>(column);
    }
  partner_[row] = partner;
}

// A row whose distance to `column` became smaller, or just as small and
// later in the row, takes it as partner.
void Clusters::offer(std::size_t row, std::size_t column) {
  const size_r value = distance(row, column);
  if (!(value <= MAXDISTANCE)) return;
  const Count partner = partner_[row];
  if (partner == no_partner) {
    partner_[row] = static_cast<Count>(column);
    return;
  }
  const size_r best = distance(row, partner);
  if (value < best || (value == best && column > partner)) partner_[row] = static_cast<Count>(column);
}

// The smallest distance, the last of equal ones in packed order: of the rows'
// partners the smallest, the last row of equal ones, is the pair the scan of
// all pairs would leave. When no distance is at most MAXDISTANCE (all
// infinite or not a number) the first two clusters merge, at their own
// distance.
Pair Clusters::closest_pair() const {
  size_r smin = MAXDISTANCE;
  bool found = false;
  Pair pair{};
  for (std::size_t row = 0; row < n_; ++row) {
    if (!occupied(row) || partner_[row] == no_partner) continue;
    const size_r value = distance(row, partner_[row]);
    if (value <= smin) {
      smin = value;
      pair = Pair{row, partner_[row], value};
      found = true;
    }
  }
  if (found) return pair;
  const std::size_t a = first(), b = second();
  return Pair{a, b, distance(a, b)};
}

// The merged cluster stays in slot si and slot sj falls empty.
void Clusters::merge(const Pair &pair, Count node) {
  const std::size_t si = pair.si, sj = pair.sj;
  nodelavel_[si] = node;
  nodedst_[si] = pair.smin / 2;
  // The mean distance over all pairs of OTUs: each old cluster weighs as
  // many OTUs as it holds.
  const size_r num_otu1 = numotu_[si];
  const size_r num_otu2 = numotu_[sj];
  for (std::size_t k = 0; k < n_; ++k) {
    if (k == si || k == sj || !occupied(k)) continue;
    size_r &to_first = distance(k, si);
    size_r &to_second = distance(k, sj);
    const size_r before = to_first;
    to_first = (to_first * num_otu1 + to_second * num_otu2) / (num_otu1 + num_otu2);
    to_second = gone;
    if (k < si) {
      const Count partner = partner_[k];
      // A partner that moved away or grew further off needs the row read
      // again; any other partner only competes with the new distance.
      if (partner == sj || (partner == si && !(to_first <= before)))
        search_row(k);
      else if (partner != si)
        offer(k, si);
    } else if (k < sj && partner_[k] == sj) {
      search_row(k);
    }
  }
  distance(si, sj) = gone;
  numotu_[si] = static_cast<Count>(num_otu1 + num_otu2);
  numotu_[sj] = 0;
  partner_[sj] = no_partner;
  search_row(si);
}

}  // namespace
