// The VCF and BCF input of a pelmor-run built without htslib: a VCF or BCF
// file and compressed data are told by their first bytes, so that they are
// refused with the reason instead of being read as a data file; nothing is
// converted.
#include <cstdio>
#include <string>
#include <string_view>

#include "run_analysis.h"
#include "vcf_input.h"

namespace run::vcf_input {

namespace {

struct Signature {
  std::string_view bytes;
  Format::Kind kind;
  const char *description;
};

// The first bytes of each kind (a compressed VCF is BGZF, which is gzip).
constexpr Signature signatures[] = {
    {"##fileformat=VCF", Format::Kind::genotypes, "a VCF file"},
    {"BCF\2", Format::Kind::genotypes, "a BCF file"},
    {"BCF\4", Format::Kind::genotypes, "a BCF file"},
    {"\x1f\x8b", Format::Kind::compressed, "gzip-compressed data"},
    {"BZh", Format::Kind::compressed, "bzip2-compressed data"},
    {"\xfd"
     "7zXZ",
     Format::Kind::compressed, "XZ-compressed data"},
    {"\x28\xb5\x2f\xfd", Format::Kind::compressed, "Zstandard-compressed data"},
};

}  // namespace

const bool available = false;

Format detect(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  char bytes[16];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  const bool read = !std::ferror(file);
  std::fclose(file);
  if (!read) return {};
  const std::string_view first(bytes, got);
  for (const Signature &signature : signatures)
    if (first.substr(0, signature.bytes.size()) == signature.bytes)
      return {signature.kind, signature.description};
  return {Format::Kind::text, {}};
}

void check_options(const Settings &) {}

namespace {

[[noreturn]] void refuse(const Settings &settings) {
  throw RunError(settings.data_file +
                 ": a VCF or BCF file, which a pelmor-run built without htslib does not read");
}

}  // namespace

Converted convert(const Settings &settings) { refuse(settings); }

Streamed stream(const Settings &settings, const Site &) { refuse(settings); }

}  // namespace run::vcf_input
