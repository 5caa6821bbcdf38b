// The command line of pelmor-vcf, parsed into one settings record before
// anything is read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcf_settings {

struct Settings {
  std::string input;   // VCF or BCF; "-" for the standard input
  std::string popmap;  // the population map
  std::string
      pop_column;  // the map's column of populations, by its header's name; empty: the second
  bool skip_empty_populations =
      false;                   // leave out populations of the map with no sample in the VCF
  bool pass = false;           // FILTER PASS or "." only
  bool biallelic = false;      // REF and one ALT only
  bool snps = false;           // single-base REF and ALT only
  double min_maf = 0;          // the second most common allele's frequency at least this
  std::string region;          // CHR or CHR:FROM-TO, read through the file's index
  std::uint64_t thin = 0;      // at most one site per this many bases of a chromosome
  std::uint64_t max_loci = 0;  // a random subset of at most this many loci (0: all)
  std::uint64_t seed = 1;      // of that subset
  // Leave out every population with fewer than 2 called alleles at some site
  // (instead of those sites), and every population whose call rate is below
  // min_call_rate.
  bool drop_population = false;
  double min_call_rate = 0;
  std::string missing;   // the file of the table of missing data, or empty
  unsigned threads = 0;  // threads that decompress and decode; 0: the usable CPUs
  // The block sums of the sites into this sums file instead of a data file
  // on the standard output, in windows of block_bp bases of a contig or
  // runs of block_sites sites.
  std::string sums;
  std::uint64_t block_bp = 1000000;
  std::uint64_t block_sites = 0;
  bool block_bp_given = false;  // refused with --block-sites, and without --sums
  bool help = false;
  bool version = false;

  // The filters as options, for the comment block: "--pass --thin 1000".
  std::vector<std::string> filter_options() const;
  // Whether populations may be left out after the sites are read, which
  // takes a second pass over the file.
  bool drops_populations() const { return drop_population || min_call_rate > 0; }
};

struct Usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Usage_error naming the argument at fault. Options take their value
// as the next argument or after "=" ("--thin 1000", "--thin=1000").
Settings parse_command_line(const std::vector<std::string> &arguments);

extern const char usage[];

}  // namespace vcf_settings
