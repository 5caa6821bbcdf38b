// The check of a VCF line against the header, field by field as vcf_parse
// splits it, and the workers' views of the header.
#include "header_view.h"

#include <cstdlib>
#include <string>

namespace vcf_header {

namespace {

// The fields of a data line vcf_parse looks up in the header.
enum Column { chrom = 0, filter = 6, info = 7, format = 8 };

// Calls `each` with every piece of `field` between the separators, empty
// pieces too; stops at the first piece `each` refuses.
template <typename Each>
bool every_piece(std::string_view field, char separator, Each each) {
  for (;;) {
    const std::size_t end = field.find(separator);
    if (!each(field.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    field.remove_prefix(end + 1);
  }
}

class Lookup {
 public:
  explicit Lookup(const bcf_hdr_t *header) : header_(header) {}

  int samples() const { return bcf_hdr_nsamples(header_); }
  bool contig(std::string_view name) { return id(BCF_DT_CTG, name) >= 0; }
  // vcf_parse takes any name of the dictionary as a FILTER.
  bool named(std::string_view name) { return id(BCF_DT_ID, name) >= 0; }
  bool tag(int kind, std::string_view name) {
    const int found = id(BCF_DT_ID, name);
    return bcf_hdr_idinfo_exists(header_, kind, found);
  }

 private:
  int id(int dictionary, std::string_view name) {
    key_.assign(name);
    return bcf_hdr_id2int(header_, dictionary, key_.c_str());
  }
  const bcf_hdr_t *header_;
  std::string key_;
};

bool filters_defined(Lookup &lookup, std::string_view field) {
  if (field == ".") return true;
  if (!field.empty() && field.back() == ';')
    field.remove_suffix(1);  // vcf_parse drops one trailing ;
  return every_piece(field, ';', [&](std::string_view name) { return lookup.named(name); });
}

bool info_defined(Lookup &lookup, std::string_view field) {
  if (field == ".") return true;
  return every_piece(field, ';', [&](std::string_view entry) {
    const std::string_view key = entry.substr(0, entry.find('='));
    return key.empty() || lookup.tag(BCF_HL_INFO, key);  // vcf_parse skips an empty key
  });
}

bool format_defined(Lookup &lookup, std::string_view field) {
  return every_piece(field, ':', [&](std::string_view key) { return lookup.tag(BCF_HL_FMT, key); });
}

bool field_defined(Lookup &lookup, int column, std::string_view field) {
  switch (column) {
    case chrom: return lookup.contig(field);
    case filter: return filters_defined(lookup, field);
    case info: return info_defined(lookup, field);
    case format: return lookup.samples() == 0 || format_defined(lookup, field);
    default: return true;
  }
}

}  // namespace

bool defines_all_of(const bcf_hdr_t *header, std::string_view line) {
  line = line.substr(0, line.find('\0'));
  Lookup lookup(header);
  for (int column = chrom; column <= format; ++column) {
    const std::size_t end = line.find('\t');
    if (!field_defined(lookup, column, line.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    line.remove_prefix(end + 1);
  }
  return true;  // the samples' fields look nothing up
}

View::~View() { std::free(view_.mem.s); }

bcf_hdr_t *View::of(const bcf_hdr_t *header) {
  const kstring_t own = view_.mem;
  view_ = *header;
  view_.mem = own;
  return &view_;
}

}  // namespace vcf_header
