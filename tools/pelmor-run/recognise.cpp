// Recognising the input: htslib tells VCF and BCF (and other formats of
// sequencing data, and compression) from the first bytes; the shape of the
// first block of an uncompressed text tells GENEPOP from a data file.
#include "recognise.h"

#include <htslib/hfile.h>
#include <htslib/hts.h>

#include <cstdlib>
#include <memory>

#include "run_analysis.h"
#include "input_shape.h"
#include "text_encoding.h"

namespace run {

namespace {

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

std::string reads() {
  return "pelmor-run reads a pelmor data file, a GENEPOP file, or a VCF or BCF file with --popmap";
}

}  // namespace

const char *kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::vcf: return "a VCF or BCF file";
    case InputKind::genepop: return "a GENEPOP file";
    default: return "a pelmor data file";
  }
}

Recognised recognise(const std::string &path) {
  // Every reader would take such text for NULs between the characters.
  if (const auto wide = text_encoding::wide_encoding_of_file(path))
    throw RunError(path + ": " + text_encoding::conversion_advice(*wide, path, "pelmor-run"));
  const Detected detected = detect(path);
  if (!detected.opened) return {};
  const htsFormat &format = detected.format;
  if (format.format == vcf || format.format == bcf) return {InputKind::vcf, detected.description};
  if (format.format != unknown_format && format.format != text_format && format.format != empty_format)
    throw RunError(path + ": is " + detected.description + ", not genotypes: " + reads());
  if (format.compression != no_compression)
    throw RunError(path + ": is " + detected.description + ", not a VCF or BCF file: a data file or a GENEPOP file " +
                   "pelmor-run reads uncompressed (decompress it first, as with gunzip)");
  const std::string text = input_shape::first_bytes(path);
  if (is_binary(text)) throw RunError(path + ": is a binary file, not genotypes: " + reads());
  if (input_shape::looks_like_genepop(text)) return {InputKind::genepop, "GENEPOP"};
  return {InputKind::data_file, "pelmor data file"};
}

}  // namespace run
