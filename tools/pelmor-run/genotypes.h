// A genotype file given to pelmor-run: converted, through the converters'
// own code, into a data file that the analysis reads and that goes into the
// output folder (data.dat) with the table of missing data (missing.tsv), so
// that the run can be repeated with pelmor on the data file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run_analysis.h"
#include "files.h"
#include "recognise.h"
#include "settings.h"

namespace run {

// The name of the converted data file in the output folder.
constexpr char converted_name[] = "data.dat";

// Checks the options for a genotype file as the converters would, before
// anything runs; throws OptionError.
void check_genotype_options(const Settings &settings);

// The input of a run: the data file itself, or the data file converted from
// a genotype file into a temporary folder, removed with this object.
class Input {
 public:
  // Recognises settings.data_file and converts a genotype file; throws
  // RunError (a file of no kind pelmor-run reads, an option that does not
  // apply to it, a fault of the conversion). `made` is told the temporary
  // folder as soon as it is made, before anything is written into it.
  explicit Input(const Settings &settings,
                 const std::function<void(const std::string &)> &made = {});
  ~Input();
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // The settings of the analysis: the converted data file as its data file.
  const Settings &analysed() const { return analysed_; }
  // The conversion's notes and warnings into the results, and its files
  // (data.dat, missing.tsv) before the others.
  void add_to(Results &results, std::vector<OutputFile> &files) const;

 private:
  Settings analysed_;
  std::string folder_;  // the temporary folder, or empty
  std::string data_, missing_;
  std::vector<std::string> messages_;
  std::string costliest_;
  std::string unit_;  // of the costliest: "sites" or "loci"
};

}  // namespace run
