// UPGMA: a rooted tree of the OTUs by average-linkage clustering of a
// packed distance matrix. The two closest clusters merge, the new cluster's
// distance to every other is the mean over all pairs of their OTUs, and each
// node sits at half the distance of the two clusters it joins.
//
// Of equal smallest distances the last pair in packed order merges. The
// clusters keep the slots of the matrix rows they started in: a merged
// cluster stays in the lower slot and the higher one falls empty, so the
// order of the slots is the order of the cluster positions, and the pairs
// of an empty slot hold +infinity, which no search takes. Once an eighth of
// the slots are empty the live ones move together. Each row keeps its
// closest partner among the rows after it (last of equals) and their
// distance, so a merge reads one partner per row instead of every pair, and
// only the rows whose partner changed are searched again, several pairs at
// a time.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "diag.h"
#include "lanes.h"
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

// The last of the smallest values at most MAXDISTANCE among `count` pairs
// of a row, or no_partner.
using PartnerSearch = Count (*)(const size_r *pairs, std::size_t count);

PartnerSearch partner_search();

// The clusters in their slots: the working distances, each node's height,
// each cluster's number of OTUs (0 once the slot is empty), each row's
// closest partner and its distance, and the node of each cluster.
class Clusters {
 public:
  Clusters(std::size_t n, size_r *tmpdst, size_r *nodedst, Count *numotu, Count *nodelavel)
      : slots_(n), live_(n), tmpdst_(tmpdst), nodedst_(nodedst), closest_(nodedst + n),
        numotu_(numotu), partner_(numotu + n), moved_(numotu + 2 * n), nodelavel_(nodelavel),
        search_(partner_search()) {}

  void start();
  Pair closest_pair() const;
  void merge(const Pair &pair, Count node);
  std::size_t first() const { return next(0); }
  std::size_t second() const { return next(first() + 1); }
  Count node(std::size_t slot) const { return nodelavel_[slot]; }
  size_r height(std::size_t slot) const { return nodedst_[slot]; }
  size_r &distance(std::size_t a, std::size_t b) const {
    return a < b ? tmpdst_[pair_index(a, b, slots_)] : tmpdst_[pair_index(b, a, slots_)];
  }

 private:
  bool occupied(std::size_t slot) const { return numotu_[slot] != 0; }
  std::size_t next(std::size_t slot) const {
    while (!occupied(slot)) ++slot;
    return slot;
  }
  void search_row(std::size_t row);
  void offer(std::size_t row, std::size_t column);
  void move_together();

  std::size_t slots_;
  std::size_t live_;
  size_r *tmpdst_;
  size_r *nodedst_;
  size_r *closest_;
  Count *numotu_;
  Count *partner_;
  Count *moved_;
  Count *nodelavel_;
  PartnerSearch search_;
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
  // The heights share one block with the partners' distances, the cluster
  // sizes one with the rows' partners and the slots they move to, so that
  // the builder takes five work arrays and no more.
  const std::size_t size_heap = number_nodes * sizeof(Btnode) +
                                std::size_t(number_comparisons) * sizeof(size_r) +
                                2 * n * sizeof(size_r) + 3 * n * sizeof(Count) + n * sizeof(Count);
  if (!mem::trial(size_heap)) { diag::memory_overflow(); return 11; }
  tree::WorkArray<Btnode> node_records;
  tree::WorkArray<size_r> tmpdst;
  tree::WorkArray<size_r> nodedst;
  tree::WorkArray<Count> numotu;
  tree::WorkArray<Count> nodelavel;
  if (!node_records.allocate(number_nodes)) DIAG_FAIL_HERE();
  if (!tmpdst.allocate(std::size_t(number_comparisons))) DIAG_FAIL_HERE();
  if (!nodedst.allocate(2 * n)) DIAG_FAIL_HERE();
  if (!numotu.allocate(3 * n)) DIAG_FAIL_HERE();
  if (!nodelavel.allocate(n)) DIAG_FAIL_HERE();

  brnlist->size = static_cast<Count>(number_branchs);
  // The root first; nodes[k] is the leaf of row k (OTU k + 1) for k < n and
  // the node of merge l at n + l, so every node's id is its index + 1.
  Btnode *root = node_records.get();
  Btnode *nodes = root + 1;
  root->nodeid = static_cast<Count>(number_nodes);
  for (std::size_t k = 0; k + 1 < number_nodes; ++k) nodes[k].nodeid = static_cast<Count>(k + 1);
  tree::copy_distances(dst, number_otus, neg_dst_converted, too_large_dst,
                       [&](std::size_t i, std::size_t j, size_r value) {
                         tmpdst[pair_index(i, j, n)] = value;
                       });
  Clusters clusters(n, tmpdst.get(), nodedst.get(), numotu.get(), nodelavel.get());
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

// Lanes of two vectors take the pairs by turns, each keeping its smallest
// value and the last of its pairs with that value; the last vectors may
// overlap those before, which only shows some pairs twice. Of the lanes the
// smallest value wins, and of equal ones the last pair.
template <std::size_t N>
[[gnu::always_inline]] inline Count last_smallest(const size_r *pairs, std::size_t count) {
  using V = typename tree::Lanes<N>::type;
  size_r smin = MAXDISTANCE;
  size_r found = -1;
  if (count < 2 * N) {
    for (std::size_t j = 0; j < count; ++j)
      if (pairs[j] <= smin) {
        smin = pairs[j];
        found = static_cast<size_r>(j);
      }
    return found < 0 ? no_partner : static_cast<Count>(found);
  }
  V low0, low1, at0, at1, lane0, lane1;
  tree::fill(low0, MAXDISTANCE);
  low1 = low0;
  tree::fill(at0, -1);
  at1 = at0;
  for (std::size_t lane = 0; lane < N; ++lane) {
    lane0[lane] = static_cast<size_r>(lane);
    lane1[lane] = static_cast<size_r>(N + lane);
  }
  for (std::size_t j = 0;; j += 2 * N) {
    if (j + 2 * N > count) j = count - 2 * N;
    V d0, d1, base;
    tree::load(d0, pairs + j);
    tree::load(d1, pairs + j + N);
    tree::fill(base, static_cast<size_r>(static_cast<long long>(j)));
    const auto take0 = d0 <= low0;
    const auto take1 = d1 <= low1;
    low0 = take0 ? d0 : low0;
    at0 = take0 ? base + lane0 : at0;
    low1 = take1 ? d1 : low1;
    at1 = take1 ? base + lane1 : at1;
    if (j + 2 * N == count) break;
  }
  for (std::size_t lane = 0; lane < N; ++lane) {
    if (low0[lane] < smin || (low0[lane] == smin && at0[lane] > found))
      smin = low0[lane], found = at0[lane];
    if (low1[lane] < smin || (low1[lane] == smin && at1[lane] > found))
      smin = low1[lane], found = at1[lane];
  }
  return found < 0 ? no_partner : static_cast<Count>(found);
}

Count last_smallest_narrow(const size_r *pairs, std::size_t count) {
  return last_smallest<2>(pairs, count);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] Count last_smallest_wide(const size_r *pairs, std::size_t count) {
  return last_smallest<4>(pairs, count);
}
#endif

PartnerSearch partner_search() {
#if defined(__x86_64__)
  if (tree::four_lanes()) return last_smallest_wide;
#endif
  return last_smallest_narrow;
}

void Clusters::start() {
  for (std::size_t slot = 0; slot < slots_; ++slot) {
    numotu_[slot] = 1;
    nodelavel_[slot] = static_cast<Count>(slot);
  }
  for (std::size_t row = 0; row < slots_; ++row) search_row(row);
}

// The partner of a row is the last of its smallest distances that are at
// most MAXDISTANCE, exactly as a scan of that row alone would leave it.
void Clusters::search_row(std::size_t row) {
  const std::size_t count = slots_ - row - 1;
  const size_r *pairs = tmpdst_ + pair_index(row, row + 1, slots_);
  const Count found = count == 0 ? no_partner : search_(pairs, count);
  if (found == no_partner) {
    partner_[row] = no_partner;
    return;
  }
  partner_[row] = static_cast<Count>(row + 1 + found);
  closest_[row] = pairs[found];
}

// A row whose distance to `column` became smaller, or just as small and
// later in the row, takes it as partner.
void Clusters::offer(std::size_t row, std::size_t column) {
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
Pair Clusters::closest_pair() const {
  size_r smin = MAXDISTANCE;
  bool found = false;
  Pair pair{};
  for (std::size_t row = 0; row < slots_; ++row) {
    if (!occupied(row) || partner_[row] == no_partner) continue;
    const size_r value = closest_[row];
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
  for (std::size_t k = 0; k < slots_; ++k) {
    if (k == si || k == sj || !occupied(k)) continue;
    size_r &to_first = distance(k, si);
    size_r &to_second = distance(k, sj);
    const size_r before = to_first;
    to_first = (to_first * num_otu1 + to_second * num_otu2) / (num_otu1 + num_otu2);
    to_second = gone;
    if (k < si) {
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
    } else if (k < sj && partner_[k] == sj) {
      search_row(k);
    }
  }
  distance(si, sj) = gone;
  numotu_[si] = static_cast<Count>(num_otu1 + num_otu2);
  numotu_[sj] = 0;
  partner_[sj] = no_partner;
  search_row(si);
  --live_;
  if (slots_ - live_ >= 4 && 8 * (slots_ - live_) >= slots_) move_together();
}

// The live slots move to the front in their order, and the matrix to the
// packed order over their number: each pair goes to a place no later than
// its own, so one pass in packed order moves them all.
void Clusters::move_together() {
  Count *live = moved_;
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < slots_; ++slot)
    if (occupied(slot)) live[count++] = static_cast<Count>(slot);
  size_r *to = tmpdst_;
  for (std::size_t a = 0; a < count; ++a) {
    const std::size_t row = live[a];
    const size_r *from = tmpdst_ + pair_index(row, row + 1, slots_) - (row + 1);
    for (std::size_t b = a + 1; b < count; ++b) *to++ = from[live[b]];
  }
  for (std::size_t a = 0; a < count; ++a) {
    const std::size_t slot = live[a];
    const Count partner = partner_[slot];
    nodedst_[a] = nodedst_[slot];
    closest_[a] = closest_[slot];
    nodelavel_[a] = nodelavel_[slot];
    numotu_[a] = numotu_[slot];
    const Count *moved = std::lower_bound(live + a, live + count, partner);
    partner_[a] = partner == no_partner ? no_partner : static_cast<Count>(moved - live);
  }
  slots_ = count;
}

}  // namespace
