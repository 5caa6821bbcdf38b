// The bootstrap over loci: for one distance and one tree method, replicate
// after replicate draws new locus weights from the one random sequence,
// computes the distances and the tree again, and credits each branch of the
// observed tree (records.brnlist1) whose split the replicate's tree has too.
//
// The replicates run in batches on the worker threads of a pool: the
// weights of a batch are drawn in cycle order, every locus's pairwise sums
// are read once for all replicates of the batch (each thread a block of
// pairs), then each replicate's distances and tree are finished, and the
// splits of the observed tree its tree has found, on some thread. What a
// replicate's stages report is collected and handed back, and the observed
// tree is credited, on the calling thread in cycle order, so
// that every result, record and support count is the one the replicates
// run one after the other give, bit for bit, on any number of threads.
//
// A front end gives the loaded records, a Plan (the distance, the tree
// method, the number of replicates, the random state) and a Report (what to
// do at the start of each cycle and with each replicate's outcome):
//
//   bootstrap::Plan plan{&bootstrap::distance_of(standard_distance()), Tree_method::upgma, 100,
//                        &idum};
//   const bootstrap::Outcome outcome = bootstrap::run(records, plan, {
//       [](unsigned cycle) { std::printf("\r cycle %u", cycle); },
//       [](const bootstrap::Replicate &r) { for (const auto &d : r.records) diag::report(d); }});
//   if (outcome.failure != nullptr) ... // replicate outcome.cycle failed
//
// The observed distances and tree (records.brnlist1) must have been computed
// before, with the same records: the batch reads the sums the observed
// distance read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diag.h"

#include "pool.h"
#include "records.h"
#include "store.h"
#include "tree.h"

struct Distance_stage;
struct Record_scan;

namespace bootstrap {

// ------------------------------------------------------------- distances

// One replicate's work space as a distance sees it: its weights, room for
// its heterozygosities, the matrix its distances go to, what the checks
// find in the records, scanned once for the whole bootstrap, and, in a
// batch, the sums over loci of its heterozygosities (bthtrzgs), taken for
// the whole batch at once.
struct Work {
  const Tvcdata *weights;
  Htrdata *htrzgsty;
  Utmtx *matrix;
  const Record_scan *scan = nullptr;
  const size_r *heterozygosity_sums = nullptr;
};

// A distance the bootstrap can run. Every function is called from worker
// threads, several at a time on different replicates: none may change the
// records. The records a stage reports go through diag (and are collected);
// a stage that fails returns run control's message for it, a format with
// one %u for the cycle ("\r pelmor:(stddst) fail ... at %u cycle\n").
class Distance {
 public:
  virtual ~Distance() = default;

  // The observed distances, for the weights and heterozygosities in the
  // records, into `into`, and the standard errors of a distance that has
  // them (the standard distance) into `errors` unless it is null: the
  // stage's code, bits and messages, its sums over loci shared out over
  // the threads of `threads` (null: pool::shared(), started only when the
  // work is large enough to share) where the stage can share them. Called
  // on the calling thread, before the bootstrap.
  virtual int observed(const Records &records, Utmtx *into, Utmtx *errors,
                       pool::Pool *threads) const = 0;

  // The plain form: the replicate's distances into work.matrix from the
  // records and work.weights, exactly as the observed run computes them;
  // null, or the message of the stage that failed.
  virtual const char *replicate(const Records &records, const Work &work) const = 0;

  // Does a replicate take its heterozygosities (htrzgs with its weights)
  // first? A batch then sums them for all its replicates at once and hands
  // each its own in Work::heterozygosity_sums.
  virtual bool heterozygosities() const { return false; }

  // The batched form, optional: are the sums batch_sums reads in place?
  // When false the replicates run one after the other through replicate.
  virtual bool batches(const Records &records) const {
    static_cast<void>(records);
    return false;
  }
  // How many sums a pair of populations has per replicate (K). Sum k of
  // pair p of replicate r of the batch lies at sums[(r * K + k) * P + p],
  // P being number_of_pairs(number_populations).
  virtual std::size_t sums_per_pair() const { return 1; }
  // The sums of the pairs first_pair ... last_pair - 1 of every replicate
  // of the batch, replicate r having the weights weights[r]. Different
  // threads take different blocks of pairs of the same batch at once.
  virtual void batch_sums(const Records &records, const Tvcdata *weights, Count replicates,
                          std::size_t first_pair, std::size_t last_pair, size_r *sums) const {
    static_cast<void>(records), static_cast<void>(weights), static_cast<void>(replicates);
    static_cast<void>(first_pair), static_cast<void>(last_pair), static_cast<void>(sums);
  }
  // One replicate's distances from its own sums (its first K x P of the
  // batch), into work.matrix, whose data are those very sums: the same bits,
  // messages and failures as replicate gives.
  virtual const char *finish(const Records &records, const Work &work, size_r *sums) const {
    static_cast<void>(sums);
    return replicate(records, work);
  }
};

// Any distance of the engine's table (stats.h) as the bootstrap runs it,
// from its row; `row` must be a row of that table. The distance sums a
// distance reads (prepds) must be in the records.
const Distance &distance_of(const Distance_stage &row);

// The blocks of pairs the batched sums of `count` replicates go in on the
// threads of `threads`: `count` blocks of `pairs` pairs, the last shorter,
// and the sums of block `index` alone.
struct Pair_blocks {
  std::size_t pairs;
  std::size_t count;
};
Pair_blocks pair_blocks(const Records &records, const Distance &distance, Count count,
                        const pool::Pool &threads);
void sum_block(const Records &records, const Distance &distance, const Tvcdata *weights,
               Count count, size_r *sums, const Pair_blocks &blocks, std::size_t index);

// The batched sums of `count` replicates (weights[r]) for every pair, into
// `sums` laid out as Distance::sums_per_pair says, the pairs shared out in
// blocks over the threads of `threads`: the bootstrap's batch phase, which
// the benchmarks time on their own.
void batch_sums(const Records &records, const Distance &distance, const Tvcdata *weights,
                Count count, size_r *sums, pool::Pool &threads);

// ------------------------------------------------------------------- runs

struct Plan {
  const Distance *distance = nullptr;
  Tree_method method = Tree_method::upgma;
  unsigned replications = 0;
  std::int16_t *idum = nullptr;   // the random state, drawn on in cycle order
  pool::Pool *threads = nullptr;  // null: pool::shared()
  Count batch = 0;                // replicates per batch; 0: chosen for the threads and sizes
  bool batched = true;            // false: one after the other, as when a batch cannot be had
};

// What one replicate did, handed to Report::replicate.
struct Replicate {
  unsigned cycle = 0;
  std::vector<diag::Record> records;    // everything its stages reported, in order
  const char *failure = nullptr;        // run control's message (%u: the cycle) or null
  bool ended = false;                   // a stage ended the run, or memory ran out (see run)
  const Btbrnlist *branches = nullptr;  // its tree, when it has one
  // Its distances and heterozygosities, for a front end to tell which
  // pairs and populations its messages concern; valid in report.replicate.
  const Utmtx *distances = nullptr;
  const Htrdata *heterozygosities = nullptr;
  const Tvcdata *weights = nullptr;  // its locus weights, for a front end's summaries of it
};

struct Report {
  std::function<void(unsigned cycle)> progress;      // first, for every cycle
  std::function<void(const Replicate &)> replicate;  // then the replicate's outcome
};

// Where the run stopped: the cycle of the failed replicate and its message,
// or cycle 0 and no failure when every replicate was credited.
struct Outcome {
  unsigned cycle = 0;
  const char *failure = nullptr;
};

// The replicates 1 ... plan.replications. For each cycle, on the calling
// thread and in order: report.progress(cycle); then the observed tree is
// credited with the replicate's splits (brncmp, or in a batch brnfind on the
// worker thread and brncredit here; its messages follow the replicate's
// others); then report.replicate. A replicate that failed stops the run
// there, with nothing of later ones reported. A stage that ends the run (an
// assertion, a block that cannot be had, memory that runs out, on whichever
// thread) ends it once report.replicate has had the replicate's records
// (ended is true): run throws diag::Ended on the calling thread.
// When every replicate was credited, the records end as the last one left
// them (weights, heterozygosities, records.dstmtx, records.brnlist2), as in a
// run one after the other; after a failure they are left as they are.
Outcome run(Records &records, const Plan &plan, const Report &report);

}  // namespace bootstrap
