// One site's locus record, formed by the loading pass's own arithmetic
// (estss, with the distance sums attached by prepds) from the frequencies
// a data file would hold for it: count / called as a double, then the
// number called.
#include <stdexcept>
#include <vector>

#include "blocks.h"
#include "input.h"
#include "store.h"

namespace blocks {

struct Site_terms::Store {
  Records records;
  std::vector<size_r> gf;
  Count populations = 0;
};

Site_terms::Site_terms(Count populations, unsigned wanted) : store_(new Store) {
  store_->populations = populations;
  if (store_->records.allocate(Sizes::of(1, populations, 1, 0)) != 0 ||
      prepds(&store_->records.loci, populations, 1, wanted) != 0) {
    delete store_;
    throw std::bad_alloc();
  }
}

Site_terms::~Site_terms() { delete store_; }

const Locdata &Site_terms::locus(const std::uint32_t *counts, const std::uint32_t *called,
                                 Count alleles) {
  const Count populations = store_->populations;
  const std::size_t row = std::size_t{alleles} + 1;
  store_->gf.resize(row * populations);
  size_r *gf = store_->gf.data();
  for (Count k = 0; k < populations; ++k) {
    const double genes = static_cast<double>(called[k]);
    for (Count a = 0; a < alleles; ++a)
      gf[row * k + a] = static_cast<double>(counts[std::size_t{k} * alleles + a]) / genes;
    gf[row * k + alleles] = genes;
  }
  Locdata &locus = store_->records.loci.locus[0];
  if (estss(&locus, gf, populations, alleles) != 0)
    throw std::runtime_error("the allele frequencies of the site are out of range");
  return locus;
}

}  // namespace blocks
