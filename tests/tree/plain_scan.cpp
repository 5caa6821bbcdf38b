// The two tree builders as their closed forms read, step by step: every
// merge or join scans all pairs of the packed matrix, updates it and
// squeezes the removed cluster out. The builders of the program must pick
// the same pairs and get the same bits; these are the yardstick.
#include "plain_scan.h"

#include <vector>

#include "tree.h"

namespace plain {

namespace {

// Working state of one build. records[0] is the root and records[k + 1] the node of index k:
// leaves first, then joined nodes in the order they arise. The arrays after it go by the clusters'
// current positions, which nodelavel maps to node indices. For 4 OTUs the leaves have ids 1 to 4,
// joined nodes 5 and 6, the root 7.
struct Clusters {
  std::size_t n;
  std::vector<Btnode> records;
  std::vector<size_r> tmpdst;
  std::vector<size_r> nodedst;
  std::vector<size_r> sumr;
  std::vector<Count> numotu;
  std::vector<Count> nodelavel;

  Clusters(Count number_otus, const Utmtx *dst)
      : n(number_otus), records(2 * n - 1), nodedst(n, 0), sumr(n, 0), numotu(n, 1), nodelavel(n) {
    records[0].nodeid = static_cast<Count>(2 * n - 1);
    for (std::size_t k = 1; k < records.size(); ++k) records[k].nodeid = static_cast<Count>(k);
    for (std::size_t k = 0; k < n; ++k) nodelavel[k] = static_cast<Count>(k);
    // Negative distances enter as 0; not-a-number fails the comparison and is kept.
    for (std::size_t e = 0; e < dst->size; ++e)
      tmpdst.push_back(dst->data[e] < 0 ? 0 : dst->data[e]);
  }
  Btnode *root() { return &records[0]; }
  Btnode *node(std::size_t index) { return &records[1 + index]; }
  Btnode *at(std::size_t position) { return node(nodelavel[position]); }
  size_r &d(std::size_t a, std::size_t b, std::size_t m) {
    return a < b ? tmpdst[pair_index(a, b, m)] : tmpdst[pair_index(b, a, m)];
  }
  void hang(Btnode *parent, Btnode *left, size_r left_length, Btnode *right, size_r right_length) {
    parent->ptr_left = left;
    parent->ptr_right = right;
    left->ptr_top = parent;
    left->length_top = left_length;
    right->ptr_top = parent;
    right->length_top = right_length;
  }
  template <typename T>
  static void remove(std::vector<T> &array, std::size_t sj, std::size_t m, T last) {
    for (std::size_t k = sj; k + 1 < m; ++k) array[k] = array[k + 1];
    array[m - 1] = last;
  }
  // Squeezes in place: kept never overtakes e, so no pair is overwritten before it is read. With m
  // = 4 and sj = 1 the pairs at 1, 2 and 5 move to 0, 1 and 2.
  void remove_row(std::size_t sj, std::size_t m) {
    std::size_t kept = 0, e = 0;
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j, ++e)
        if (i != sj && j != sj) tmpdst[kept++] = tmpdst[e];
  }
  unsigned branches(Btbrnlist *brnlist) {
    brnlist->size = static_cast<Count>(2 * n - 3);
    return node2brn(brnlist, root(), static_cast<Count>(n), static_cast<Count>(1 + (n - 1) / 8));
  }
};

}  // namespace

unsigned upgma(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst) {
  Clusters c(number_otus, dst);
  const std::size_t n = c.n;
  for (std::size_t l = 0; l + 2 < n; ++l) {
    const std::size_t m = n - l;
    size_r smin = MAXDISTANCE;
    std::size_t si = 0, sj = 1;
    bool chosen = false;
    // With <= a tie goes to the last pair scanned, and a pair at MAXDISTANCE itself can be chosen;
    // njt uses < and keeps the first.
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j)
        if (c.d(i, j, m) <= smin) {
          smin = c.d(i, j, m);
          si = i;
          sj = j;
          chosen = true;
        }
    // When all distances are infinite or not-a-number no pair is chosen; positions 0 and 1 are
    // merged then, at their own distance.
    if (!chosen) smin = c.d(0, 1, m);
    // Must run before nodelavel and nodedst change, as it needs the old entries at si and sj.
    // Heights 0.05 and 0.15 at distance 0.45 give edges of 0.175 and 0.075.
    c.hang(c.node(n + l), c.at(si), smin / 2 - c.nodedst[si], c.at(sj), smin / 2 - c.nodedst[sj]);
    c.nodelavel[si] = static_cast<Count>(n + l);
    Clusters::remove(c.nodelavel, sj, m, static_cast<Count>(2 * n));
    c.nodedst[si] = smin / 2;
    Clusters::remove(c.nodedst, sj, m, size_r{0});
    const size_r w1 = c.numotu[si], w2 = c.numotu[sj];
    // Mean weighted by cluster size: 0.6 from two OTUs and 0.3 from one give 0.5. It still reads
    // the row of sj, so remove_row has to come later.
    for (std::size_t k = 0; k < m; ++k)
      if (k != si && k != sj) c.d(k, si, m) = (c.d(k, si, m) * w1 + c.d(k, sj, m) * w2) / (w1 + w2);
    c.numotu[si] = static_cast<Count>(w1 + w2);
    Clusters::remove(c.numotu, sj, m, Count{0});
    c.remove_row(sj, m);
  }
  c.hang(c.root(), c.at(0), c.tmpdst[0] / 2 - c.nodedst[0], c.at(1),
         c.tmpdst[0] / 2 - c.nodedst[1]);
  return c.branches(brnlist);
}

unsigned njt(Btbrnlist *brnlist, Count number_otus, const Utmtx *dst) {
  Clusters c(number_otus, dst);
  const std::size_t n = c.n;
  for (std::size_t l = 0; l + 3 < n; ++l) {
    const std::size_t m = n - l;
    const size_r coef = static_cast<size_r>(m - 2);
    for (std::size_t k = 0; k < m; ++k) c.sumr[k] = 0;
    // Another order of these additions can change the last bits of the sums.
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j) {
        c.sumr[j] += c.d(i, j, m);
        c.sumr[i] += c.d(i, j, m);
      }
    for (std::size_t k = 0; k < m; ++k) c.sumr[k] /= coef;
    size_r smin = MAXDISTANCE;
    std::size_t si = 0, sj = 1;
    // Positions 0 and 1 are the fallback when no criterion lies below MAXDISTANCE, as with
    // not-a-number.
    size_r sij = c.d(0, 1, m) - c.sumr[0] - c.sumr[1];
    size_r li = sij / 2 + c.sumr[0], lj = sij / 2 + c.sumr[1];
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j) {
        sij = c.d(i, j, m) - c.sumr[i] - c.sumr[j];
        if (sij < smin) {
          smin = sij;
          si = i;
          sj = j;
          li = sij / 2 + c.sumr[i];
          lj = sij / 2 + c.sumr[j];
        }
      }
    c.hang(c.node(n + l), c.at(si), li - c.nodedst[si], c.at(sj), lj - c.nodedst[sj]);
    c.nodelavel[si] = static_cast<Count>(n + l);
    Clusters::remove(c.nodelavel, sj, m, static_cast<Count>(2 * n));
    // Apart from rounding li + lj is the distance of the pair, so this is the mean distance from
    // the new node to its two members. The means below contain it, and it is taken off when this
    // node is joined in turn.
    c.nodedst[si] = (li + lj) / 2;
    Clusters::remove(c.nodedst, sj, m, size_r{0});
    for (std::size_t k = 0; k < m; ++k)
      if (k != si && k != sj) c.d(k, si, m) = (c.d(k, si, m) + c.d(k, sj, m)) / 2;
    c.remove_row(sj, m);
  }
  const size_r d01 = c.tmpdst[0], d02 = c.tmpdst[1], d12 = c.tmpdst[2];
  Btnode *last = c.node(2 * n - 3);
  c.hang(last, c.at(0), (d02 + d01 - d12) / 2 - c.nodedst[0], c.at(1),
         (d12 + d01 - d02) / 2 - c.nodedst[1]);
  // The root sits halfway along the third branch; node2brn adds the two halves back into one
  // length.
  const size_r half_edge = ((d02 + d12 - d01) / 2 - c.nodedst[2]) / 2;
  c.hang(c.root(), c.at(2), half_edge, last, half_edge);
  return c.branches(brnlist);
}

}  // namespace plain
