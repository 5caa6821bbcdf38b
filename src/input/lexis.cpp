// The two lexical routines every reader of the data file calls: getn for the
// value of a directive (a number, or the number of elements of a
// parenthesised list) and endcom for the rest of a comment.
#include <cstdio>

#include "input.h"
#include "lexis.h"

namespace {

// A list's size is the signed result of getn.
constexpr int largest_list_size = 32767;

int read_number(std::FILE *filein, int c, Count *number) {
  unsigned value = static_cast<unsigned>(c - '0');
  for (c = reading::next(filein); reading::is_digit(c); c = reading::next(filein)) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > reading::largest_count) return reading::number_too_big;
  }
  *number = static_cast<Count>(value);
  if (c == EOF) return -1;
  std::ungetc(c, filein);
  return 0;
}

// The value of a list is its number of elements; its size, 1 + the
// characters between the parentheses other than line breaks, is exactly the
// bytes its elements take as NUL-terminated names.
int read_list(std::FILE *filein, Count *number) {
  *number = 1;
  int size = 1;
  for (;;) {
    const int c = reading::next(filein);
    if (c == EOF) return -4;
    if (reading::is_line_break(c)) continue;
    if (c == ')') return size;
    if (size == largest_list_size) return reading::list_too_long;
    ++size;
    if (c == ',') ++*number;
  }
}

}  // namespace

int getn(std::FILE *filein, Count *number) {
  if (int skipped = reading::skip_to_equals(filein)) return skipped;
  int c = EOF;
  switch (reading::pass_gap(filein, c)) {
    case reading::Gap::stray_slash: return -5;
    case reading::Gap::unended_comment: return -6;
    case reading::Gap::passed: break;
  }
  if (reading::is_digit(c)) return read_number(filein, c, number);
  if (c == '(') return read_list(filein, number);
  return c == EOF ? -7 : -8;
}

// Comments do not nest; a run of asterisks before the slash still closes.
int endcom(std::FILE *filein) {
  int c = reading::next(filein);
  for (;;) {
    if (c == EOF) return 1;
    if (c != '*') {
      c = reading::next(filein);
      continue;
    }
    c = reading::next(filein);
    if (c == '/') return 0;
  }
}
