// A whole conversion of a VCF or BCF file, as pelmor-vcf and pelmor-run make
// it: the population map read, the file read (twice when populations may be
// left out after the calls are counted), the data file's text, the table of
// missing data, and what the user should be told.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert.h"
#include "pool.h"
#include "settings.h"

namespace vcf_conversion {

// A conversion that cannot be made; the message as the user reads it after
// the program's name: "in.vcf:chr1:120: the record cannot be read".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Result {
  std::vector<std::string> data;      // the data file, in pieces to write one after the other
  std::string missing;                // the table of missing data per population of the map
  std::vector<std::string> messages;  // in order, each "note: ..." or "warning: ..."
  std::string
      costliest;  // "CDX 211, KHV 198 of 381 sites": who cost most sites, or "none of 381 sites"
  std::vector<std::string> names;  // of the populations converted, as #P writes them
};

// Converts settings.input as the settings ask, on the threads of `threads`;
// throws Failure.
// With a sink the sites kept go to it (vcf_convert::convert), on the pass
// whose populations are final, and no data file is made.
Result convert_file(const vcf_settings::Settings &settings, pool::Pool &threads,
                    const vcf_convert::Site_sink &sink = {});

}  // namespace vcf_conversion
