// The records every stage of pelmor works on, their typedefs, the shared
// limits and the packed order of the pairwise matrices.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Counts, sizes and indices: unsigned 16-bit. Reals: double.
typedef std::uint16_t Count;
typedef double size_r;
typedef char *String;
typedef enum { FALSE, TRUE } Boolean;

// Bits per byte of an OTU partition.
// An int, so that (number_populations-1)/CHARBIT divides in signed arithmetic.
constexpr int CHARBIT = 8;

// The largest finite double: the distance of two populations that share no
// allele at any locus counted; the tree builders start their searches from it.
constexpr size_r MAXDISTANCE = DBL_MAX;

// Number of populations whose count of pairs still fits a 16-bit count.
constexpr unsigned MAX_POPULATIONS = 362;

// A symmetric matrix over size_vector items without its diagonal, stored as
// the pairs (i, j), i < j, row by row (see pair_index).
typedef struct upper_triangular_matrix {
  Count size;
  size_r *data;
  Count size_vector;
  void *vptr_utmtxinf;
} Utmtx;

typedef struct size_t_vector_data {
  Count size;
  Count *data;
  void *vptr_tvcdatainf;
} Tvcdata;

typedef struct size_r_vector_data {
  Count size;
  size_r *data;
  void *vptr_rvcdatainf;
} Rvcdata;

// The population names: all in one block that name[0] points to.
typedef struct otu_list {
  Count size;
  String *name;
  void *vptr_listinf;
} Otulist;

// The sums of one population at one locus.
typedef struct population_data {
  size_r sum_cubic;
  size_r sum_square;
  size_r unbiased_estimate_sum_square;
  String population_name;
  void *vptr_popdatainf;
} Popdata;

// One registered locus: its diversities, per-population and pairwise sums.
typedef struct locus_data {
  Count size;
  Popdata *population;
  size_r diversity;
  size_r mean_diversity;
  String locus_name;
  Utmtx *sum_product;
  Utmtx *sum_square_root_product;
  void *vptr_locdatainf;
} Locdata;

// The further per-locus sums of the distances that neither the standard nor
// the DA distance needs, attached to a locus record (its vptr_locdatainf)
// only when a run asks for such a distance (prepds): the number of alleles
// of the locus and, per pair of populations in packed order, sums over the
// alleles j of the two populations' frequencies x_j, y_j; and per
// population, in population order, its sample of n genes and its gene
// diversity h = n (1 - sum_j x_j^2) / (n - 1) corrected for that sample. An
// array not asked for is null.
typedef struct distance_sums {
  Count number_alleles;
  size_r *sum_square_difference;            // sum_j (x_j - y_j)^2
  size_r *root_half_sum_square_difference;  // sqrt(sum_j (x_j - y_j)^2 / 2)
  size_r *sum_absolute_difference;          // sum_j |x_j - y_j|
  size_r *sample_size_term;                 // Hs / (2 n~): Hs = (h_x + h_y) / 2, n~ harmonic mean
  size_r *sample_size;                      // per population: n
  size_r *heterozygosity;                   // per population: h
  void *vptr_dstsumsinf;
} Dstsums;

// The distance sums a run asks prepds for, an OR of these. The number of
// alleles comes with any of them; the sample-size term brings the sample
// sizes and heterozygosities it is formed from.
constexpr unsigned DSTSUMS_ALLELES = 1u;
constexpr unsigned DSTSUMS_SQUARE_DIFFERENCE = 2u;
constexpr unsigned DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE = 4u;
constexpr unsigned DSTSUMS_ABSOLUTE_DIFFERENCE = 8u;
constexpr unsigned DSTSUMS_HETEROZYGOSITY = 16u;
constexpr unsigned DSTSUMS_SAMPLE_SIZE_TERM = 32u;

typedef struct locus_list {
  Count size;
  Locdata *locus;
  void *vptr_loclistinf;
} Loclist;

typedef struct heterozygousity_data {
  Rvcdata *mean;
  Rvcdata *variance;
  Count number_loci;
  void *vptr_htrdatainf;
} Htrdata;

// A node of a rooted binary tree; a leaf's nodeid is its OTU number.
typedef struct binary_tree_node {
  struct binary_tree_node *ptr_left;
  struct binary_tree_node *ptr_right;
  struct binary_tree_node *ptr_top;
  size_r length_top;
  Count nodeid;
  void *vptr_nodeinf;
} Btnode, *Pbtnode;

// One branch of an unrooted tree with the OTU bit set of one side.
typedef struct binary_tree_branch {
  Btnode *ptr_node1;
  Btnode *ptr_node2;
  size_r length;
  size_r stderror;
  Count nodeid1;
  Count nodeid2;
  Count bootstrap;
  void *vptr_partition;
  void *vptr_brninf;
} Btbrn;

typedef struct binary_tree_branch_list {
  Count size;
  Btbrn *ptr_brns;
  void *vptr_brnlistinf;
} Btbrnlist;

// The per-locus pairwise sums of all registered loci (the two matrices of
// each locus and its distance sums) lie group-major, in the order the
// bootstrap's batch sums read them: the pairs in packed order are cut into
// groups of pairwise_group and the loci into runs of pairwise_run, and each
// array holds, run after run, group g of every locus of the run in locus
// order, then group g + 1. A batch thus streams through one stretch of
// memory for a block of pairs and a run of loci. A locus's matrix points at
// its first group, and its vptr_utmtxinf (a distance sums record's
// vptr_dstsumsinf) at the Pairwise_layout that says how far apart its groups
// lie (the loci of its run times pairwise_group); a matrix without one is in
// plain packed order.
constexpr std::size_t pairwise_group = 16;
constexpr std::size_t pairwise_run = 256;

struct Pairwise_layout {
  std::size_t group_stride;  // doubles from a locus's group to its next
};

inline std::size_t group_stride_of(const void *layout) {
  return layout != nullptr ? static_cast<const Pairwise_layout *>(layout)->group_stride
                           : pairwise_group;
}

// One locus's pairwise array in that order, indexed by pair in packed order.
template <typename T>
struct Pairwise {
  T *data;
  std::size_t group_stride;
  T &operator[](std::size_t pair) const {
    return data[pair / pairwise_group * group_stride + pair % pairwise_group];
  }
  operator Pairwise<const T>() const { return {data, group_stride}; }
};

inline Pairwise<size_r> pairwise_of(const Utmtx &matrix) {
  return {matrix.data, group_stride_of(matrix.vptr_utmtxinf)};
}

// One of a locus's distance sums (its array in `sums`) in the records' order.
inline Pairwise<size_r> pairwise_of(size_r *array, const Dstsums &sums) {
  return {array, group_stride_of(sums.vptr_dstsumsinf)};
}

// `count` sums of the consecutive pairs from `pair` into such an array.
inline void store_pairs(const Pairwise<size_r> &array, std::size_t pair, const size_r *values,
                        std::size_t count) {
  while (count > 0) {
    const std::size_t in_group = pairwise_group - pair % pairwise_group;
    const std::size_t run = count < in_group ? count : in_group;
    size_r *into = &array[pair];
    for (std::size_t k = 0; k < run; ++k) into[k] = values[k];
    pair += run, values += run, count -= run;
  }
}

// Index of the pair (i, j), 0 <= i < j < n, in a packed pairwise matrix.
constexpr std::size_t pair_index(std::size_t i, std::size_t j, std::size_t n) {
  return i * n - i * (i + 1) / 2 + (j - i - 1);
}

// Number of pairs of n items.
constexpr std::size_t number_of_pairs(std::size_t n) { return n * (n - 1) / 2; }

// A value as pelmor's report and tree files print it: a NaN with its sign
// bit set, so that printf writes "-nan" (glibc's text for the default NaN
// of x86-64) on every CPU, aarch64 included, whose arithmetic makes its NaNs
// without the sign.
inline double as_printed(double value) {
  return std::isnan(value) ? std::copysign(value, -1.0) : value;
}
