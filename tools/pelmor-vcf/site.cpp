// Allele counts of one site by population.
#include "site.h"

#include <htslib/vcf.h>

#include <algorithm>

namespace vcf_site {

// Sizes the tally for one site and zeroes it. The old contents are overwritten, so one Tally can
// serve site after site, but it must be reset before count_genotypes, which only adds to what it
// finds.
void Tally::reset(std::size_t number_populations, std::size_t number_alleles) {
  populations = number_populations;
  alleles = number_alleles;
  counts.assign(populations * alleles, 0);
  called.assign(populations, 0);
  genes.assign(populations, 0);
}

// population_of needs an entry for each sample, and each entry must be below tally.populations,
// since it picks the row of counts written to.
bool count_genotypes(const std::int32_t *gt, std::size_t samples, std::size_t per_sample,
                     const std::vector<int> &population_of, Tally &tally, Bad_allele &bad) {
  const int alleles = static_cast<int>(tally.alleles);
  for (std::size_t sample = 0; sample < samples; ++sample) {
    const int population = population_of[sample];
    if (population < 0) continue;
    const std::int32_t *genotype = gt + sample * per_sample;
    std::uint32_t *counts =
        tally.counts.data() + static_cast<std::size_t>(population) * tally.alleles;
    for (std::size_t j = 0; j < per_sample; ++j) {
      const std::int32_t value = genotype[j];
      if (value == bcf_int32_vector_end) break;
      // Counted after the end marker but before the missing test: "0/." adds 2 to genes and 1 to
      // called, while a haploid "0" in a diploid file adds 1 to each.
      ++tally.genes[static_cast<std::size_t>(population)];
      // A sample whose GT value htslib could not fill holds the integer
      // missing value, which encodes no allele: like ".", it is not counted.
      if (value == bcf_int32_missing || bcf_gt_is_missing(value)) continue;
      // A BCF value below the missing and end markers decodes to a negative
      // index, which would count into the alleles of another population.
      const int allele = bcf_gt_allele(value);
      if (allele < 0 || allele >= alleles) {
        bad = {sample, allele};
        return false;
      }
      ++counts[allele];
      ++tally.called[static_cast<std::size_t>(population)];
    }
  }
  return true;
}

bool every_population_called(const Tally &tally, std::uint32_t least) {
  return std::all_of(tally.called.begin(), tally.called.end(),
                     [&](std::uint32_t n) { return n >= least; });
}

// Keeps the two largest pooled counts in one pass. Pooled counts 5, 12, 3 give first 12 and second
// 5, so 5/20 = 0.25; a tie of 6 and 6 gives 0.5.
double minor_allele_frequency(const Tally &tally) {
  std::uint64_t first = 0, second = 0, total = 0;
  for (std::size_t allele = 0; allele < tally.alleles; ++allele) {
    std::uint64_t pooled = 0;
    for (std::size_t population = 0; population < tally.populations; ++population)
      pooled += tally.count(population, allele);
    total += pooled;
    if (pooled > first) {
      second = first;
      first = pooled;
    } else if (pooled > second) {
      second = pooled;
    }
  }
  return total == 0 ? 0.0 : static_cast<double>(second) / static_cast<double>(total);
}

// Finds the alleles with a count in some population, then copies only their columns. With A, C, G
// and no C called, carried is {0, 2} and each population gets two counts. The allele names and the
// columns both follow carried, which keeps them aligned.
Locus make_locus(const Tally &tally, const std::vector<std::string> &allele_names,
                 std::string name) {
  Locus locus;
  locus.name = std::move(name);
  std::vector<std::size_t> carried;
  for (std::size_t allele = 0; allele < tally.alleles; ++allele) {
    for (std::size_t population = 0; population < tally.populations; ++population) {
      if (tally.count(population, allele) > 0) {
        carried.push_back(allele);
        break;
      }
    }
  }
  for (std::size_t allele : carried) locus.alleles.push_back(allele_names[allele]);
  locus.called = tally.called;
  // With fewer than two carried alleles counts stays empty, so a reader must check the number of
  // alleles before indexing it; called is filled in either case.
  if (carried.size() > 1) {
    locus.counts.reserve(tally.populations * carried.size());
    for (std::size_t population = 0; population < tally.populations; ++population)
      for (std::size_t allele : carried) locus.counts.push_back(tally.count(population, allele));
  }
  return locus;
}

}  // namespace vcf_site
