// A whole conversion of a GENEPOP file, as pelmor-genepop and pelmor-run
// make it: the genotypes tallied, what is written decided, the data file's
// text, the table of missing data, and what the user should be told.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "pelmor_file.h"

namespace genepop_conversion {

// A conversion that cannot be made; the message as the user reads it after
// the program's name: "in.gen: line 9, field 3 (locus Loc3): ...".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Result {
  std::string data;                   // the data file
  std::string missing;                // the table of missing data per population
  std::vector<std::string> messages;  // in order, each "note: ..." or "warning: ..."
  std::string costliest;              // "Borgou 3, Lagune 1 of 12 loci": who cost most loci
};

// Converts the GENEPOP text of the file named `name` ("-" for the standard
// input); takes the text, so that its memory is given back once the
// genotypes are tallied. Throws Failure.
Result convert_text(std::string text, const std::string &name, const pelmor_file::Options &options);

}  // namespace genepop_conversion
