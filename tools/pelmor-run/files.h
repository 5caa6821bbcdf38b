// The files of a run: their names and texts, made from the results before
// any of them is written.
#pragma once

#include <string>
#include <vector>

#include "run_analysis.h"
#include "settings.h"

namespace run {

struct OutputFile {
  std::string name;
  std::string text;
};

// Every result file but summary.txt, in the order they are listed. Files
// the data cannot give (PHYLIP and tree files with repeated population
// names) are left out with a warning added to `results`.
std::vector<OutputFile> result_files(const Settings &settings, Results &results);

// summary.txt: the run's settings, sizes, summary statistics, warnings and
// the files written (summary.txt last).
std::string summary_text(const Settings &settings, const Results &results,
                         const std::vector<std::string> &file_names);

}  // namespace run
