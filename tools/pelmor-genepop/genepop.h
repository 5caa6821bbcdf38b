// Reading a GENEPOP genotype file into allele tallies: for every population
// and every locus, how many typed genes carry each allele.
//
// The GENEPOP text format: a title line; the locus names, one per line or
// separated by commas (on one or several lines); then the populations, each
// opened by a line that reads "Pop" in any case, alone or followed by blanks
// and the population's name ("Pop Borgou"), each individual on one line
// as `name , genotype genotype ...`. A genotype is written in digits only:
// 2 or 3 digits for the one gene of a haploid individual, 4 or 6 digits for
// the two genes of a diploid one (2 or 3 digits per gene). The allele code 0
// (00 or 000) is a gene that was not typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace genepop {

// A fault of the input, found at a line (counted from 1) and, where it lies
// on an individual's line or in the list of locus names, at a field.
struct Input_error : std::runtime_error {
  Input_error(std::size_t line, std::string field, const std::string &what)
      : std::runtime_error(what), line(line), field(std::move(field)) {}
  std::size_t line;
  std::string field;  // "field 3 (locus Loc3)", "name field", or empty
};

// The message of an Input_error as the user reads it, after the file name:
// "line 9, field 3 (locus Loc3): genotype ...".
std::string describe(const Input_error &error);

struct Allele_count {
  std::uint16_t code;  // 1 ... 999
  std::uint64_t count;
};

// The genes of one population typed at one locus.
struct Locus_tally {
  std::vector<Allele_count> alleles;  // in the order first met
  std::uint64_t genes = 0;            // typed genes: the sample size
};

struct Locus {
  std::string name;
  std::size_t header_line = 0;
  // Digits of every genotype at this locus, fixed by its first genotype:
  // 2 or 3 (haploid), 4 or 6 (diploid); 0 while none has been read.
  int width = 0;
  std::size_t width_line = 0;  // the line of that first genotype

  bool diploid() const { return width == 4 || width == 6; }
  int digits_per_gene() const { return diploid() ? width / 2 : width; }
};

struct Population {
  std::size_t pop_line = 0;      // its "Pop" line
  std::string name;              // the text after "Pop", trimmed; empty for a bare "Pop"
  std::string first_individual;  // the name before the comma, trimmed
  std::size_t first_line = 0;
  std::size_t individuals = 0;
  std::vector<Locus_tally> loci;  // one per locus, in header order
};

struct Genotypes {
  std::string title;
  std::vector<Locus> loci;
  std::vector<Population> populations;
};

// Reads a whole GENEPOP file held in `text`; throws Input_error at the first
// fault. Line ends may be "\n", "\r\n" or a lone "\r".
Genotypes read_genepop(std::string_view text);

}  // namespace genepop
