// The analysis of one data file (analysis.h) as pelmor-run runs it: the
// settings into its plan, every message of the stages gathered into the
// warnings, a failure in words of the data file, the progress told at every
// step. The results are kept in memory for the writers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "export.h"
#include "intervals.h"
#include "progress.h"
#include "records.h"
#include "settings.h"
#include "stats.h"
#include "store.h"
#include "warnings.h"

namespace run {

// A run that cannot go on: the data file is faulty or a stage failed. The
// message is the whole line for the user ("DATA.dat:12: ..." or "...").
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LocusGst {
  std::string title;  // the locus's title as the data file gives it after "@L"
  double ht = 0;
  double hs = 0;
};

// A distance's values and a tree, as the analysis gives them.
using DistanceResult = analysis::Distance_result;
using TreeResult = analysis::Tree_result;

// The analysis's results with what pelmor-run adds to them for its files.
struct Results : analysis::Results {
  std::vector<LocusGst> loci;  // registered loci, in file order, by their titles
  Warnings warnings;
  std::vector<std::string>
      conversion;  // what the conversion of a genotype file told, for summary.txt
  std::vector<std::string> ordination_notes;  // a line of summary.txt per distance
  std::vector<std::string>
      blocks;  // a run over genome blocks: summary.txt's lines of its sites and blocks
};

// Told at every step of the run, before it is taken.
using Progress = std::function<void(const Step &)>;

// The whole analysis; throws RunError.
Results analyse(const Settings &settings, const Progress &progress);

// The standard error of a heterozygosity: the square root of its variance,
// NaN for a negative variance (which pelmor reports as "n/a").
double standard_error(double variance);

}  // namespace run
