// The analysis of one data file, through the engine's stages alone: the
// scan and the loading pass, the summary statistics, every chosen distance
// and every chosen tree with its bootstrap, in pelmor's order. The results
// are kept in memory for the writers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

struct DistanceResult {
  const Distance_stage *kind = nullptr;
  std::vector<double> values;  // packed pairwise order
  std::vector<double> errors;  // standard errors, for a kind that has them
  // The bootstrap's interval of every pair, from the replicates of the
  // distance's first tree; none without a bootstrap.
  std::vector<bootstrap::Interval> intervals;
  // With --jackknife: the delete-one-locus jackknife standard error of
  // every pair.
  std::vector<double> jackknife_errors;
};

struct TreeResult {
  const Distance_stage *kind = nullptr;
  Tree_method method = Tree_method::nj;
  Btbrnlist branches{};  // the observed tree with its bootstrap counts
  std::vector<Btbrn> branch_store;
  std::vector<unsigned char> partition_store;
  // With a bootstrap: the majority-rule consensus of the replicates' trees,
  // and with --write-replicates each replicate's tree as a Newick line.
  std::optional<exports::RootedTree> consensus;
  std::vector<std::string> replicate_trees;
};

struct Results {
  Sizes sizes;
  std::vector<std::string> names;  // as the data file gives them
  std::vector<double> heterozygosity;
  std::vector<double> variance;
  double ht = 0;
  double hs = 0;
  // The bootstrap's intervals of Ht, Hs and Gst over all loci, from the
  // replicates of the first distance's first tree; none without them.
  std::vector<bootstrap::Interval> overall;  // Ht, Hs, Gst
  std::vector<LocusGst> loci;  // registered loci, in file order
  std::vector<DistanceResult> distances;
  std::vector<TreeResult> trees;
  Warnings warnings;
  std::vector<std::string> conversion;  // what the conversion of a genotype file told, for summary.txt
  std::vector<std::string> ordination_notes;  // a line of summary.txt per distance
};

// Told at every step of the run, before it is taken.
using Progress = std::function<void(const Step &)>;

// The whole analysis; throws RunError.
Results analyse(const Settings &settings, const Progress &progress);

// The standard error of a heterozygosity: the square root of its variance,
// NaN for a negative variance (which pelmor reports as "n/a").
double standard_error(double variance);

}  // namespace run
