// What the three readers of the data file share: single characters through
// the stream's own buffer (no call into the system per character), the
// classes of characters the format knows, the walk to the "=" of a
// directive, and the two results one module hands to another beyond those
// every caller knows.
#pragma once

#include <cstdio>

#include <sys/stat.h>

#include "diag.h"
#include "input.h"

namespace reading {

// The data file is read twice, from its start each time, so it must be a
// regular file: a directory reads as an empty file, and a pipe or a device
// such as /dev/zero would give a second pass other data than the first, or
// never end. Anything else is refused as a file that cannot be opened; the
// type is looked at before the file is opened, since opening a pipe waits
// for its writer.
inline std::FILE *open_data_file(const char *name) {
  struct stat status;
  if (name == nullptr || ::stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  return std::fopen(name, "r");
}

// Files are read by one reader at a time, so the stream's lock is not needed.
inline int next(std::FILE *file) { return getc_unlocked(file); }

// The characters of a frequency block, read one at a time, and the stream
// positioned after the last of them for another reader (`stream`).
class Cursor {
 public:
  explicit Cursor(std::FILE *file) : file_(file) {}
  Cursor(const Cursor &) = delete;
  Cursor &operator=(const Cursor &) = delete;

  int next() { return getc_unlocked(file_); }
  std::FILE *stream() { return file_; }

 private:
  std::FILE *file_;
};

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Line feed, vertical tab, form feed and carriage return: dropped inside a
// parenthesised list, so that a list may be spread over several lines.
inline bool is_line_break(int c) { return c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline bool is_blank(int c) { return c == ' ' || c == '\t' || is_line_break(c); }

constexpr int unended_comment = -2;
constexpr int no_equals = -3;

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

// After a "/": a "/*" comment is passed over whole. Returns the character
// to examine next, or EOF at the end of the file, which a comment without
// its end reaches after the reader's warning `no_end`.
inline int pass_comment(std::FILE *file, const char *no_end) {
  const int c = next(file);
  if (c != '*') return c;
  if (endcom(file) != 0) {
    diag::warning(no_end);
    return EOF;
  }
  return next(file);
}

// The code of estss for a sample size below 2 genes, the one failure whose
// locus the loading pass names as well.
constexpr int sample_size_below_two = 5;

// estss in parts, so that the loading pass can take a locus's pairwise sums
// elsewhere once its frequencies have passed the checks: the checks, with
// their messages and codes, population by population ...
int check_frequencies(const size_r *gf, Count number_populations, Count number_alleles);
// ... and the sums of the locus and of each population (all but the pairs).
void set_locus_sums(Locdata *locus, const size_r *gf, Count number_populations,
                    Count number_alleles);

}  // namespace reading
