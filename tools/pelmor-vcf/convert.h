// One streaming pass over a VCF or BCF file: the filters, the allele counts
// of every population at every site kept, and the counts of what was left
// out and why. Memory grows with the sites kept times the populations, not
// with the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool.h"
#include "popmap.h"
#include "settings.h"
#include "site.h"

namespace vcf_convert {

// A fault of the input. `where` is "CHROM:POS" for a site of the VCF, the
// line number for the map, empty for the file as a whole.
struct Input_error : std::runtime_error {
  Input_error(std::string where, const std::string &what, bool in_map = false)
      : std::runtime_error(what), where(std::move(where)), in_map(in_map) {}
  std::string where;
  bool in_map;  // the fault lies in the population map, not the VCF
};

// Sites read and, for each reason, how many were left out (each site counts
// once, under the first reason that leaves it out, in this order).
struct Counters {
  std::uint64_t read = 0;
  std::uint64_t failed_pass = 0;
  std::uint64_t not_biallelic = 0;
  std::uint64_t not_snp = 0;
  std::uint64_t too_few_called = 0;  // some population with fewer than 2 called alleles
  std::string first_too_few;         // CHROM:POS of the first such site
  std::uint64_t below_maf = 0;
  std::uint64_t thinned = 0;
  std::uint64_t not_drawn = 0;  // beyond --max-loci
};

// The samples of the map and of the VCF, matched.
struct Samples {
  std::size_t in_vcf = 0;            // samples of the VCF
  std::size_t ignored = 0;           // of the VCF, not in the map
  std::size_t left_out = 0;          // of the VCF, in a population left out
  std::vector<std::string> missing;  // of the map, not in the VCF
  std::vector<std::size_t>
      per_population;              // per population of the map: its samples found in the VCF
  std::vector<std::size_t> kept;   // the populations of the map converted, in map order
  std::vector<std::size_t> empty;  // the populations of the map with no sample in the VCF
  std::vector<int> population_of;  // per VCF sample: its place among the kept, or -1
};

// The calls of every kept population over the sites examined (those that
// pass --pass, --biallelic and --snps): the genes of its samples' genotypes,
// those called, and the sites where fewer than 2 were called.
struct Calls {
  std::uint64_t sites = 0;
  std::vector<std::uint64_t> genes, called, short_sites;

  void reset(std::size_t populations);
  void add(const vcf_site::Tally &tally);
  void add(const Calls &other);
};

// Where the kept sites go, one by one in file order, instead of into
// Conversion::loci: their contig, position (from 1) and locus.
using Site_sink =
    std::function<void(const std::string &contig, std::int64_t position, vcf_site::Locus &&locus)>;

struct Conversion {
  Samples samples;
  Counters counters;
  Calls calls;
  std::vector<std::string>
      undefined_contigs;              // chromosomes the header does not define, in file order
  std::vector<vcf_site::Locus> loci;  // in file order
  std::uint64_t streamed = 0;         // the sites kept and handed to a sink instead
  std::size_t monomorphic() const;
};

// Matches the map against the samples of a VCF header, leaving out the
// populations marked in `left_out` (by the map's order; empty: none) and,
// with --skip-empty-populations, those with no sample in the VCF. Throws
// Input_error when, without it, a population of the map has no sample in
// the VCF.
Samples match_samples(const popmap::Population_map &map,
                      const std::vector<std::string> &vcf_samples,
                      const vcf_settings::Settings &settings,
                      const std::vector<bool> &left_out = {});

// Reads `settings.input` once, the records decoded by the tasks of
// `threads` (settings.threads of them, or one per usable CPU), the
// populations marked in `left_out` left out. Throws Input_error on a fault
// of the file or when a population has no sample in it.
// With a sink, the sites kept go to it as they are read, and --max-loci
// draws nothing.
Conversion convert(const popmap::Population_map &map, const vcf_settings::Settings &settings,
                   pool::Pool &threads, const std::vector<bool> &left_out = {},
                   const Site_sink &sink = {});

}  // namespace vcf_convert
