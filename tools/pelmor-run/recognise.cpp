// Recognising the input: the VCF and BCF input (htslib, where pelmor-run is
// built with it) tells VCF and BCF, other formats of sequencing data and
// compression from the first bytes; the shape of the first block of an
// uncompressed text tells GENEPOP from a data file.
#include "recognise.h"

#include "input_shape.h"
#include "run_analysis.h"
#include "text_encoding.h"
#include "vcf_input.h"

namespace run {

namespace {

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
  if (!vcf_input::available)
    return "this pelmor-run reads a pelmor data file or a GENEPOP file (a VCF or BCF file only "
           "when built with htslib)";
  return "pelmor-run reads a pelmor data file, a GENEPOP file, or a VCF or BCF file with --popmap";
}

// A VCF or BCF file given to a pelmor-run built without htslib.
RunError without_htslib(const std::string &path, const vcf_input::Format &format) {
  return RunError(
      path + ": is " + format.description +
      ", which this pelmor-run does not read: it was built without htslib (build it again where "
      "Debian's libhts-dev is installed)");
}

// Compressed data other than a VCF or BCF file, or, without htslib, any
// compressed data at all: nothing can be seen inside it.
RunError compressed(const std::string &path, const vcf_input::Format &format) {
  if (!vcf_input::available)
    return RunError(path + ": is " + format.description +
                    ", which this pelmor-run, built without htslib, cannot look into: a data file "
                    "or a GENEPOP file "
                    "it reads uncompressed (decompress it first, as with gunzip), and a VCF or BCF "
                    "file not at all");
  return RunError(path + ": is " + format.description +
                  ", not a VCF or BCF file: a data file or a GENEPOP file pelmor-run reads "
                  "uncompressed (decompress "
                  "it first, as with gunzip)");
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
  using Kind = vcf_input::Format::Kind;
  const vcf_input::Format format = vcf_input::detect(path);
  switch (format.kind) {
    case Kind::unreadable: return {};
    case Kind::genotypes:
      if (!vcf_input::available) throw without_htslib(path, format);
      return {InputKind::vcf, format.description};
    case Kind::other_data:
      throw RunError(path + ": is " + format.description + ", not genotypes: " + reads());
    case Kind::compressed: throw compressed(path, format);
    case Kind::text: break;
  }
  const std::string text = input_shape::first_bytes(path);
  if (is_binary(text)) throw RunError(path + ": is a binary file, not genotypes: " + reads());
  if (input_shape::looks_like_genepop(text)) return {InputKind::genepop, "GENEPOP"};
  return {InputKind::data_file, "pelmor data file"};
}

}  // namespace run
