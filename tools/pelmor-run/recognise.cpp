// Recognising the input: htslib tells VCF and BCF (and other formats of
// sequencing data, and compression) from the first bytes; the first block
// of an uncompressed text tells GENEPOP from a data file.
#include "recognise.h"

#include <htslib/hfile.h>
#include <htslib/hts.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "analysis.h"

namespace run {

namespace {

// Enough for a title, a long list of locus names and the first individual.
constexpr std::size_t inspected_bytes = 1 << 16;

struct Detected {
  bool opened = false;
  htsFormat format{};
  std::string description;
};

Detected detect(const std::string &path) {
  Detected detected;
  hFILE *file = hopen(path.c_str(), "r");
  if (file == nullptr) return detected;
  detected.opened = hts_detect_format(file, &detected.format) == 0;
  if (hclose(file) != 0) detected.opened = false;
  if (!detected.opened) return detected;
  const std::unique_ptr<char, decltype(&std::free)> description(hts_format_description(&detected.format), &std::free);
  if (description) detected.description = description.get();
  return detected;
}

std::string first_block(const std::string &path) {
  std::string text(inspected_bytes, '\0');
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// Text holds no NUL byte and few control characters other than the blanks
// and line ends (a UTF-8 name is text).
bool is_binary(std::string_view text) {
  std::size_t control = 0;
  for (const unsigned char c : text) {
    if (c == 0) return true;
    control += c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
  }
  return control * 100 > text.size();
}

std::string_view trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

bool is_pop_line(std::string_view line) {
  if (line.size() < 3) return false;
  const bool pop = (line[0] | 0x20) == 'p' && (line[1] | 0x20) == 'o' && (line[2] | 0x20) == 'p';
  return pop && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

bool is_individual(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view genotypes = trimmed(line.substr(comma + 1));
  return !genotypes.empty() && std::all_of(genotypes.begin(), genotypes.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t';
  });
}

std::string reads() {
  return "pelmor-run reads a pelmor data file, a GENEPOP file, or a VCF or BCF file with --popmap";
}

}  // namespace

bool looks_like_genepop(std::string_view text) {
  std::size_t number = 0;
  bool after_pop = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    ++number;
    if (after_pop) return is_individual(line);
    after_pop = number > 1 && is_pop_line(line);
  }
  return false;
}

const char *kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::vcf: return "a VCF or BCF file";
    case InputKind::genepop: return "a GENEPOP file";
    default: return "a pelmor data file";
  }
}

Recognised recognise(const std::string &path) {
  const Detected detected = detect(path);
  if (!detected.opened) return {};
  const htsFormat &format = detected.format;
  if (format.format == vcf || format.format == bcf) return {InputKind::vcf, detected.description};
  if (format.format != unknown_format && format.format != text_format && format.format != empty_format)
    throw RunError(path + ": is " + detected.description + ", not genotypes: " + reads());
  if (format.compression != no_compression)
    throw RunError(path + ": is " + detected.description + ", not a VCF or BCF file: a data file or a GENEPOP file " +
                   "pelmor-run reads uncompressed (decompress it first, as with gunzip)");
  const std::string text = first_block(path);
  if (is_binary(text)) throw RunError(path + ": is a binary file, not genotypes: " + reads());
  if (looks_like_genepop(text)) return {InputKind::genepop, "GENEPOP"};
  return {InputKind::data_file, "pelmor data file"};
}

}  // namespace run
