// The block-sums record and its builder: each site's terms added, in site
// order, to the sums of its block.
#include <algorithm>
#include <bit>
#include <stdexcept>

#include "blocks.h"
#include "stats.h"

namespace blocks {

unsigned Layout::kept() const { return static_cast<unsigned>(std::popcount(pair_terms)); }

// A kept term's place is the number of kept terms with lower bits: with pair_terms 0b1101 and
// bit(term) 0b1000, the mask 0b0111 leaves 0b0101, so the place is 2. Terms left out take no room
// and give -1.
int Layout::place(Pair_term term) const {
  if ((pair_terms & bit(term)) == 0) return -1;
  return std::popcount(pair_terms & (bit(term) - 1));
}

// The union over the distances, so a term that several of them need is summed once.
std::uint32_t pair_terms_of(std::span<const Distance_stage *const> distances) {
  std::uint32_t terms = 0;
  for (const Distance_stage *kind : distances) {
    if ((kind->pairwise & PAIRWISE_PRODUCT) != 0) terms |= bit(Pair_term::product);
    if ((kind->pairwise & PAIRWISE_SQUARE_ROOT_PRODUCT) != 0) terms |= bit(Pair_term::root_product);
    if ((kind->sums & DSTSUMS_SQUARE_DIFFERENCE) != 0) terms |= bit(Pair_term::square_difference);
    if ((kind->sums & DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE) != 0)
      terms |= bit(Pair_term::root_half_square_difference);
    if ((kind->sums & DSTSUMS_ABSOLUTE_DIFFERENCE) != 0)
      terms |= bit(Pair_term::absolute_difference);
    // The standard error needs these four together; error_term forms them from a locus's product
    // and the two populations' estimates.
    if (kind->standard_errors)
      terms |= bit(Pair_term::product_square) | bit(Pair_term::product_estimate_k) |
               bit(Pair_term::product_estimate_l) | bit(Pair_term::estimate_product);
  }
  return terms;
}

// Only these three terms need sums attached to the locus. The others come from the product arrays
// and population estimates that array_of and add_terms read from the locus itself, so they ask for
// no flag here.
unsigned distance_sums_of(std::uint32_t pair_terms) {
  unsigned wanted = 0;
  if ((pair_terms & bit(Pair_term::square_difference)) != 0) wanted |= DSTSUMS_SQUARE_DIFFERENCE;
  if ((pair_terms & bit(Pair_term::root_half_square_difference)) != 0)
    wanted |= DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE;
  if ((pair_terms & bit(Pair_term::absolute_difference)) != 0)
    wanted |= DSTSUMS_ABSOLUTE_DIFFERENCE;
  return wanted;
}

// The sums lie block by block, within a block by kept term, then by pair: with 2 kept terms and 6
// pairs, block 3 at place 1 starts at (3 * 2 + 1) * 6 = 42. Null means the term was not kept. The
// pointer holds only until pair_sums grows.
const double *Record::pairs_of(std::size_t block, Pair_term term) const {
  const int place = layout.place(term);
  if (place < 0) return nullptr;
  const std::size_t pairs = layout.pairs();
  return pair_sums.data() + (block * layout.kept() + static_cast<unsigned>(place)) * pairs;
}

// Every population term is stored whatever pair_terms keeps, so there is no place to look up and
// no null result.
const double *Record::populations_of(std::size_t block, Population_term term) const {
  return population_sums.data() +
         (block * number_population_terms + static_cast<unsigned>(term)) * layout.populations;
}

// Includes the sites added with a null locus, which Builder::add counts before it returns.
std::uint64_t Record::sites() const {
  std::uint64_t sites = 0;
  for (const Block &block : blocks) sites += block.sites;
  return sites;
}

void Record::append(const Record &later) {
  // Equal layouts give every block the same stretch of doubles in both records, which is what lets
  // the sums be joined end to end below. Both checks come before the first change, so a refused
  // record leaves this one as it was.
  if (!(later.layout == layout))
    throw std::invalid_argument("the block sums have other populations or terms");
  for (const std::string &contig : later.contigs)
    if (std::find(contigs.begin(), contigs.end(), contig) != contigs.end())
      throw std::invalid_argument("contig " + contig + " is in the block sums twice");
  // A block names its contig by index, so the later indices move up by the contigs already here:
  // after 3 contigs, index 0 becomes 3.
  const auto offset = static_cast<std::uint32_t>(contigs.size());
  contigs.insert(contigs.end(), later.contigs.begin(), later.contigs.end());
  for (Block block : later.blocks) {
    block.contig += offset;
    blocks.push_back(block);
  }
  pair_sums.insert(pair_sums.end(), later.pair_sums.begin(), later.pair_sums.end());
  population_sums.insert(population_sums.end(), later.population_sums.begin(),
                         later.population_sums.end());
}

// ------------------------------------------------------------ Builder

Builder::Builder(Layout layout, Rule rule) : rule_(rule) { record_.layout = layout; }

bool Builder::opens_block(const std::string &contig, std::int64_t position) const {
  if (record_.blocks.empty() || contig != contig_) return true;
  const Block &current = record_.blocks.back();
  // A limit in sites takes precedence over one in base pairs, and counts sites without terms too.
  if (rule_.block_sites > 0) return current.sites == rule_.block_sites;
  // Positions count from 1: with block_bp 1000, positions 1 to 1000 fall in window 0 and 1001 in
  // window 1. A window without sites gets no block. block_bp must not be 0 when block_sites is.
  const auto window = [this](std::int64_t at) {
    return static_cast<std::uint64_t>(at - 1) / rule_.block_bp;
  };
  return window(position) != window(current.first);
}

void Builder::open(const std::string &contig, std::int64_t position) {
  if (record_.blocks.empty() || contig != contig_) {
    // Only a change of contig gets here, so a name already listed means its sites were interrupted
    // by another contig's. The throw comes before anything is added to the record.
    if (std::find(record_.contigs.begin(), record_.contigs.end(), contig) != record_.contigs.end())
      throw Order_error(
          "contig " + contig + " comes again after " + contig_ +
          ": the blocks need the sites of each contig together (sort the file with bcftools sort)");
    record_.contigs.push_back(contig);
    contig_ = contig;
  }
  Block block;
  block.contig = static_cast<std::uint32_t>(record_.contigs.size() - 1);
  block.first = position;
  record_.blocks.push_back(block);
  const Layout &layout = record_.layout;
  // Both arrays grow by exactly one block's zeros for each Block pushed; pairs_of and
  // populations_of find their sums by block number and rely on it.
  record_.pair_sums.resize(record_.pair_sums.size() + std::size_t{layout.kept()} * layout.pairs(),
                           0.0);
  record_.population_sums.resize(record_.population_sums.size() +
                                     std::size_t{number_population_terms} * layout.populations,
                                 0.0);
}

void Builder::add(const std::string &contig, std::int64_t position, const Locdata *locus,
                  Count alleles) {
  // Equal positions pass; only a step backwards is refused. It is checked across block borders
  // too, as the last block holds the latest position.
  if (!record_.blocks.empty() && contig == contig_ && position < record_.blocks.back().last)
    throw Order_error("the sites of " + contig + " are not sorted by position (" +
                      std::to_string(position) + " after " +
                      std::to_string(record_.blocks.back().last) +
                      "), and the blocks need them sorted (sort the file with bcftools sort)");
  if (opens_block(contig, position)) open(contig, position);
  Block &block = record_.blocks.back();
  ++block.sites;
  block.last = position;
  if (locus == nullptr) return;
  ++block.registered;
  // Alleles less one: a site with 3 alleles adds 2.
  block.degrees += alleles - 1u;
  // A locus without diversity is left out of ht, hs and their count, yet its terms still go into
  // the pair and population sums.
  if (locus->diversity != 0.0) {
    ++block.diverse;
    block.ht = block.ht + locus->diversity;
    block.hs = block.hs + locus->mean_diversity;
  }
  add_terms(*locus, alleles);
}

namespace {

// A pairwise array of the locus in the records' order, or null.
Pairwise<const size_r> array_of(const Locdata &locus, Pair_term term) {
  const auto *sums = static_cast<const Dstsums *>(locus.vptr_locdatainf);
  // The attached sums are read only when this is called, so the two product terms do not depend on
  // them.
  const auto of_sums = [sums](const size_r *array) {
    return Pairwise<const size_r>{array, group_stride_of(sums->vptr_dstsumsinf)};
  };
  switch (term) {
    case Pair_term::product: return pairwise_of(*locus.sum_product);
    case Pair_term::root_product: return pairwise_of(*locus.sum_square_root_product);
    case Pair_term::square_difference: return of_sums(sums->sum_square_difference);
    case Pair_term::root_half_square_difference:
      return of_sums(sums->root_half_sum_square_difference);
    case Pair_term::absolute_difference: return of_sums(sums->sum_absolute_difference);
    default: break;
  }
  // Reached by the standard error's terms, which have no array of their own; add_terms forms them
  // with error_term instead.
  return {nullptr, pairwise_group};
}

// The standard error's terms of pair (k, l), as the standard distance forms
// them for a locus of weight 1.
double error_term(Pair_term term, double product, double estimate_k, double estimate_l) {
  // With product 0.5, estimate_k 0.6 and estimate_l 0.4 the four terms are 0.25, 0.3, 0.2 and, by
  // default, 0.24.
  switch (term) {
    case Pair_term::product_square: return product * product;
    case Pair_term::product_estimate_k: return estimate_k * product;
    case Pair_term::product_estimate_l: return estimate_l * product;
    default: return estimate_l * estimate_k;
  }
}

}  // namespace

void Builder::add_terms(const Locdata &locus, Count) {
  const Layout &layout = record_.layout;
  const std::size_t block = record_.blocks.size() - 1;
  const std::size_t pairs = layout.pairs();
  // Taken after open has resized the array; a pointer from before could dangle.
  double *sums = record_.pair_sums.data() + block * layout.kept() * pairs;
  // Needed for the standard error's terms even when the product itself is not kept.
  const Pairwise<const size_r> product = pairwise_of(*locus.sum_product);
  for (unsigned t = 0; t < number_pair_terms; ++t) {
    const auto term = static_cast<Pair_term>(t);
    if (layout.place(term) < 0) continue;
    double *sum = sums + static_cast<unsigned>(layout.place(term)) * pairs;
    // Depends on the order of Pair_term: the terms before product_square are read from arrays,
    // those from it on are computed.
    if (term < Pair_term::product_square) {
      const Pairwise<const size_r> values = array_of(locus, term);
      for (std::size_t pair = 0; pair < pairs; ++pair) sum[pair] = sum[pair] + values[pair];
      continue;
    }
    std::size_t pair = 0;
    // Pairs run (0,1), (0,2), ... with l fastest, the order of the product array: with 4
    // populations, pair 3 is (1,2).
    for (Count k = 0; k < layout.populations; ++k)
      for (Count l = static_cast<Count>(k + 1); l < layout.populations; ++l, ++pair)
        sum[pair] = sum[pair] + error_term(term, product[pair],
                                           locus.population[k].unbiased_estimate_sum_square,
                                           locus.population[l].unbiased_estimate_sum_square);
  }
  double *populations =
      record_.population_sums.data() + block * number_population_terms * layout.populations;
  // Three stretches of one double per population, whose order must match the Population_term
  // values by which populations_of finds them.
  double *estimate = populations;
  double *estimate_square = populations + layout.populations;
  double *square = populations + 2 * std::size_t{layout.populations};
  for (Count k = 0; k < layout.populations; ++k) {
    const Popdata &population = locus.population[k];
    const double j = population.unbiased_estimate_sum_square;
    estimate[k] = estimate[k] + j;
    // Squared locus by locus, not after summing: estimates 0.5 and 0.3 give 0.34 here, beside 0.8
    // in estimate.
    estimate_square[k] = estimate_square[k] + j * j;
    square[k] = square[k] + population.sum_square;
  }
}

}  // namespace blocks
