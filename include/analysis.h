// The analysis of one data file, for every front end: the scan and the
// loading pass, the summary statistics (heterozygosities, Gst, Ht and Hs),
// every distance asked for, every tree of every distance with its bootstrap
// and, where asked for, the bootstrap's intervals, the delete-one-locus
// jackknife, the consensus and the replicate trees. A front end reads its
// options into a Plan, hears the analysis through a Sink and writes files;
// the arithmetic and the order of the stages are the same for all of them.
//
//   analysis::Plan plan;
//   plan.data_file = "voles.dat";
//   plan.distances = {&standard_distance()};
//   plan.trees = {Tree_method::nj};
//   plan.replicates = 100;
//   My_sink sink;                                    // a subclass of Sink
//   const analysis::Results results = analysis::run(plan, sink);
//
// A stage that fails is handed to Sink::failed with the records as the
// stage left them; then run throws Failure, unless the sink threw first
// (a front end's own error, in its words). A stage that ends the run (a
// failed check of the engine, memory that runs out) is handed to
// Sink::ended, then its diag::Ended or std::bad_alloc goes on to the front
// end, which ends the process.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap.h"
#include "diag.h"
#include "export.h"
#include "intervals.h"
#include "pool.h"
#include "records.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace analysis {

// The steps of the analysis, in the order they are taken.
enum class Step {
  scan,           // the parameter scan of the data file
  records,        // the records allocated for its sizes
  distance_sums,  // the further per-locus sums the distances read (prepds)
  loading,        // the loading pass
  summary,        // equal weights, heterozygosities, Gst
  distances,      // one distance's observed values
  jackknife,      // its delete-one-locus jackknife
  tree,           // one distance's observed tree of one method
  bootstrap,      // its replicates (cycle 0: before the first)
};

// The stage within a step that failed.
enum class Stage {
  getnum,
  prepmm,
  prepds,
  prepgn,
  stewgt,
  htrzgs,
  gst,
  distance,   // the distance's own stage
  tree,       // the tree method's builder
  replicate,  // a bootstrap replicate (its message tells which stage)
};

// Where the analysis is.
struct Where {
  Step step = Step::scan;
  const Distance_stage *distance = nullptr;  // of the distance, jackknife, tree and bootstrap steps
  Tree_method method = Tree_method::upgma;   // of the tree and bootstrap steps
  unsigned cycle = 0;                        // of the bootstrap step, from 1
};

// What the stages of a step reported, with what they had at hand, for a
// front end to tell which pairs and populations a record concerns (any of
// them may be null).
struct Said {
  Where where;
  const std::vector<diag::Record> &records;
  const Utmtx *distances = nullptr;
  const Utmtx *errors = nullptr;  // the standard errors of the distances
  const Htrdata *heterozygosities = nullptr;
};

// A stage failed. `message` is the failure message of a bootstrap
// replicate (a format with one %u, the cycle), null for the other stages;
// `records` holds what the step's stages reported, where the sink collects
// them (for a replicate: what its stages reported).
struct Failure : std::exception {
  Where where;
  Stage stage = Stage::getnum;
  const char *message = nullptr;
  std::vector<diag::Record> records;

  const char *what() const noexcept override { return "a stage of the analysis failed"; }
};

struct Locus_diversity {
  double ht = 0;
  double hs = 0;
};

struct Distance_result {
  const Distance_stage *kind = nullptr;
  std::vector<double> values;  // packed pairwise order
  std::vector<double> errors;  // standard errors, for a kind that has them and more than one locus
  // The bootstrap's interval of every pair, from the replicates of the
  // distance's first tree; empty without them.
  std::vector<bootstrap::Interval> intervals;
  // The delete-one-locus jackknife standard error of every pair, where
  // asked for.
  std::vector<double> jackknife_errors;
};

struct Tree_result {
  const Distance_stage *kind = nullptr;
  Tree_method method = Tree_method::nj;
  Btbrnlist branches{};  // the observed tree with its bootstrap counts, over the stores below
  std::vector<Btbrn> branch_store;
  std::vector<unsigned char> partition_store;
  // The majority-rule consensus of the replicates' trees, and each
  // replicate's tree as a Newick line, where asked for.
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
  // replicates of the first distance's first tree, where asked for.
  std::vector<bootstrap::Interval> overall;  // Ht, Hs, Gst
  std::vector<Locus_diversity> diversity;    // of the registered loci, in file order
  std::vector<Distance_result> distances;
  std::vector<Tree_result> trees;
};

// What the analysis does, in order, with every step's outcome as it comes.
// Every function has a default that does nothing.
class Sink {
 public:
  virtual ~Sink() = default;

  // Do the stages' records come to `said`, step by step (true), or go to
  // pelmor's text sink as the stages report them (false, the default)?
  // Either way a bootstrap replicate's come in its Replicate. `said` is
  // where a step's diagnostics reach a front end, with the matrices they
  // concern.
  virtual bool collects() const { return false; }
  virtual void said(const Said &said) { static_cast<void>(said); }

  // Before each step; for a bootstrap, once before its replicates (cycle
  // 0) and at the start of each.
  virtual void begin(const Where &where) { static_cast<void>(where); }

  // The outcomes, with the records as the step left them.
  virtual void scanned(const Sizes &sizes) { static_cast<void>(sizes); }
  virtual void loaded(const Records &records) { static_cast<void>(records); }
  virtual void summarised(const Records &records, const Results &results) {
    static_cast<void>(records), static_cast<void>(results);
  }
  virtual void distances_done(const Records &records, const Distance_result &distance) {
    static_cast<void>(records), static_cast<void>(distance);
  }
  // One bootstrap replicate, in cycle order, before the analysis takes it
  // into the intervals and the consensus.
  virtual void replicate(const Where &where, const bootstrap::Replicate &replicate) {
    static_cast<void>(where), static_cast<void>(replicate);
  }
  // The observed tree with its bootstrap counts in records.brnlist1.
  virtual void tree_done(const Records &records, const Tree_result &tree) {
    static_cast<void>(records), static_cast<void>(tree);
  }
  // A finding of the analysis itself, in words ("bootstrap replicate 3: no
  // replicate tree file: ...").
  virtual void note(const Where &where, const std::string &text) {
    static_cast<void>(where), static_cast<void>(text);
  }
  // A stage failed; the analysis throws the failure after this returns.
  virtual void failed(const Failure &failure, const Records &records) {
    static_cast<void>(failure), static_cast<void>(records);
  }
  // A stage ended the run, with what the step's stages reported where the
  // sink collects them (the record of memory that ran out last); the
  // analysis throws on what ended it after this returns. A bootstrap
  // replicate that ends the run comes to `replicate` instead, with `ended`
  // set, and then the bootstrap's diag::Ended.
  virtual void ended(const Where &where, const std::vector<diag::Record> &records) {
    static_cast<void>(where), static_cast<void>(records);
  }
};

// Where the per-locus sums come from when they are not read from a data
// file: the sizes of the records, and the sums filled into the records
// once they are allocated for those sizes (and the distance sums the
// plan's distances read attached): the loading pass's part.
class Source {
 public:
  virtual ~Source() = default;
  virtual Sizes sizes() const = 0;
  // 0, or a code: the loading failed (Stage::prepgn).
  virtual int fill(Records &records) const = 0;
};

struct Plan {
  // Where the records come from: the data file's scan and loading pass, or
  // `source` where it is given.
  std::string data_file;
  const Source *source = nullptr;
  // The sizes a scan has found already (pelmor's dialogue scans the file
  // before it asks to go on); none: the analysis scans.
  std::optional<Sizes> sizes;
  // The loading pass's progress line per locus (a note) is not shown on
  // the standard output.
  bool quiet = false;
  // The threads the observed distances and the bootstrap share their work
  // out over; null: pool::shared(). A pool of no thread runs all of it on
  // the calling thread, the replicates one after the other.
  pool::Pool *threads = nullptr;

  std::vector<const Distance_stage *> distances;  // rows of the distance table, in its order
  std::vector<Tree_method> trees;                 // in the order of tree_methods
  unsigned replicates = 0;
  std::int16_t idum = -1;  // the random state the bootstrap starts from (negative)

  bool intervals = false;        // the bootstrap's intervals of every pair and of Ht, Hs and Gst
  bool consensus = false;        // the consensus of every bootstrap's replicate trees
  bool replicate_trees = false;  // every replicate's tree as a Newick line
  bool jackknife = false;        // the delete-one-locus jackknife of every distance

  // The program ends after the analysis: its records are left to the
  // system (Records::release_at_exit) instead of being released.
  bool records_left_at_exit = false;
};

// The whole analysis of plan.data_file.
Results run(const Plan &plan, Sink &sink);

// Its first steps alone, into the caller's records: the records loaded and
// the summary of the observed data (equal weights, heterozygosities, Gst),
// for a caller that drives or times the later stages itself, or asks only
// whether a file loads. Fails as run does.
Results prepare(const Plan &plan, Sink &sink, Records &records);

// The observed tree of `records` (brnlist1) with its bootstrap counts,
// copied with its branches' partitions into `tree`.
void keep_observed_tree(const Records &records, Tree_result &tree);

}  // namespace analysis
