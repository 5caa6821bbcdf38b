// What kind of file the user gave pelmor-run, told from its content (not
// its name): a pelmor data file, a VCF or BCF file (plain or compressed), or
// a GENEPOP file. Anything else is refused with what it looks like.
#pragma once

#include <string>
#include <string_view>

namespace run {

enum class InputKind { data_file, vcf, genepop };

struct Recognised {
  InputKind kind = InputKind::data_file;
  std::string description;  // "VCF version 4.2 BGZF-compressed variant calling data", for messages
};

// Throws RunError for a file that is none of the three, saying what it
// looks like and what pelmor-run reads. A file that cannot be opened is
// taken as a data file, whose reader says why.
Recognised recognise(const std::string &path);

// A name for the kind in messages: "a pelmor data file", "a VCF or BCF
// file", "a GENEPOP file".
const char *kind_name(InputKind kind);

}  // namespace run
