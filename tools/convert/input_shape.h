// What a genotype file looks like from its first bytes, so that a tool given
// a file of another kind can name the tool that reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace input_shape {

// Enough for a title, a long list of locus names and the first individual.
constexpr std::size_t inspected_bytes = 1 << 16;

// The first `limit` bytes of the regular file `path`; empty for a file that
// cannot be read, and for a pipe or device, which cannot be read twice.
std::string first_bytes(const std::string &path, std::size_t limit = inspected_bytes);

// Whether a text's first lines have the shape of a GENEPOP file: a title,
// the locus names, a line "Pop" (in any case, alone or followed by a blank)
// and after it an individual "name , genotype ...", in digits.
bool looks_like_genepop(std::string_view text);

// Whether the bytes begin a VCF file, plain ("##fileformat=VCF") or
// compressed (the gzip magic, which BGZF shares).
bool looks_like_vcf(std::string_view start);
bool is_gzip(std::string_view start);

}  // namespace input_shape
