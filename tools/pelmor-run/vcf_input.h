// pelmor-run's VCF and BCF input: what the first bytes of a file are, the
// options for such a file as pelmor-vcf checks them, and its conversion by
// pelmor-vcf's own code. Built with htslib (vcf_input.cpp) or, where htslib
// is missing, without it (vcf_absent.cpp): such a pelmor-run still tells a
// VCF or BCF file by its first bytes, and refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings.h"

namespace run::vcf_input {

// Whether this pelmor-run reads VCF and BCF files (it was built with
// htslib).
extern const bool available;

// What a file is, from its first bytes, as far as the input must know.
struct Format {
  enum class Kind {
    unreadable,  // the file cannot be opened or read
    genotypes,   // a VCF or BCF file, plain or compressed
    other_data,  // sequencing data of another kind (SAM, BAM, CRAM, an index, ...)
    compressed,  // compressed, and no VCF or BCF that this build can see
    text,        // anything else, for the reader of data files and GENEPOP
  };
  Kind kind = Kind::unreadable;
  std::string description;  // "VCF version 4.2 BGZF-compressed variant calling data", for messages
};

Format detect(const std::string &path);

// Checks the forwarded options as pelmor-vcf would, before anything runs;
// throws OptionError. A build without htslib checks nothing: it reads no
// file those options would apply to.
void check_options(const Settings &settings);

// A VCF or BCF file converted into a data file and its table of missing
// data, with the conversion's messages and the populations lacking calls at
// most sites.
struct Converted {
  std::string data;
  std::string missing;
  std::vector<std::string> messages;
  std::string costliest;
};

// Throws OptionError or RunError.
Converted convert(const Settings &settings);

// A VCF or BCF file read in one pass, each site the filters keep handed
// over at once, in file order: its contig, position (from 1), and per
// population its allele counts (`alleles` of them, the alleles no
// population carries left out) and called alleles. A site that `site`
// refuses (std::runtime_error) stops the pass, told at the site.
using Site = std::function<void(const std::string &contig, std::int64_t position,
                                const std::uint32_t *counts, const std::uint32_t *called,
                                std::size_t populations, std::size_t alleles)>;

// What such a pass leaves besides the sites.
struct Streamed {
  std::vector<std::string> names;  // of the populations, as #P would write them
  std::string missing;
  std::vector<std::string> messages;
  std::string costliest;
};

// Throws OptionError or RunError.
Streamed stream(const Settings &settings, const Site &site);

}  // namespace run::vcf_input
