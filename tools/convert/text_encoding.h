// Text in UTF-16 or UTF-32, which editors on Windows write when asked for
// "Unicode": every ASCII character there comes with one or three NUL bytes.
// The tools read ASCII and UTF-8 (htslib too), so such a file is named for
// what it is before it is read, with the command that converts it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text_encoding {

struct Wide_text {
  const char *name;  // "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"
  bool marked;       // begins with a byte-order mark
};

// The encoding of a text whose first bytes are `start`, when it is one of
// two or four bytes a character: a byte-order mark, or (without one) two
// ASCII characters that are not NUL, each with its NUL bytes.
std::optional<Wide_text> wide_encoding(std::string_view start);

// "is UTF-16 text, and PROGRAM reads UTF-8: convert it first, e.g. with
// iconv -f UTF-16 -t UTF-8 FILE > NEW" for the file `path`, to follow
// "FILE: "; for "-", the standard input, the command converts on the way in.
std::string conversion_advice(const Wide_text &encoding, const std::string &path,
                              const std::string &program);

// The encoding of the regular file `path`, from its first bytes; nothing for
// a file that cannot be read, and for a pipe or device, which cannot be read
// twice.
std::optional<Wide_text> wide_encoding_of_file(const std::string &path);

}  // namespace text_encoding
