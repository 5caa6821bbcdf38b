// Counting the alleles of one site by population, from genotypes as htslib
// gives them (GT of any ploidy, phased or not), and what a site becomes in
// the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vcf_site {

// The called alleles of every population at one site.
struct Tally {
  std::size_t populations = 0;
  std::size_t alleles = 0;            // of the site: REF and the ALTs
  std::vector<std::uint32_t> counts;  // populations x alleles, population by population
  std::vector<std::uint32_t> called;  // per population: the sample size
  std::vector<std::uint32_t> genes;   // per population: the genes of its genotypes, called or not

  void reset(std::size_t number_populations, std::size_t number_alleles);
  std::uint32_t count(std::size_t population, std::size_t allele) const {
    return counts[population * alleles + allele];
  }
};

// A GT allele that the site does not have ("0/2" where ALT has one allele,
// or a negative index that only a BCF file can hold).
struct Bad_allele {
  std::size_t sample;
  int allele;
};

// Adds the genotypes of `samples` samples, `per_sample` values each as
// bcf_get_genotypes writes them (a sample of lower ploidy ends early with
// bcf_int32_vector_end; a missing allele is not counted), to the tally of
// the population of each sample (population_of[sample], or -1 for a sample
// that belongs to none). Returns false and sets `bad` at an allele index the
// site does not have, negative or too large; the tally is then incomplete.
bool count_genotypes(const std::int32_t *gt, std::size_t samples, std::size_t per_sample,
                     const std::vector<int> &population_of, Tally &tally, Bad_allele &bad);

// Whether every population has at least `least` called alleles.
bool every_population_called(const Tally &tally, std::uint32_t least);

// The frequency of the second most common allele among the called alleles
// of all populations (0 at a monomorphic site).
double minor_allele_frequency(const Tally &tally);

// A site as the data file holds it: the alleles that some population
// carries, in VCF order, and their counts. One allele: a monomorphic locus,
// only counted in #M.
struct Locus {
  std::uint64_t order = 0;  // the site's place among those kept, for the file order
  std::string name;         // the @L title
  std::vector<std::string> alleles;
  std::vector<std::uint32_t> counts;  // populations x alleles
  std::vector<std::uint32_t> called;  // per population

  bool monomorphic() const { return alleles.size() == 1; }
};

// The locus of a site whose alleles are named `allele_names` (REF, then the
// ALTs), leaving out the alleles no population carries.
Locus make_locus(const Tally &tally, const std::vector<std::string> &allele_names,
                 std::string name);

}  // namespace vcf_site
