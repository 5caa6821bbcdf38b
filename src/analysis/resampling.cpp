// The bootstrap of one distance and tree method, drawing from the run's one
// random sequence in the order of the plan's distances and trees.
#include "resampling.h"

#include <cmath>
#include <memory>

#include "consensus.h"
#include "export.h"
#include "intervals.h"
#include "stats.h"

namespace analysis {
namespace {

// The gatherings over the replicates the plan asks for.
class Gathered {
 public:
  Gathered(const Records &records, const Resampling &how, Tree_result &tree)
      : records_(records), how_(how), tree_(tree), writing_(how.replicate_trees) {
    const std::size_t pairs = records.dst.size;
    if (how.intervals)
      pairs_ = std::make_unique<bootstrap::Intervals>(pairs, how.replicates, how.threads);
    if (how.overall)
      overall_ = std::make_unique<bootstrap::Intervals>(3, how.replicates, how.threads);
    if (how.consensus)
      splits_ = std::make_unique<exports::SplitCounts>(records.sizes.number_populations);
  }

  void add(Steps &steps, const bootstrap::Replicate &replicate) {
    if (pairs_ && replicate.distances != nullptr) pairs_->add(replicate.distances->data);
    if (overall_ && replicate.weights != nullptr) add_overall(steps, *replicate.weights);
    if (replicate.branches == nullptr) return;
    if (splits_) splits_->add(*replicate.branches);
    if (writing_) writing_ = keep_tree(steps, replicate);
  }

  void finish(Distance_result &distance, std::vector<bootstrap::Interval> &overall) {
    if (splits_) tree_.consensus = splits_->consensus(*how_.names);
    if (overall_) {
      overall_->finish();
      for (std::size_t k = 0; k < 3; ++k) overall.push_back(overall_->of(k));
    }
    if (!pairs_) return;
    pairs_->finish();
    for (std::size_t pair = 0; pair < records_.dst.size; ++pair)
      distance.intervals.push_back(pairs_->of(pair));
  }

 private:
  // A replicate's Ht, Hs and Gst over all loci: gst with its weights. Its
  // records are the summary's again; a replicate gst fails for counts NaN.
  void add_overall(Steps &steps, const Tvcdata &weights) {
    const Sizes &s = records_.sizes;
    double hs = 0, ht = 0;
    Count polymorphic = 0;
    std::vector<diag::Record> dropped;
    const bool done =
        steps.again(
            [&] {
              return gst(&records_.loci, &hs, &ht, s.number_loci, s.number_populations,
                         s.number_registered_loci, &polymorphic, &weights);
            },
            dropped) == 0;
    const double nan = std::nan("");
    const double values[3] = {done ? ht : nan, done ? hs : nan,
                              done && ht > 0 ? (ht - hs) / ht : nan};
    overall_->add(values);
  }

  // A replicate's tree as a Newick line, rooted where its tree stage had
  // the root; a tree the Newick writer cannot take (a length that is not a
  // number) ends the list, and the sink is told: false.
  bool keep_tree(Steps &steps, const bootstrap::Replicate &replicate) {
    try {
      const exports::TreeFile file =
          exports::tree_file_of_branches(*replicate.branches, records_.poplist, 0);
      tree_.replicate_trees.push_back(exports::newick(exports::root_tree(file, tree_.method)));
      return true;
    } catch (const exports::InputError &error) {
      Where where = steps.where();
      where.cycle = replicate.cycle;
      steps.sink().note(where, "bootstrap replicate " + std::to_string(replicate.cycle) +
                                   ": no replicate tree file: " + error.what());
      tree_.replicate_trees.clear();
      tree_.replicate_trees.shrink_to_fit();
      return false;
    }
  }

  const Records &records_;
  const Resampling &how_;
  Tree_result &tree_;
  bool writing_;
  std::unique_ptr<bootstrap::Intervals> pairs_;
  std::unique_ptr<bootstrap::Intervals> overall_;
  std::unique_ptr<exports::SplitCounts> splits_;
};

}  // namespace

void resample(Steps &steps, const Resampling &how, Distance_result &distance, Tree_result &tree,
              std::vector<bootstrap::Interval> &overall) {
  Records &records = steps.records();
  const Where where{Step::bootstrap, tree.kind, tree.method, 0};
  steps.begin(where);
  Gathered gathered(records, how, tree);
  std::vector<diag::Record> failed_records;
  const bootstrap::Plan plan{&bootstrap::distance_of(*tree.kind), tree.method, how.replicates,
                             how.idum, how.threads};
  // A replicate that ended the run comes to the sink with `ended` set; the
  // bootstrap then throws diag::Ended.
  const bootstrap::Outcome outcome =
      bootstrap::run(records, plan,
                     {[&](unsigned cycle) {
                        Where at = where;
                        at.cycle = cycle;
                        steps.begin(at);
                      },
                      [&](const bootstrap::Replicate &replicate) {
                        Where at = where;
                        at.cycle = replicate.cycle;
                        steps.sink().replicate(at, replicate);
                        // A replicate that failed or ended the run adds nothing more
                        // (the sums of its intervals call stages whose own ending would
                        // replace its).
                        if (replicate.ended || replicate.failure != nullptr) {
                          failed_records = replicate.records;
                          return;
                        }
                        gathered.add(steps, replicate);
                      }});
  if (outcome.failure != nullptr) steps.fail(Stage::replicate, outcome.failure, failed_records);
  gathered.finish(distance, overall);
}

}  // namespace analysis
