// The run over genome blocks. The VCF is read through the converters' own
// pass and filters, each kept site's terms added to its block at once; no
// site is held beyond that. The statistics then come from weighted sums of
// blocks (blocks.h): the observed data count every block once, a bootstrap
// replicate counts each block as often as it was drawn, and the jackknife
// leaves one block out at a time. The replicates of a batch are drawn in
// cycle order from the run's one random sequence and finished on the pool's
// threads; their trees are credited in cycle order, so that the results are
// the same on any number of threads.
#include "blocks_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "block_reader.h"
#include "blocks.h"
#include "bootstrap.h"
#include "consensus.h"
#include "diag.h"
#include "export.h"
#include "intervals.h"
#include "pool.h"
#include "recognise.h"
#include "room.h"
#include "stats.h"
#include "store.h"
#include "tree.h"
#include "vcf_input.h"

namespace run {
namespace {

std::string tree_title(const Distance_stage &kind, Tree_method method) {
  return std::string(kind.name) + ", " + tree_method_name(method) + " tree";
}

// The records a tree is built in: its branches, and the distances it reads.
struct Tree_space {
  // Sized for one distance matrix and the branches over the given populations. A nonzero return
  // from allocate becomes bad_alloc, so a constructed Tree_space can be used without another
  // check.
  Records records;
  explicit Tree_space(Count populations) {
    if (records.allocate(Sizes::of(1, populations, 1, 0)) != 0) throw std::bad_alloc();
  }
};

// One replicate of a batch, finished on some thread.
struct Member {
  std::unique_ptr<Tree_space> space;
  // One byte per branch slot of the observed tree, filled by finish_member on a pool thread and
  // read by brncredit on the calling thread.
  std::vector<unsigned char> found;
  std::vector<diag::Record> printed;  // what its tree stages reported
  bool built = false;
};

// Runs the analysis over one record of block sums. The order of the calls matters: summarise fills
// observed_, distance reads it and appends its result, and tree and bootstrap take their values
// from the distance appended last. The settings and the progress callback are held by reference
// and must outlive the object.
class Block_analysis {
 public:
  // Members are initialised in the order of their declaration, and populations_, ones_ and order_
  // are all read from record_. It must stay declared before them, since the parameter it is moved
  // from is empty by then.
  Block_analysis(const Settings &settings, const Progress &progress, blocks::Record record,
                 std::vector<std::string> names)
      : settings_(settings),
        progress_(progress),
        record_(std::move(record)),
        populations_(static_cast<Count>(record_.layout.populations)),
        ones_(record_.blocks.size(), 1u),
        order_(blocks::draw_order(record_)) {
    results_.names = std::move(names);
    poplist_names_.reserve(results_.names.size());
    // poplist_ holds raw pointers into the strings of results_.names, so those strings must not be
    // changed or replaced while replicate trees are still being written.
    for (std::string &name : results_.names) poplist_names_.push_back(name.data());
    poplist_ = Otulist{populations_, poplist_names_.data(), nullptr};
  }

  Results run();

 private:
  void summarise();
  void distance(const Distance_stage &kind);
  void tree(const Distance_stage &kind, Tree_method method, Tree_space &observed);
  void bootstrap(const Distance_stage &kind, Tree_method method, Tree_space &observed,
                 TreeResult &tree);
  void finish_member(Tree_method method, const Tree_space &observed, Member &member) const;
  std::vector<double> jackknife(const Distance_stage &kind, const std::vector<double> &full) const;
  void step(const std::string &what, unsigned replicate = 0);

  const Settings &settings_;
  const Progress &progress_;
  blocks::Record record_;
  Count populations_;
  // A weight of 1 for every block, which makes the weighted sums those of the observed data.
  std::vector<std::uint32_t> ones_;
  std::vector<std::size_t> order_;  // of the blocks' draw
  blocks::Summary observed_;
  Results results_;
  std::vector<char *> poplist_names_;
  Otulist poplist_{};
  // State of the random sequence, set once in run and handed on from one bootstrap to the next.
  // The replicates of a later tree therefore depend on how many were drawn before it, and so on
  // the order of the chosen distances and trees.
  std::int16_t idum_ = 0;
  // Starts at 1 because analyse_blocks reports the reading itself, as step 0, before this object
  // exists.
  std::uint64_t steps_done_ = 1;  // the reading
};

std::uint64_t step_count(const Settings &settings) {
  const std::uint64_t trees = settings.trees.size();
  // The 2 are the reading and the summary; each distance is one step, and each of its trees one
  // more plus its replicates. With 2 distances, 1 tree and 100 replicates: 2 + 2 * (1 + 1 * 101) =
  // 206.
  return 2 + settings.distances.size() * (1 + trees * (1 + std::uint64_t{settings.replicates}));
}

// Reports a step with the number of steps done before it, then counts it. An empty callback is
// allowed, and the count goes on all the same.
void Block_analysis::step(const std::string &what, unsigned replicate) {
  if (progress_)
    progress_(Step{what, replicate, settings_.replicates, steps_done_, step_count(settings_)});
  ++steps_done_;
}

std::string block_title(const blocks::Record &record, std::size_t b) {
  const blocks::Block &block = record.blocks[b];
  // Contig chr1 with first 1 and last 50000 gives "chr1:1-50000".
  return record.contigs[block.contig] + ":" + std::to_string(block.first) + "-" +
         std::to_string(block.last);
}

void Block_analysis::summarise() {
  step("heterozygosities and Gst");
  // Kept in a member because distance passes it to blocks::distances_of and also tests its number
  // of sites.
  observed_ = blocks::summary_of(record_, ones_);
  results_.heterozygosity = observed_.mean;
  results_.variance = observed_.variance;
  results_.ht = observed_.ht;
  results_.hs = observed_.hs;
  // Each block's Ht and Hs, averaged over its sites.
  for (std::size_t b = 0; b < record_.blocks.size(); ++b) {
    const blocks::Block &block = record_.blocks[b];
    // The block holds sums over its sites, so a sum of 1.5 over 5 sites is listed as 0.3. The
    // blocks take the place of loci in the results.
    const double sites = static_cast<double>(block.sites);
    results_.loci.push_back({block_title(record_, b), block.ht / sites, block.hs / sites});
  }
}

// Moves the results out of the object, so it can be called only once.
Results Block_analysis::run() {
  idum_ = static_cast<std::int16_t>(-static_cast<int>(settings_.seed));
  summarise();
  if (populations_ == 1)
    results_.warnings.add("data file",
                          "1 population: no distance and no tree (a distance needs 2 populations)");
  if (populations_ == 2 && !settings_.trees.empty())
    results_.warnings.add("data file", std::string("2 populations: no tree") +
                                           (settings_.replicates > 0 ? " and no bootstrap" : "") +
                                           " (a tree needs 3 populations)");
  // One population ends here with the summary alone. Two go on to the distances, and distance
  // itself stops before the trees.
  if (populations_ < 2) return std::move(results_);
  for (const Distance_stage *kind : settings_.distances) distance(*kind);
  return std::move(results_);
}

void Block_analysis::distance(const Distance_stage &kind) {
  step(std::string("the distances ") + kind.name);
  DistanceResult result;
  result.kind = &kind;
  result.values.resize(record_.layout.pairs());
  // Empty for a kind without standard errors, and distances_of is then given a null pointer in its
  // place.
  std::vector<double> errors(kind.standard_errors ? result.values.size() : 0);
  blocks::distances_of(record_, ones_, kind, observed_, result.values.data(),
                       kind.standard_errors ? errors.data() : nullptr);
  // The errors are kept only when there is more than one site; otherwise result.errors stays
  // empty, as for a kind that has none.
  if (kind.standard_errors && observed_.sites > 1) result.errors = std::move(errors);
  if (settings_.jackknife) result.jackknife_errors = jackknife(kind, result.values);
  // Appended before any tree is built, since tree and bootstrap reach this distance through
  // results_.distances.back().
  results_.distances.push_back(std::move(result));
  if (populations_ <= 2) return;
  // One space serves all the methods of this distance in turn; tree copies the distances in again
  // before each build, so nothing a former build left in the matrix is carried over.
  Tree_space observed(populations_);
  for (Tree_method method : settings_.trees) tree(kind, method, observed);
}

void Block_analysis::tree(const Distance_stage &kind, Tree_method method, Tree_space &observed) {
  step(tree_title(kind, method));
  Records &r = observed.records;
  const std::vector<double> &values = results_.distances.back().values;
  std::copy(values.begin(), values.end(), r.dst.data);
  diag::Collect printed;
  unsigned code;
  {
    // Collects what build_tree reports for as long as this scope lasts; the records are read after
    // it has closed.
    const diag::Reporting reporting(printed);
    code = build_tree(method, populations_, &r.brnlist1, &r.dst);
  }
  if (code != 0)
    throw RunError(settings_.data_file + ": " + tree_title(kind, method) +
                   ": the tree cannot be built");
  results_.warnings.add_records(Place{tree_title(kind, method), kind.name}, printed.records,
                                Evidence{&results_.names, &r.dst, nullptr, nullptr, nullptr,
                                         nullptr});
  TreeResult result;
  result.kind = &kind;
  result.method = method;
  // Must come before keep_observed_tree: the bootstrap credits its counts to the branches in r,
  // and the kept copy is to include them.
  if (settings_.replicates > 0) bootstrap(kind, method, observed, result);
  analysis::keep_observed_tree(r, result);
  results_.trees.push_back(std::move(result));
}

// A replicate's tree from its distances, and the branches of the observed
// tree its tree has.
void Block_analysis::finish_member(Tree_method method, const Tree_space &observed,
                                   Member &member) const {
  // Runs on several threads at once. It writes only to its own member and reads the observed
  // branches, which must not change until the whole batch is finished; the crediting waits for
  // that.
  Records &r = member.space->records;
  diag::Collect printed;
  const diag::Reporting reporting(printed);
  const Sizes &s = r.sizes;
  // Members are reused from batch to batch, so the marks of the former replicate are cleared
  // first.
  member.found.assign(s.number_branchs, 0);
  // The branches are compared only if the tree was built. A failure of either step leaves built
  // false, and bootstrap turns that into a RunError on the calling thread.
  member.built = build_tree(method, populations_, &r.brnlist2, &r.dstmtx) == 0 &&
                 brnfind(&observed.records.brnlist1, &r.brnlist2, s.number_branchs,
                         s.size_partition, member.found.data()) == 0;
  member.printed = std::move(printed.records);
}

void Block_analysis::bootstrap(const Distance_stage &kind, Tree_method method, Tree_space &observed,
                               TreeResult &tree) {
  const std::string where = tree_title(kind, method);
  const unsigned replicates = settings_.replicates;
  // The distances are resampled anew for every tree method, but only the first method's replicates
  // feed the intervals, so each pair gets one interval.
  const bool with_intervals = method == settings_.trees.front();
  std::optional<bootstrap::Intervals> intervals, overall;
  if (with_intervals) intervals.emplace(record_.layout.pairs(), replicates);
  // The current distance is already in the list, so a size of 1 means it is the first. Ht, Hs and
  // Gst thus get their intervals once in a run.
  if (with_intervals && results_.distances.size() == 1) overall.emplace(3, replicates);
  exports::SplitCounts splits(populations_);
  bool writing = settings_.write_replicates;
  pool::Pool &threads = pool::shared();
  // Four replicates per thread, and at least 4 in all. With 8 threads and 100 replicates the
  // batches are 32, 32, 32 and 4. No more than held members exist at a time, which bounds the
  // memory.
  const unsigned batch = std::max(1u, threads.size()) * 4;
  const unsigned held = std::min(batch, replicates);
  std::vector<Member> members(held);
  std::vector<std::vector<std::uint32_t>> weights(held, std::vector<std::uint32_t>(
                                                            record_.blocks.size()));
  std::vector<blocks::Summary> summaries(held);
  std::vector<double *> distances;
  for (Member &member : members) {
    member.space = std::make_unique<Tree_space>(populations_);
    // These pointers let batch_distances write straight into each member's matrix. They stay valid
    // because the spaces are allocated once here and kept through all batches.
    distances.push_back(member.space->records.dstmtx.data);
  }
  for (unsigned first = 1; first <= replicates; first += batch) {
    // The last batch may be short: with first at 97 of 100 replicates, 100 - 97 + 1 = 4.
    const unsigned count = std::min(batch, replicates - first + 1);
    // Drawn one after another on the calling thread. The batch size depends on the number of
    // threads, but the sequence of draws does not; drawing inside the pool would lose that.
    for (unsigned m = 0; m < count; ++m) blocks::draw_blocks(&idum_, order_, weights[m]);
    // The summaries must be complete before batch_distances reads them below.
    threads.run(count,
                [&](std::size_t m) { summaries[m] = blocks::summary_of(record_, weights[m]); });
    blocks::batch_distances(record_, std::span(weights.data(), count), kind,
                            std::span(summaries.data(), count), std::span(distances.data(), count),
                            threads);
    threads.run(count, [&](std::size_t m) { finish_member(method, observed, members[m]); });
    // Back on one thread and in cycle order: progress, warnings, branch counts, intervals and
    // splits are shared and are touched only here. If several replicates failed, the lowest
    // numbered one is reported, whichever thread finished first.
    for (unsigned m = 0; m < count; ++m) {
      step(where, first + m);
      Member &member = members[m];
      if (!member.built)
        throw RunError(settings_.data_file + ": " + where + ": bootstrap replicate " +
                       std::to_string(first + m) + " failed");
      const Records &r = member.space->records;
      results_.warnings.add_replicate(Place{where, kind.name}, member.printed,
                                      Evidence{&results_.names, &r.dstmtx, nullptr, nullptr,
                                               nullptr, nullptr},
                                      replicates);
      brncredit(&observed.records.brnlist1, r.sizes.number_branchs, member.found.data());
      if (intervals) intervals->add(r.dstmtx.data);
      if (overall) {
        const blocks::Summary &s = summaries[m];
        // Gst is the share of Ht not found within populations: Ht 0.4 and Hs 0.3 give 0.25. A
        // replicate with Ht 0 has no Gst and adds NaN.
        const double values[3] = {s.ht, s.hs, s.ht > 0 ? (s.ht - s.hs) / s.ht : std::nan("")};
        overall->add(values);
      }
      splits.add(r.brnlist2);
      if (writing) {
        try {
          const exports::TreeFile file = exports::tree_file_of_branches(r.brnlist2, poplist_, 0);
          tree.replicate_trees.push_back(exports::newick(exports::root_tree(file, method)));
        } catch (const exports::InputError &error) {
          // A replicate that cannot be written does not stop the run. The lines gathered so far
          // are dropped, so that no partial set is left, and writing stays off, so the warning
          // comes once for this tree.
          results_.warnings.add(where, "bootstrap replicate " + std::to_string(first + m) +
                                           ": no replicate tree file: " + error.what());
          tree.replicate_trees.clear();
          writing = false;
        }
      }
    }
  }
  tree.consensus = splits.consensus(results_.names);
  if (overall) {
    overall->finish();
    // The order Ht, Hs, Gst is that of the values array above and of Results::overall.
    for (std::size_t k = 0; k < 3; ++k) results_.overall.push_back(overall->of(k));
  }
  if (!intervals) return;
  intervals->finish();
  // Still the distance this tree belongs to, as the next one is appended only after all its trees
  // are done.
  DistanceResult &distance = results_.distances.back();
  for (std::size_t pair = 0; pair < distance.values.size(); ++pair)
    distance.intervals.push_back(intervals->of(pair));
}

// Every block left out in turn, on the pool's threads; then each pair's
// weighted jackknife over them.
std::vector<double> Block_analysis::jackknife(const Distance_stage &kind,
                                              const std::vector<double> &full) const {
  const std::size_t blocks = record_.blocks.size(), pairs = full.size();
  // One row per block left out and one column per pair. Each task writes only its own row, so the
  // threads need no lock.
  std::vector<double> deleted(blocks * pairs);
  pool::shared().run(blocks, [&](std::size_t left_out) {
    std::vector<std::uint32_t> weights(blocks, 1u);
    // A weight of 0 takes the block out of every sum while the others count once.
    weights[left_out] = 0;
    const blocks::Summary summary = blocks::summary_of(record_, weights);
    blocks::distances_of(record_, weights, kind, summary, deleted.data() + left_out * pairs);
  });
  std::vector<std::uint64_t> sizes;
  // Blocks may hold different numbers of sites, and jackknife_error is given these as their sizes.
  for (const blocks::Block &block : record_.blocks) sizes.push_back(block.sites);
  std::vector<double> errors(pairs), column(blocks);
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    // Gathers one pair's values over all deletions: with 45 pairs, block 2 and pair 3 are at 2 *
    // 45 + 3 = 93.
    for (std::size_t b = 0; b < blocks; ++b) column[b] = deleted[b * pairs + pair];
    errors[pair] = blocks::jackknife_error(full[pair], column, sizes);
  }
  return errors;
}

// The summary's lines of the blocks, in place of the data file's loci.
std::vector<std::string> block_lines(const Settings &settings, const blocks::Record &record) {
  std::uint64_t registered = 0;
  for (const blocks::Block &block : record.blocks) registered += block.registered;
  const std::uint64_t sites = record.sites();
  const auto counted = [](std::uint64_t n, const char *one, const char *more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  // A limit in sites takes precedence; the one in bases is named only when block_sites is 0.
  const std::string rule = settings.block_sites > 0 ? counted(settings.block_sites, "site", "sites")
                                                    : counted(settings.block_bp, "base", "bases");
  return {"sites\t" + std::to_string(sites) + " (" + std::to_string(registered) + " polymorphic, " +
              std::to_string(sites - registered) + " monomorphic)",
          "blocks\t" + std::to_string(record.blocks.size()) + " on " +
              counted(record.contigs.size(), "contig", "contigs") + ", of at most " + rule +
              " each; their sums take " +
              room::in_words(blocks::bytes_per_block(record.layout) * record.blocks.size())};
}

}  // namespace

Results analyse_blocks(const Settings &settings, const Progress &progress,
                       std::vector<OutputFile> &files) {
  // The kind of file, the population map and the distances are all checked before the reading
  // starts, so a wrong choice fails at once and not after a long pass.
  const Recognised recognised = recognise(settings.data_file);
  if (recognised.kind != InputKind::vcf)
    throw RunError(
        settings.data_file + ": is " + kind_name(recognised.kind) +
        ": genome blocks (--block-bp, --block-sites) are read from a VCF or BCF file only");
  if (!settings.popmap_given())
    throw RunError(settings.data_file + ": is a VCF or BCF file (" + recognised.description +
                   "): give the population of each of its samples with --popmap MAP");
  for (const Distance_stage *kind : settings.distances)
    if (!blocks::computes(*kind))
      throw RunError(settings.data_file + ": the distance " + kind->name +
                     " is not computed over genome blocks (--block-bp, --block-sites)");
  if (progress)
    progress(Step{"reading the VCF into blocks", 0, settings.replicates, 0, step_count(settings)});
  // What the run will hold, said before it holds it.
  const auto announce = [&settings](const blocks::Layout &layout) {
    if (!settings.quiet)
      std::fprintf(stderr,
                   "pelmor-run: block sums: %s per block (%u populations, %zu pairs x %u sums)\n",
                   room::in_words(blocks::bytes_per_block(layout)).c_str(), layout.populations,
                   layout.pairs(), layout.kept());
  };
  // The reader is told the chosen distances' pair terms before the first site, since sites are not
  // kept and a term left out could not be added later.
  blocks::Reader reader(blocks::pair_terms_of(settings.distances),
                        {settings.block_bp, settings.block_sites}, announce);
  vcf_input::Streamed conversion =
      vcf_input::stream(settings,
                        [&reader](const std::string &contig, std::int64_t position,
                                  const std::uint32_t *counts, const std::uint32_t *called,
                                  std::size_t populations, std::size_t alleles) {
                          reader.take(contig, position, counts, called, populations, alleles);
                        });
  Results results =
      analyse_block_record(settings, progress, reader.take_record(conversion.names.size()),
                           conversion.names);
  for (const std::string &message : conversion.messages) {
    // The prefix "warning: " is 9 characters long and is cut off, as the warning is filed under
    // its own heading. The other messages lose what stands before their first colon.
    if (message.rfind("warning: ", 0) == 0)
      results.warnings.add("genotype file", message.substr(9));
    else
      results.conversion.push_back(message.substr(message.find(": ") + 2));
  }
  results.conversion.push_back("the populations lacking calls at most sites: " +
                               conversion.costliest + " (every population in missing.tsv)");
  files.push_back({"missing.tsv", std::move(conversion.missing)});
  return results;
}

Results analyse_block_record(const Settings &settings, const Progress &progress,
                             blocks::Record record, const std::vector<std::string> &names) {
  // Made before the record is moved into the analysis, which would leave it empty here.
  const std::vector<std::string> lines = block_lines(settings, record);
  Block_analysis analysis(settings, progress, std::move(record), names);
  Results results = analysis.run();
  // Only the number of populations is set; the run over blocks has no loci or alleles of a data
  // file to count.
  results.sizes = Sizes::of(0, static_cast<Count>(names.size()), 0, 0);
  results.blocks = lines;
  return results;
}

}  // namespace run
