// Sums files: the block sums of a part of a genome (pelmor-vcf --sums), so
// that parts summed on many machines merge, in the order given, into the
// sums of one run over the whole (pelmor-run --sums). The layout is
// described in docs/sums_files.md.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "blocks.h"

namespace sums_file {

// The rule of the sample size every file of this version follows: at each
// site, a population's sample size is the number of its alleles called, and
// a site is kept only where every population has at least two.
constexpr char called_alleles_rule[] = "called alleles, at least 2 in every population";

// What a file says about how its sums were made. Files merge only where
// everything but `region` and `producer` agrees.
struct Header {
  std::string producer;                  // "pelmor-vcf 1.4.0"
  std::vector<std::string> populations;  // in the order of the sums
  std::string sample_size_rule = called_alleles_rule;
  std::vector<std::string> distances;  // the distances the sums serve, by name
  std::string filters;  // the site filters as options ("--pass --biallelic"), region aside
  std::string region;   // the region read, or empty for the whole file
  blocks::Rule rule;
};

struct Sums {
  Header header;
  blocks::Record record;
};

// A fault of a sums file or of a merge, said as "FILE: what is wrong".
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes `sums` to `path` under a temporary name beside it, renamed into
// place when complete, so that a failed write leaves no file or the old one.
void write(const std::string &path, const Sums &sums);

// Reads the file at `path`; a file too short, too long, with a checksum
// that does not match, or of another format is refused.
Sums read(const std::string &path);

// The bytes that reading and merging these files takes, from their
// headers alone, so that a run can be refused before it reads them.
std::uint64_t bytes_of(const std::vector<std::string> &paths);

// The files in the order given merged into one: their populations and
// settings must agree, and their blocks follow each other in site order.
// `names[i]` names `parts[i]` in the messages.
Sums merge(std::vector<Sums> parts, const std::vector<std::string> &names);

// The files at `paths` read one after the other and merged as merge does,
// each file's sums let go once they are merged.
Sums read_and_merge(const std::vector<std::string> &paths);

// CRC-32 (the polynomial of zlib and PNG) of `bytes` after `crc`.
std::uint32_t crc32(std::uint32_t crc, const unsigned char *bytes, std::size_t count);

}  // namespace sums_file
