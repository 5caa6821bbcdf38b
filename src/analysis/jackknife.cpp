// The delete-one-locus jackknife over all L loci: with D(i) the distance
// without locus i and D(.) their mean, SE = sqrt((L - 1) / L sum (D(i) -
// D(.))^2). Every monomorphic locus gives the same D(i), computed once and
// counted as often as there are such loci; the sums are Welford's,
// weighted. NaN for a single locus or where a deletion fails.
#include "jackknife.h"

#include <cmath>
#include <string>

#include "observed.h"

namespace analysis {
namespace {

// The distances with one locus left out: registered locus `deleted`
// (weight 0), or with deleted == number_registered_loci one of the
// monomorphic loci; either way one locus fewer in every average. False
// when a stage fails (its messages are those of the observed run again,
// and are not told twice).
bool deleted_one(Steps &steps, const Distance_stage &kind, Count deleted, Utmtx &into,
                 pool::Pool *threads) {
  Records &r = steps.records();
  const Count registered = r.sizes.number_registered_loci;
  for (Count locus = 0; locus < registered; ++locus)
    r.wgt_loci.data[locus] = locus == deleted ? 0 : 1;
  // The heterozygosities' record counts the loci of its averages too.
  --r.sizes.number_loci;
  --r.htrzgsty.number_loci;
  std::vector<diag::Record> dropped;
  const bool done = steps.again(
                        [&] {
                          if (kind.heterozygosity && heterozygosities(r) != 0) return 1;
                          return observed_distances(r, kind, &into, nullptr, threads);
                        },
                        dropped) == 0;
  ++r.sizes.number_loci;
  ++r.htrzgsty.number_loci;
  return done;
}

}  // namespace

std::vector<double> jackknife(Steps &steps, const Distance_stage &kind, pool::Pool *threads) {
  Records &r = steps.records();
  const Sizes s = r.sizes;
  const std::size_t pairs = r.dst.size;
  std::vector<double> errors(pairs, std::nan(""));
  if (s.number_loci < 2) return errors;
  std::vector<double> values(pairs), mean(pairs, 0.0), squares(pairs, 0.0);
  Utmtx into{r.dst.size, values.data(), r.dst.size_vector, nullptr};
  std::vector<bool> failed(pairs, false);
  double counted = 0;
  const Count monomorphic = static_cast<Count>(s.number_loci - s.number_registered_loci);
  for (Count deleted = 0; deleted <= s.number_registered_loci; ++deleted) {
    const double times = deleted < s.number_registered_loci ? 1.0 : monomorphic;
    if (times == 0) continue;
    const bool done = deleted_one(steps, kind, deleted, into, threads);
    counted += times;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
      if (!done) failed[pair] = true;
      const double step = values[pair] - mean[pair];
      mean[pair] += step * times / counted;
      squares[pair] += times * step * (values[pair] - mean[pair]);
    }
  }
  // The observed weights and heterozygosities again, for the trees.
  std::vector<diag::Record> printed;
  if (steps.again([&] { return stewgt(s.number_registered_loci, &r.wgt_loci); }, printed) != 0)
    steps.fail(Stage::stewgt, nullptr, printed);
  if (kind.heterozygosity && steps.again([&] { return heterozygosities(r); }, printed) != 0)
    steps.fail(Stage::htrzgs, nullptr, printed);
  const double loci = s.number_loci;
  for (std::size_t pair = 0; pair < pairs; ++pair)
    if (!failed[pair]) errors[pair] = std::sqrt((loci - 1) / loci * squares[pair]);
  return errors;
}

}  // namespace analysis
