// The lexical layer of the data file, shared by its three readers: single
// characters through the stream's own buffer (no call into the system per
// character), the classes of characters the format knows, comments, and the
// walk to the "=" of a directive. `getn` and `endcom` (input.h) are the two
// routines of this layer that other code calls as well.
#pragma once

#include <cstdio>

#include "diag.h"
#include "input.h"

namespace reading {

// Files are read by one reader at a time, so the stream's lock is not needed.
inline int next(std::FILE *file) { return getc_unlocked(file); }

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Line feed, vertical tab, form feed and carriage return: dropped inside a
// parenthesised list, so that a list may be spread over several lines.
inline bool is_line_break(int c) { return c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline bool is_blank(int c) { return c == ' ' || c == '\t' || is_line_break(c); }

// The largest count the 16-bit counts of the records hold.
constexpr unsigned largest_count = 65535;

constexpr int unended_comment = -2;
constexpr int no_equals = -3;
// Results of getn beyond those every reader knows: a number that does not
// fit 16 bits, and a list whose size does not fit the signed result.
constexpr int number_too_big = -9;
constexpr int list_too_long = -10;

// Skips everything up to and including the "=" that introduces a directive's
// value. A comment is skipped as a whole (an "=" inside it does not count),
// and "/=" counts as the "=". Returns 0, unended_comment or no_equals.
inline int skip_to_equals(std::FILE *file) {
  int c = next(file);
  for (;;) {
    if (c == EOF) return no_equals;
    if (c == '=') return 0;
    if (c != '/') {
      c = next(file);
      continue;
    }
    c = next(file);
    if (c == '=') return 0;
    if (c == '*') {
      if (endcom(file) != 0) return unended_comment;
      c = next(file);
    }
  }
}

// What may stand between a directive's "=" and its value: blanks and whole
// comments are passed; a "/" that starts no comment, or a comment without
// its end, stops the walk.
enum class Gap { passed, stray_slash, unended_comment };

// Walks from after the "=" over blanks and comments to the first character
// of the value, left in `c` (EOF at the end of the file).
inline Gap pass_gap(std::FILE *file, int &c) {
  c = next(file);
  for (;;) {
    if (is_blank(c)) {
      c = next(file);
      continue;
    }
    if (c != '/') return Gap::passed;
    if (next(file) != '*') return Gap::stray_slash;
    if (endcom(file) != 0) return Gap::unended_comment;
    c = next(file);
  }
}

// Where a reader stands in the file: at the character it read last.
inline long position(std::FILE *file) {
  const long next = std::ftell(file);
  return next > 0 ? next - 1 : 0;
}

// A record of a reader, placed where it stands in the file.
inline void report_here(const char *module, std::FILE *file, diag::Form form,
                        const diag::Message &message) {
  diag::Record record = diag::record_of(module, message.code, form, message.text);
  record.position = position(file);
  diag::report(std::move(record));
}

// After a "/": a "/*" comment is passed over whole. Returns the character
// to examine next, or EOF at the end of the file, which a comment without
// its end reaches after the reader's warning `no_end`.
inline int pass_comment(const char *module, std::FILE *file, const diag::Message &no_end) {
  const int c = next(file);
  if (c != '*') return c;
  if (endcom(file) != 0) {
    report_here(module, file, diag::Form::warning, no_end);
    return EOF;
  }
  return next(file);
}

}  // namespace reading
