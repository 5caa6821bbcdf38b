// Genome blocks: the sums over the sites of each block of every per-locus
// term the statistics read, so that the distances, heterozygosities and Gst
// of the whole genome, of a bootstrap replicate that draws blocks, or of a
// jackknife that leaves one out, are all ratios of weighted sums of blocks.
// A block is a stretch of one contig (a window of `block_bp` bases) or a
// run of `block_sites` sites; blocks never cross contigs. Memory grows with
// blocks x pairs x terms, never with the sites.
//
// A site's terms are those the loading pass gives a locus (estss, with the
// distance sums the asked distances read), so that a block of one site
// holds the very bits of that locus's record, and a block counted w times
// adds `sum * w` to a total as the engine adds a locus of weight w.
//
// A record is plain: its blocks in site order and their sums in flat
// arrays. Records of the same layout made one after the other over parts of
// a genome (contigs in order) merge by concatenation in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool.h"
#include "records.h"

struct Distance_stage;

namespace blocks {

// The per-locus pairwise terms a block may sum, for every pair of
// populations (k, l), k < l, in packed order.
enum class Pair_term : unsigned {
  product,                      // Jxy = sum_j x_j y_j
  root_product,                 // sum_j sqrt(x_j y_j)
  square_difference,            // sum_j (x_j - y_j)^2
  root_half_square_difference,  // sqrt(sum_j (x_j - y_j)^2 / 2)
  absolute_difference,          // sum_j |x_j - y_j|
  // The standard distance's standard error over loci, with Jk the unbiased
  // estimate of population k's sum of squared frequencies:
  product_square,      // Jxy^2
  product_estimate_k,  // Jxy Jk
  product_estimate_l,  // Jxy Jl
  estimate_product,    // Jk Jl
};
constexpr unsigned number_pair_terms = 9;
constexpr unsigned bit(Pair_term term) { return 1u << static_cast<unsigned>(term); }

// The per-population terms every block sums.
enum class Population_term : unsigned {
  estimate,         // J, the unbiased estimate of sum_j x_j^2
  estimate_square,  // J^2
  square,           // sum_j x_j^2 as sampled (Nei's 1972 distance)
};
constexpr unsigned number_population_terms = 3;

// What a record sums: its populations and the pair terms kept (bits).
struct Layout {
  std::uint32_t populations = 0;
  std::uint32_t pair_terms = 0;

  std::size_t pairs() const { return number_of_pairs(populations); }
  // The pair terms kept, and the place of one among them (-1: not kept).
  unsigned kept() const;
  int place(Pair_term term) const;
  bool operator==(const Layout &) const = default;
};

// The pair terms the distances of `distances` read, with the standard
// distance's standard-error terms when it is among them.
std::uint32_t pair_terms_of(std::span<const Distance_stage *const> distances);
// The distance sums (DSTSUMS_...) the loading pass must form for them.
unsigned distance_sums_of(std::uint32_t pair_terms);

// One block: where it lies, how many sites it has and its sums that are not
// per pair or per population.
struct Block {
  std::uint32_t contig = 0;      // in Record::contigs
  std::int64_t first = 0;        // position (from 1) of its first site
  std::int64_t last = 0;         // and of its last
  std::uint64_t sites = 0;       // every site, monomorphic ones too
  std::uint64_t registered = 0;  // polymorphic sites: those with terms
  std::uint64_t diverse = 0;     // registered sites whose Ht is not 0
  std::uint64_t degrees = 0;     // sum over registered sites of (alleles - 1)
  double ht = 0;                 // sum of Ht over the diverse sites
  double hs = 0;                 // sum of Hs over the diverse sites
};

struct Record {
  Layout layout;
  std::vector<std::string> contigs;  // in the order their first block comes
  std::vector<Block> blocks;         // in site order
  // Per block, one after the other: each kept pair term's sums of all
  // pairs; each population term's sums of all populations.
  std::vector<double> pair_sums;
  std::vector<double> population_sums;

  const double *pairs_of(std::size_t block, Pair_term term) const;
  const double *populations_of(std::size_t block, Population_term term) const;
  std::uint64_t sites() const;
  // The blocks of `later` after these; its contigs must be new ones, and
  // its layout this one (else std::invalid_argument).
  void append(const Record &later);
};

// How sites are cut into blocks: windows of `block_bp` bases of a contig
// (positions 1 ... N, N + 1 ... 2N, ...), or runs of `block_sites` sites
// when that is not 0; either way a new contig starts a new block.
struct Rule {
  std::uint64_t block_bp = 1000000;
  std::uint64_t block_sites = 0;
};

// Sites that cannot be cut into blocks: positions of a contig that go
// back, or a contig that comes again after another.
struct Order_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Adds sites in site order to the current block, opening a new one as the
// rule says. The bytes of the sums the builder holds are its record's.
class Builder {
 public:
  Builder(Layout layout, Rule rule);
  // A site at `position` (from 1) of `contig`: its locus record (estss's
  // sums, its pairwise arrays in the records' order) with `alleles`
  // alleles, or null for a monomorphic site. Throws Order_error.
  void add(const std::string &contig, std::int64_t position, const Locdata *locus, Count alleles);
  const Record &record() const { return record_; }
  Record take() { return std::move(record_); }

 private:
  void open(const std::string &contig, std::int64_t position);
  bool opens_block(const std::string &contig, std::int64_t position) const;
  void add_terms(const Locdata &locus, Count alleles);

  Rule rule_;
  Record record_;
  std::string contig_;  // of the current block
};

// The locus record of one site from its allele counts, as the loading pass
// forms it from the data file's frequencies (count / called, then the
// number called): the sums for the distance sums `wanted`.
class Site_terms {
 public:
  Site_terms(Count populations, unsigned wanted);
  ~Site_terms();
  Site_terms(const Site_terms &) = delete;
  Site_terms &operator=(const Site_terms &) = delete;
  // counts: populations x alleles; called: per population. Throws
  // std::runtime_error when estss refuses the frequencies.
  const Locdata &locus(const std::uint32_t *counts, const std::uint32_t *called, Count alleles);

 private:
  struct Store;
  Store *store_;
};

// ------------------------------------------------------------ statistics

// The heterozygosity of every population over the sites counted, as htrzgs
// forms it, and Gst's Ht and Hs as gst does.
struct Summary {
  double sites = 0;  // L, every site counted as often as its block
  std::vector<double> mean, variance;
  double ht = 0, hs = 0;
  bool gst_defined = false;  // some polymorphic site was counted
};

// The blocks of `record`, block b counted weights[b] times (all 1: the
// observed data), their sums in block order.
Summary summary_of(const Record &record, std::span<const std::uint32_t> weights);

// The distances of the table's row `kind` for those weights, in packed
// pair order, with the heterozygosities of `summary` (of the same
// weights). The standard distance's standard errors into `errors` when it
// is not null (observed weights only).
void distances_of(const Record &record, std::span<const std::uint32_t> weights,
                  const Distance_stage &kind, const Summary &summary, double *distances,
                  double *errors = nullptr);

// Whether the block path computes the distance of that row.
bool computes(const Distance_stage &kind);

// distances_of for several replicates at once, replicate r with weights[r]
// and summaries[r] into distances[r], the same bits: each block's sums are
// read once for all of them, a stretch of pairs at a time on the threads of
// `threads`, and every replicate's sums still take the blocks in order.
void batch_distances(const Record &record, std::span<const std::vector<std::uint32_t>> weights,
                     const Distance_stage &kind, std::span<const Summary> summaries,
                     std::span<double *const> distances, pool::Pool &threads);

// The order in which a replicate's deviates pick blocks: the blocks with a
// polymorphic site in site order, then those without, as rsmplc takes the
// registered loci of a data file before its monomorphic ones.
std::vector<std::size_t> draw_order(const Record &record);

// One bootstrap replicate over blocks: as many blocks drawn with
// replacement as there are, each with pelmor's random deviates (ran1) as
// rsmplc draws loci, deviate u picking block order[floor(u B)];
// weights[b] the times block b was drawn.
void draw_blocks(std::int16_t *idum, std::span<const std::size_t> order,
                 std::span<std::uint32_t> weights);

// The weighted delete-one-block jackknife (Busing, Meijer and van der
// Leeden 1999): with n blocks of m_j sites of N, h_j = N / m_j, the full
// estimate t and t_j without block j, the pseudo-values h_j t - (h_j - 1)
// t_j, their mean t_J = n t - sum (1 - m_j / N) t_j, and the variance
// (1/n) sum (h_j t - (h_j - 1) t_j - t_J)^2 / (h_j - 1). Returns the
// standard error, NaN for fewer than two blocks.
double jackknife_error(double full, std::span<const double> deleted,
                       std::span<const std::uint64_t> sizes);

}  // namespace blocks
