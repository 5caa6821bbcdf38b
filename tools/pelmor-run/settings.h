// pelmor-run's settings: everything the command line asks for, in one
// record that is read and checked before anything runs, drives the run and
// is echoed in summary.txt.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "export.h"
#include "stats.h"
#include "tree.h"
#include "ordination.h"

namespace run {

// A command line that cannot be run; the message says why.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Settings {
  std::string data_file;   // the file analysed: the one given or, for a genotype file, the one
                           // converted from it
  std::string input;       // the genotype file given and converted, or empty
  std::string input_kind;  // what it is, for summary.txt
  // The options for a genotype file as the converters read them ("--thin",
  // "1000"), and the name of each option given ("--thin").
  std::vector<std::string> genotype_arguments;
  std::vector<std::string> genotype_options;
  std::vector<const Distance_stage *> distances{
      &standard_distance()};                        // rows of the distance table, in its order
  std::vector<Tree_method> trees{Tree_method::nj};  // in pelmor's order: UPGMA first
  unsigned replicates = 0;
  unsigned seed = 1;               // pelmor's -sN: the generator starts from -seed
  std::string out_dir;             // given, or the data file's name without .dat, plus "-pelmor"
  exports::RootChoice root;        // of the neighbor-joining trees; UPGMA trees keep theirs
  std::string root_text = "file";  // as given
  exports::DrawingStyle style;     // of the tree drawings
  ordination::Correction correction = ordination::Correction::none;  // of the principal coordinates
  bool per_locus = false;
  bool phylip_relaxed = false;    // full names in D_relaxed.phy as well
  bool write_replicates = false;  // every replicate's tree in D_T_replicates.nwk
  bool jackknife = false;         // delete-one-locus standard errors in pairs.tsv
  // Genome blocks of a VCF or BCF file (either option given): windows of
  // block_bp bases of a contig, or runs of block_sites sites.
  bool blocks = false;
  std::uint64_t block_bp = 1000000;
  std::uint64_t block_sites = 0;
  // The sums files of --sums, merged in this order; empty without it.
  std::vector<std::string> sums;
  bool force = false;
  bool quiet = false;
  bool help = false;
  bool version = false;

  bool popmap_given() const;
};

constexpr unsigned largest_replicates = 65535;
constexpr unsigned largest_seed = 32767;

// The settings of a command line (the arguments after the program's name);
// throws OptionError.
Settings parse_settings(const std::vector<std::string> &arguments);

// The default output folder of a data file: its name, in the current
// folder, without a final ".dat", plus "-pelmor".
std::string default_out_dir(const std::string &data_file);

// The text of --help.
std::string usage_text();

}  // namespace run
