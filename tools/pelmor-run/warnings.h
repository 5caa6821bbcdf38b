// The warnings of a run, each fact said once: what the stages reported, on
// the observed data and in the bootstrap replicates together, in
// pelmor-run's words, with the pairs or populations it concerns and what
// the program did about it:
//
//   ds: negative distances (Biwa / Suwa), in the observed data and in 300
//   of 300 bootstrap replicates of the nj tree: set to 0 before the tree
//   was built
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "diag.h"
#include "records.h"

namespace run {

// Where a message came from: the stage ("data file", "ds", "ds, nj tree")
// and the distance it belongs to (empty for none).
struct Place {
  std::string where;
  std::string distance;
};

// What the run had at hand when a stage reported its records, from which
// the pairs or populations a message concerns are found. Any may be null.
struct Evidence {
  const std::vector<std::string> *names = nullptr;  // the populations
  const Utmtx *distances = nullptr;
  const Utmtx *errors = nullptr;  // standard errors of the distances
  const Htrdata *heterozygosity = nullptr;
  const Loclist *loci = nullptr;                     // with the titles below
  const std::vector<std::string> *titles = nullptr;  // of the registered loci
};

// pelmor-run's own finding on the observed data, told like the stages'
// records: a population's average heterozygosity has a negative variance.
diag::Record negative_variance_found();

// How many replicates of one bootstrap (one distance and tree) a fact came in.
struct ReplicateCount {
  std::string of_what;  // "ds, nj tree"
  unsigned replicates = 0;
  unsigned of = 0;
};

// A record the stages report, in pelmor-run's words.
struct KnownMessage;

struct Warning {
  std::string where;                  // "data file", "ds", "average heterozygosity", ...
  std::string text;                   // what happened
  std::vector<std::string> subjects;  // the pairs or populations, in the order found
  std::vector<std::string> actions;   // what the program did about it
  bool observed = false;              // in the observed data
  std::vector<ReplicateCount> counts;
  std::vector<bool> seen;  // by the subjects' indices, to add each once
};

class Warnings {
 public:
  // A message of pelmor-run on the observed data, already in its words.
  void add(const std::string &where, const std::string &text);
  // What the stages reported on the observed data (their notes aside).
  void add_records(const std::string &where, const std::vector<diag::Record> &records) {
    add_records(Place{where, ""}, records, Evidence{});
  }
  void add_records(const Place &place, const std::vector<diag::Record> &records,
                   const Evidence &evidence);
  // What the stages reported in one of `of` bootstrap replicates of
  // place.where ("ds, nj tree"), each fact counted once per replicate.
  void add_replicate(const Place &place, const std::vector<diag::Record> &records,
                     const Evidence &evidence, unsigned of);
  const std::vector<Warning> &all() const { return warnings_; }

 private:
  Warning &find(const std::string &where, const std::string &text);
  Warning &fact(const Place &place, const diag::Record &record, const KnownMessage *&entry);
  std::vector<Warning> warnings_;
};

// The first few subjects by name, then how many more.
std::string subject_list(const std::vector<std::string> &subjects);

// One line for summary.txt and the standard error stream.
std::string warning_line(const Warning &warning);

}  // namespace run
