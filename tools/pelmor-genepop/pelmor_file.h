// From allele tallies to a pelmor data file: which loci and populations can
// be written, which loci are monomorphic, and the text of the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data_file.h"
#include "genepop.h"
#include "missing.h"

namespace pelmor_file {

using data_file::Limit_error;
using data_file::min_genes;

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
  std::vector<std::string> names;    // of the populations written, unique
  std::vector<std::string> renamed;  // one line per name given a suffix
};

// Decides what is written. Loci typed in no population (fewer than
// min_genes genes everywhere) are always left out; any other shortfall
// leaves out the locus or, with drop_population, the population. Throws
// Limit_error when the result exceeds pelmor's limits or holds no population.
Plan plan_conversion(const genepop::Genotypes &data, const Options &options);

// One line per locus or population left out, as "locus Loc4 left out: ...".
std::vector<std::string> notes(const genepop::Genotypes &data, const Plan &plan);

// The name of a population in the #P list: the name on its Pop line or, for
// a bare "Pop", its first individual's name, with the characters that would
// break the list replaced by '_' (before repeated names get their suffix).
std::string population_name(const genepop::Genotypes &data, std::size_t population);

// The missing data of every population in file order, over all loci of the
// file: its individuals, their genes (two per diploid locus, one per
// haploid one), those typed, and the loci with fewer than 2 typed genes.
std::vector<missing::Row> missing_rows(const genepop::Genotypes &data, const Plan &plan);

// The whole pelmor data file.
std::string write_pelmor(const genepop::Genotypes &data, const Plan &plan,
                         std::string_view source_name);

}  // namespace pelmor_file
