// VCF text parsed on many threads against the one header of the file.
//
// htslib's vcf_parse adds to the header each contig, FILTER, INFO or FORMAT
// tag a line uses and the header lacks, and keeps the FORMAT fields of the
// record it parses in a buffer of the header. A line that adds nothing only
// reads the header's dictionaries. So the reading thread checks every line
// first (defines_all_of) and parses the rare line that adds a definition
// against the header itself while no worker parses, and each worker parses
// through a View: the header's dictionaries, shared, and a buffer of its
// own. The header is read once and never copied, whatever the number of
// samples, the size of its dictionaries or the number of threads.
#pragma once

#include <htslib/vcf.h>

#include <string_view>

namespace vcf_header {

// Whether parsing the VCF data line `line` (up to its first NUL, as htslib
// reads it) would leave `header` as it is: its CHROM is a contig of the
// header, each of its FILTERs is defined, and so is each of its INFO keys
// and, when the header has samples, each of its FORMAT keys.
bool defines_all_of(const bcf_hdr_t *header, std::string_view line);

// A worker's view of the header, for vcf_parse.
class View {
 public:
  View() = default;
  ~View();
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  // The view of `header` as it stands now: taken again after the header
  // grew, as its dictionaries may then have moved.
  bcf_hdr_t *of(const bcf_hdr_t *header);

 private:
  bcf_hdr_t view_{};
};

}  // namespace vcf_header
