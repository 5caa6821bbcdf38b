// What the three readers of the data file share beyond its lexical layer
// (lexis.h): the opening of the file, the cursor over a frequency block, and
// the loading pass's use of estss in parts.
#pragma once

#include <cstdio>
#include <vector>

#include <sys/stat.h>

#include "input.h"
#include "lexis.h"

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

// Where each population's first number is in the locus block that begins
// where `filein` stands, read again as getgf read it (the numbers into gf).
std::vector<long> row_positions(std::FILE *filein, Otulist *poplist, size_r *gf,
                                Count number_populations, Count number_alleles,
                                Count size_population_names);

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
