// From allele tallies to a pelmor data file: which loci and populations can
// be written, which loci are monomorphic, and the text of the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "genepop.h"

namespace pelmor_file {

// pelmor's own limits, which a converted file must respect to be loaded.
constexpr std::size_t max_populations = 362;        // pairs of populations in a 16-bit count
constexpr std::size_t max_loci = 65535;             // loci in a 16-bit count
constexpr std::size_t max_name_characters = 32766;  // characters between the parentheses of #P
// A sample of one gene leaves the unbiased estimate of the sum of squared
// frequencies, (n * sum - 1) / (n - 1), undefined.
constexpr std::uint64_t min_genes = 2;

struct Options {
  // Leave out a population that lacks typed genes at a locus, instead of the
  // locus.
  bool drop_population = false;
};

// A population with too few typed genes at a locus (genes < min_genes).
struct Shortfall {
  std::size_t population;
  std::size_t locus;
  std::uint64_t genes;
};

struct Left_out_locus {
  std::size_t locus;
  bool short_everywhere = false;  // no population has min_genes typed genes
  std::vector<Shortfall> shortfalls;
};

struct Left_out_population {
  std::size_t population;
  std::vector<Shortfall> shortfalls;
};

struct Block {
  std::size_t locus;
  std::vector<std::uint16_t> codes;  // its alleles, in increasing code order
};

struct Monomorphic {
  std::size_t locus;
  std::uint16_t code;  // the one allele every typed gene carries
};

struct Plan {
  std::vector<std::size_t> populations;  // the populations written, in file order
  std::vector<Block> blocks;
  std::vector<Monomorphic> monomorphic;
  std::vector<Left_out_locus> left_out_loci;
  std::vector<Left_out_population> left_out_populations;
};

// Data that converts but that pelmor could not load.
struct Limit_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decides what is written. Loci typed in no population (fewer than
// min_genes genes everywhere) are always left out; any other shortfall
// leaves out the locus or, with drop_population, the population. Throws
// Limit_error when the result exceeds pelmor's limits or holds no population.
Plan plan_conversion(const genepop::Genotypes &data, const Options &options);

// One line per locus or population left out, as "locus Loc4 left out: ...".
std::vector<std::string> notes(const genepop::Genotypes &data, const Plan &plan);

// The name of a population in the #P list: its first individual's name with
// the characters that would break the list replaced by '_'.
std::string population_name(const genepop::Genotypes &data, std::size_t population);

// A frequency as pelmor reads it: plain digits and at most one '.', no sign,
// no exponent, and exactly the double nearest to count / genes.
std::string frequency_text(std::uint64_t count, std::uint64_t genes);

// The whole pelmor data file.
std::string write_pelmor(const genepop::Genotypes &data, const Plan &plan, std::string_view source_name);

}  // namespace pelmor_file
