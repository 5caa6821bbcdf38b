// Recognising UTF-16 and UTF-32 text from its first bytes.
#include "text_encoding.h"

#include <algorithm>
#include <cstring>

#include "input_shape.h"

namespace text_encoding {

namespace {

bool begins_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether the first two characters of `start`, of `width` bytes each, are
// ASCII and not NUL, with their one byte at `at` within the character.
bool two_ascii_characters(std::string_view start, std::size_t width, std::size_t at) {
  if (start.size() < 2 * width) return false;
  for (std::size_t i = 0; i < 2 * width; ++i) {
    const unsigned char byte = static_cast<unsigned char>(start[i]);
    const bool the_character = i % width == at;
    if (the_character ? (byte == 0 || byte > 0x7f) : byte != 0) return false;
  }
  return true;
}

std::string without_order(const char *name) { return std::string(name, std::strlen(name) - 2); }

// `path` with ".utf8" before its extension, as the converted file's name.
std::string converted_name(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2))
    return path + ".utf8";
  return path.substr(0, dot) + ".utf8" + path.substr(dot);
}

// A file name as a shell reads it back: quoted when it holds more than
// letters, digits and . _ - + /.
std::string for_the_shell(const std::string &name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-+/").find(c) != std::string_view::npos;
  });
  if (plain) return name;
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::optional<Wide_text> wide_encoding(std::string_view start) {
  using namespace std::string_view_literals;
  if (begins_with(start, "\xFF\xFE\0\0"sv)) return Wide_text{"UTF-32LE", true};
  if (begins_with(start, "\0\0\xFE\xFF"sv)) return Wide_text{"UTF-32BE", true};
  if (begins_with(start, "\xFF\xFE"sv)) return Wide_text{"UTF-16LE", true};
  if (begins_with(start, "\xFE\xFF"sv)) return Wide_text{"UTF-16BE", true};
  if (two_ascii_characters(start, 4, 0)) return Wide_text{"UTF-32LE", false};
  if (two_ascii_characters(start, 4, 3)) return Wide_text{"UTF-32BE", false};
  if (two_ascii_characters(start, 2, 0)) return Wide_text{"UTF-16LE", false};
  if (two_ascii_characters(start, 2, 1)) return Wide_text{"UTF-16BE", false};
  return std::nullopt;
}

std::string conversion_advice(const Wide_text &encoding, const std::string &path,
                              const std::string &program) {
  // With a byte-order mark iconv's UTF-16 and UTF-32 read either order and
  // drop the mark; without one the order must be named.
  const std::string family = without_order(encoding.name);
  const std::string from = encoding.marked ? family : encoding.name;
  const std::string said = "is " + family + " text, and " + program + " reads UTF-8: ";
  const std::string iconv = "iconv -f " + from + " -t UTF-8 ";
  if (path == "-")
    return said + "convert it on the way in, e.g. with " + iconv + "FILE | " + program + " -";
  return said + "convert it first, e.g. with " + iconv + for_the_shell(path) + " > " +
         for_the_shell(converted_name(path));
}

std::optional<Wide_text> wide_encoding_of_file(const std::string &path) {
  return wide_encoding(input_shape::first_bytes(path, 8));
}

}  // namespace text_encoding
