// The pelmor data file written from a conversion: the comment block that
// says where the data came from and what was left out, "#P", "#M" and one
// "@L" block per polymorphic locus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "pool.h"
#include "popmap.h"
#include "settings.h"

namespace vcf_output {

struct Source {
  std::string input;  // as the user named it ("(standard input)" for -)
  std::string popmap;
  const vcf_settings::Settings *settings;
  const popmap::Population_map *map;
  std::vector<std::string> names;     // the populations' names in #P
  std::vector<std::string> renamed;   // notes on names given a suffix
  std::vector<std::string> left_out;  // the populations of the map left out, as "NAME (why)"
};

// What was read and left out, in one line for the standard error and the
// comment block: "1200 sites read; left out: ...".
std::string summary(const vcf_convert::Conversion &conversion,
                    const vcf_settings::Settings &settings);

// Throws data_file::Limit_error when pelmor could not count the loci, or
// when none is left.
void check_loci(const vcf_convert::Conversion &conversion, const vcf_settings::Settings &settings);

// The whole file, in pieces to be written one after the other; the blocks
// are formatted by the tasks of `threads`.
std::vector<std::string> write_data_file(const Source &source,
                                         const vcf_convert::Conversion &conversion,
                                         pool::Pool &threads);

}  // namespace vcf_output
