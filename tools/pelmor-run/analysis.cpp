// The analysis, stage by stage as pelmor runs it: every message a stage
// prints is caught, so that warnings can be counted and errors told in
// words of the data file.
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "diag.h"
#include "diagnosis.h"
#include "room.h"
#include "input.h"
#include "stats.h"
#include "store.h"
#include "tree.h"
#include "bootstrap.h"
#include "consensus.h"
#include "export.h"

namespace run {

double standard_error(double variance) { return variance < 0 ? std::nan("") : std::sqrt(variance); }

namespace {

std::string joined(const std::vector<std::string> &messages) {
  std::string text;
  for (const auto &message : messages) text += (text.empty() ? "" : "; ") + message;
  return text;
}

// What the run is doing, for the line that ends it when the engine ends
// the program: where an allocation fails, and where one of the engine's
// own checks does.
struct Ending {
  std::string data_file;
  std::string doing;              // "the distances ds", ...
  std::string replicate_messages;  // what a bootstrap replicate that ended printed
};
thread_local const Ending *ending = nullptr;

// The engine's "Run-Time Error: File(PREPMM) Line(115)" told in words.
[[noreturn]] void end_in_words() {
  std::string printed = diag::capture != nullptr ? *diag::capture : std::string();
  diag::capture = nullptr;
  if (ending != nullptr) printed += ending->replicate_messages;
  const std::string file = ending != nullptr ? ending->data_file : std::string("pelmor-run");
  const std::string doing = ending != nullptr ? ending->doing : std::string("the analysis");
  if (printed.find("Assertion failed") != std::string::npos)
    std::fprintf(stderr, "pelmor-run: %s: %s stopped on a failed check of the engine (%s)\n", file.c_str(),
                 doing.c_str(), joined(stage_messages(printed)).c_str());
  else
    std::fprintf(stderr, "pelmor-run: %s: not enough memory for %s\n", file.c_str(), doing.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

bool out_of_memory(const std::string &printed) { return printed.find("Memory overflow") != std::string::npos; }

// What the stages print while `f` runs goes into `printed`.
template <typename F>
auto caught(std::string &printed, F &&f) {
  diag::on_end_program = end_in_words;
  diag::capture = &printed;
  auto code = f();
  diag::capture = nullptr;
  diag::on_end_program = nullptr;
  return code;
}

int heterozygosities(Records &r) {
  const Sizes &s = r.sizes;
  return htrzgs(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                &r.wgt_loci);
}

// The distances of the current weights into `into`; the standard errors of
// the standard distance into `errors` when it is not null.
int distances(Records &r, const Distance_stage &kind, Utmtx *into, Utmtx *errors) {
  return bootstrap::distance_of(kind).observed(r, into, kind.standard_errors ? errors : nullptr,
                                           nullptr);
}

std::string tree_title(const Distance_stage &kind, Tree_method method) {
  return std::string(kind.name) + ", " + tree_method_name(method) + " tree";
}

class Analysis {
 public:
  Analysis(const Settings &settings, const Progress &progress)
      : settings_(settings), progress_(progress), diagnosis_(settings.data_file) {
    ending_.data_file = settings.data_file;
  }
  Results run();

 private:
  void scan();
  void load();
  void summarise();
  void warn_of_too_few_populations();
  void distance(const Distance_stage &kind);
  void tree(const Distance_stage &kind, Tree_method method);
  std::vector<double> jackknife(const Distance_stage &kind);
  bool deleted_one(const Distance_stage &kind, Count deleted, Utmtx &into);
  void bootstrap(const Distance_stage &kind, Tree_method method, bool with_intervals, TreeResult &tree);
  bool keep_replicate_tree(const Btbrnlist &branches, TreeResult &tree);
  void add_overall(const Tvcdata &weights, bootstrap::Intervals &overall);
  void step(const std::string &what, unsigned replicate = 0);
  [[noreturn]] void fail(const std::string &what, const std::string &printed);
  [[noreturn]] void fail_in_data(const std::string &printed);
  void refuse_beyond_the_memory(std::uint64_t needed) const;
  std::vector<std::string> names() const;
  Evidence evidence(const Utmtx *distances, const Htrdata *heterozygosity) const;

  const Settings &settings_;
  const Progress &progress_;
  Diagnosis diagnosis_;
  Input_trace trace_;
  Records records_;  // its release takes the distance sums prepds attached
  Results results_;
  std::vector<std::string> titles_;  // of the registered loci
  std::uint64_t steps_done_ = 0;
  Ending ending_;
  std::int16_t idum_ = 0;
  bool replicate_heterozygosities_ = false;  // a bootstrap changed records_.htrzgsty
};

// The steps of the whole run, as far as the command line tells them:
// reading the data file, the summary, then each distance, each of its trees
// and each tree's replicates. Data with fewer than three populations have
// fewer, and the run ends before the count.
std::uint64_t step_count(const Settings &settings) {
  const std::uint64_t distances = settings.distances.size();
  const std::uint64_t trees = settings.trees.size();
  return 2 + distances * (1 + trees * (1 + std::uint64_t{settings.replicates}));
}

void Analysis::step(const std::string &what, unsigned replicate) {
  if (progress_) progress_(Step{what, replicate, settings_.replicates, steps_done_, step_count(settings_)});
  ++steps_done_;
}

void Analysis::fail(const std::string &what, const std::string &printed) {
  if (out_of_memory(printed))
    throw RunError("pelmor-run: " + settings_.data_file + ": not enough memory for " + ending_.doing);
  const std::string messages = joined(stage_messages(printed));
  throw RunError(settings_.data_file + ": " + what + (messages.empty() ? "" : " (" + messages + ")"));
}

// Before the records are had: a run that needs more than the memory it may
// still have (what the system could give and the process's own limits
// leave) is refused with both sizes.
void Analysis::refuse_beyond_the_memory(std::uint64_t needed) const {
  const std::string short_of = room::shortfall(needed, room::available());
  if (!short_of.empty())
    throw RunError("pelmor-run: " + settings_.data_file + ": not enough memory for " + ending_.doing + ": the run " +
                   short_of + "; use blocks or fewer populations");
}

void Analysis::fail_in_data(const std::string &printed) {
  if (out_of_memory(printed)) fail("", printed);
  throw RunError(diagnosis_.error(trace_, printed, names()));
}

// The names the loading pass has stored so far. A "#P" list that stopped
// the pass (longer than the scan counted: a second list, or a file that
// changed between the passes) fills the name block to its end and leaves
// its last name unended, so no name is read past the block.
std::vector<std::string> Analysis::names() const {
  std::vector<std::string> list;
  const Otulist &poplist = records_.poplist;
  if (poplist.size == 0 || poplist.name == nullptr || poplist.name[0] == nullptr) return list;
  // Without a list, the pass numbers the populations itself, every name ended.
  const std::size_t block = records_.sizes.size_population_names;
  const char *block_end = poplist.name[0] + block;
  for (Count k = 0; k < poplist.size && poplist.name[k] != nullptr; ++k) {
    const char *name = poplist.name[k];
    list.emplace_back(name, block == 0 ? std::strlen(name) : strnlen(name, static_cast<std::size_t>(block_end - name)));
  }
  return list;
}

// What the stages had at hand, for the warnings to name the pairs and
// populations they concern.
Evidence Analysis::evidence(const Utmtx *distances, const Htrdata *heterozygosity) const {
  return Evidence{&results_.names, distances, nullptr, heterozygosity, &records_.loci, &titles_};
}

// The reader notes where it is while `f` runs.
template <typename F>
auto traced(Input_trace &trace, F &&f) {
  input_trace = &trace;
  auto code = f();
  input_trace = nullptr;
  return code;
}

void Analysis::scan() {
  step("reading the data file");
  Sizes &s = records_.sizes;
  std::string printed;
  ending_.doing = "reading the data file";
  if (traced(trace_, [&] {
        return caught(printed, [&] {
          return getnum(settings_.data_file.c_str(), &s.max_number_alleles, &s.number_loci,
                        &s.number_populations, &s.number_registered_loci, &s.size_population_names);
        });
      }) != 0)
    fail_in_data(printed);
  trace_ = Input_trace{};
  results_.warnings.add_printed("data file", printed);
  // A file with neither mark is most likely not meant as a data file at all.
  if (s.number_registered_loci == 0 && s.number_populations == 0)
    throw RunError(settings_.data_file + ": is not a pelmor data file (it has no #P and no locus block @L ... #A), "
                   "nor a GENEPOP file or a VCF or BCF file, which pelmor-run reads as well");
  if (s.number_registered_loci == 0) throw RunError(settings_.data_file + ": no locus block (@L ... #A) to analyse");
  if (s.number_populations == 0) throw RunError(settings_.data_file + ": no population (#P) to analyse");
  s.derive();
}

void Analysis::load() {
  Records &r = records_;
  const Sizes s = r.sizes;
  std::string printed;
  // The records count the pairs of populations in 16 bits.
  if (s.number_populations > MAX_POPULATIONS)
    throw RunError(settings_.data_file + ": " + std::to_string(s.number_populations) + " populations, more than the " +
                   std::to_string(MAX_POPULATIONS) + " pelmor-run can analyse: the records count the pairs of populations in " +
                   "16 bits (" + std::to_string(MAX_POPULATIONS * (MAX_POPULATIONS - 1) / 2) + " pairs for " +
                   std::to_string(MAX_POPULATIONS) + ")");
  const std::string sizes = std::to_string(s.number_populations) + " populations and " +
                            std::to_string(s.number_registered_loci) + " loci";
  unsigned wanted = 0;
  for (const Distance_stage *kind : settings_.distances) wanted |= kind->sums;
  ending_.doing = "the records of " + sizes;
  refuse_beyond_the_memory(Records::bytes_for(s, wanted));
  if (caught(printed, [&] { return r.allocate(s); }) != 0) fail("too large for the memory", printed);
  ending_.doing = "the pairwise sums of " + sizes;
  if (caught(printed, [&] { return prepds(&r.loci, s.number_populations, s.number_registered_loci, wanted); }) != 0)
    fail("too large for the memory", printed);
  // pelmor-run keeps its standard output for nothing but what it is asked
  // for: no progress line per locus.
  trace_.quiet = true;
  ending_.doing = "loading the data file";
  if (traced(trace_, [&] {
        return caught(printed, [&] {
          return prepgn(settings_.data_file.c_str(), &r.loci, &r.poplist, s.max_number_alleles,
                        s.number_populations, s.number_registered_loci, s.size_population_names);
        });
      }) != 0)
    fail_in_data(printed);
  results_.warnings.add_printed("data file", printed);
  diagnosis_.check(trace_, names(), results_.warnings);
  // An outgroup of no population would be found out only after the bootstrap.
  const auto loaded = names();
  // A name may be given as the files spell it (UTF-8) or byte for byte.
  const auto names_it = [&](const std::string &name) {
    return std::any_of(loaded.begin(), loaded.end(),
                       [&](const std::string &one) { return one == name || exports::utf8_name(one) == name; });
  };
  for (const auto &name : settings_.root.outgroup)
    if (!names_it(name))
      throw RunError(settings_.data_file + ": --root " + settings_.root_text + ": no population is named '" + name + "'");
}

void Analysis::summarise() {
  step("heterozygosities and Gst");
  Records &r = records_;
  const Sizes &s = r.sizes;
  std::string printed;
  ending_.doing = "the summary statistics";
  if (caught(printed, [&] { return stewgt(s.number_registered_loci, &r.wgt_loci); }) != 0)
    fail("the loci cannot be weighted", printed);
  if (caught(printed, [&] {
        return htrzgs(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations, s.number_registered_loci,
                      &r.wgt_loci);
      }) != 0)
    fail("the average heterozygosities cannot be computed", printed);
  Count number_polymorphic_loci = 0;
  if (caught(printed, [&] {
        return gst(&r.loci, &results_.hs, &results_.ht, s.number_loci, s.number_populations,
                   s.number_registered_loci, &number_polymorphic_loci, &r.wgt_loci);
      }) != 0)
    fail("Gst, Ht and Hs cannot be computed", printed);

  for (Count i = 0; i < s.number_registered_loci; ++i)
    titles_.push_back(i < trace_.titles.size() ? locus_title(trace_.titles[i]) : "locus " + std::to_string(i + 1));
  for (Count k = 0; k < s.number_populations; ++k) {
    results_.names.emplace_back(r.poplist.name[k]);
    results_.heterozygosity.push_back(r.htrzgsty.mean->data[k]);
    results_.variance.push_back(r.htrzgsty.variance->data[k]);
  }
  const Place place{"summary statistics", ""};
  results_.warnings.add_printed(place, printed, evidence(nullptr, &r.htrzgsty));
  if (std::any_of(results_.variance.begin(), results_.variance.end(), [](double v) { return v < 0; }))
    results_.warnings.add_printed(place, negative_variance_found, evidence(nullptr, &r.htrzgsty));
  if (results_.ht < 0) results_.warnings.add("summary statistics", "negative Ht over all loci");
  for (Count i = 0; i < s.number_registered_loci; ++i) {
    const Locdata &locus = r.loci.locus[i];
    results_.loci.push_back({titles_[i], locus.diversity, locus.mean_diversity});
    if (locus.diversity < 0) results_.warnings.add("summary statistics", "negative Ht at " + titles_[i]);
  }
}

void Analysis::distance(const Distance_stage &kind) {
  step(std::string("the distances ") + kind.name);
  Records &r = records_;
  std::string printed;
  ending_.doing = std::string("the distances ") + kind.name;
  if (caught(printed, [&] { return stewgt(r.sizes.number_registered_loci, &r.wgt_loci); }) != 0)
    fail("the loci cannot be weighted", printed);
  // The heterozygosities of the observed data again when a bootstrap left
  // those of its last replicate (their messages are the summary's again).
  if (kind.heterozygosity && replicate_heterozygosities_) {
    std::string again;
    if (caught(again, [&] { return heterozygosities(r); }) != 0)
      fail("the average heterozygosities cannot be computed", again);
    replicate_heterozygosities_ = false;
  }
  if (caught(printed, [&] { return distances(r, kind, &r.dst, &r.dstmtx); }) != 0)
    fail(std::string("the distances ") + kind.name + " cannot be computed", printed);
  Evidence found = evidence(&r.dst, &r.htrzgsty);
  if (kind.standard_errors) found.errors = &r.dstmtx;
  results_.warnings.add_printed(Place{kind.name, kind.name}, printed, found);
  DistanceResult result{&kind, {r.dst.data, r.dst.data + r.dst.size}, {}, {}, {}};
  // With a single locus there is no standard error (pelmor prints none).
  if (kind.standard_errors && r.sizes.number_loci > 1)
    result.errors.assign(r.dstmtx.data, r.dstmtx.data + r.dstmtx.size);
  if (settings_.jackknife) result.jackknife_errors = jackknife(kind);
  results_.distances.push_back(std::move(result));
  if (r.sizes.number_populations <= 2) return;
  for (Tree_method method : settings_.trees) tree(kind, method);
}

void Analysis::tree(const Distance_stage &kind, Tree_method method) {
  step(tree_title(kind, method));
  Records &r = records_;
  std::string printed;
  ending_.doing = "the " + tree_title(kind, method);
  if (caught(printed, [&] { return build_tree(method, r.sizes.number_populations, &r.brnlist1, &r.dst); }) != 0)
    fail(tree_title(kind, method) + ": the tree cannot be built", printed);
  results_.warnings.add_printed(Place{tree_title(kind, method), kind.name}, printed, evidence(&r.dst, nullptr));
  TreeResult result;
  result.kind = &kind;
  result.method = method;
  if (settings_.replicates > 0) bootstrap(kind, method, method == settings_.trees.front(), result);

  const Count branchs = r.sizes.number_branchs;
  result.branch_store.assign(r.brnlist1.ptr_brns, r.brnlist1.ptr_brns + branchs);
  result.partition_store.resize(std::size_t{branchs} * r.sizes.size_partition);
  for (Count b = 0; b < branchs; ++b) {
    unsigned char *partition = result.partition_store.data() + std::size_t{b} * r.sizes.size_partition;
    std::memcpy(partition, r.brnlist1.ptr_brns[b].vptr_partition, r.sizes.size_partition);
    result.branch_store[b].vptr_partition = partition;
    result.branch_store[b].ptr_node1 = result.branch_store[b].ptr_node2 = nullptr;
  }
  result.branches = Btbrnlist{branchs, result.branch_store.data(), nullptr};
  results_.trees.push_back(std::move(result));
}

// The engine's bootstrap, drawing from the run's one random sequence in
// pelmor's order of combinations; each replicate's warnings are counted.
// The replicates of a distance's first tree give its intervals.
void Analysis::bootstrap(const Distance_stage &kind, Tree_method method, bool with_intervals, TreeResult &tree) {
  const std::string where = tree_title(kind, method);
  const unsigned replicates = settings_.replicates;
  DistanceResult &distance = results_.distances.back();
  std::optional<bootstrap::Intervals> intervals, overall;
  if (with_intervals) intervals.emplace(distance.values.size(), replicates);
  // Ht, Hs and Gst from the first bootstrap of the run.
  if (with_intervals && results_.distances.size() == 1) overall.emplace(3, replicates);
  exports::SplitCounts splits(records_.sizes.number_populations);
  bool writing = settings_.write_replicates;
  const bootstrap::Plan plan{&bootstrap::distance_of(kind), method, replicates, &idum_};
  replicate_heterozygosities_ = replicate_heterozygosities_ || kind.heterozygosity;
  const bootstrap::Outcome outcome =
      bootstrap::run(records_, plan,
                     {[&](unsigned cycle) { step(where, cycle); }, [&](const bootstrap::Replicate &replicate) {
                        // A stage that ended the program ends it after this,
                        // in words.
                        if (replicate.ended || replicate.failure != nullptr) {
                          ending_.doing = "bootstrap replicate " + std::to_string(replicate.cycle) + " of the " + where;
                          ending_.replicate_messages = replicate.messages;
                          diag::on_end_program = end_in_words;
                        }
                        results_.warnings.add_replicate(
                            Place{where, kind.name}, replicate.messages,
                            evidence(replicate.distances, replicate.heterozygosities), replicates);
                        // A replicate that failed or ended the program adds
                        // nothing more (the sums of its intervals call stages
                        // whose own ending would replace the one above).
                        if (replicate.ended || replicate.failure != nullptr) return;
                        if (intervals && replicate.distances != nullptr) intervals->add(replicate.distances->data);
                        if (overall && replicate.weights != nullptr) add_overall(*replicate.weights, *overall);
                        if (replicate.branches == nullptr) return;
                        splits.add(*replicate.branches);
                        if (writing) writing = keep_replicate_tree(*replicate.branches, tree);
                      }});
  if (outcome.failure != nullptr) {
    char message[256];
    std::snprintf(message, sizeof message, outcome.failure, outcome.cycle);
    if (out_of_memory(ending_.replicate_messages)) fail(where, ending_.replicate_messages);
    fail(where + ": bootstrap replicate " + std::to_string(outcome.cycle) + " failed", message);
  }
  tree.consensus = splits.consensus(results_.names);
  if (overall) {
    overall->finish();
    for (std::size_t k = 0; k < 3; ++k) results_.overall.push_back(overall->of(k));
  }
  if (!intervals) return;
  intervals->finish();
  for (std::size_t pair = 0; pair < distance.values.size(); ++pair) distance.intervals.push_back(intervals->of(pair));
}

// The distances with one locus left out: registered locus `deleted`
// (weight 0), or with deleted == number_registered_loci one of the
// monomorphic loci; either way one locus fewer in every average. False
// when a stage fails (its messages are those of the observed run again,
// and are not told twice).
bool Analysis::deleted_one(const Distance_stage &kind, Count deleted, Utmtx &into) {
  Records &r = records_;
  const Count registered = r.sizes.number_registered_loci;
  std::string printed;
  for (Count locus = 0; locus < registered; ++locus) r.wgt_loci.data[locus] = locus == deleted ? 0 : 1;
  // The heterozygosities' record counts the loci of its averages too.
  --r.sizes.number_loci;
  --r.htrzgsty.number_loci;
  const bool done = caught(printed, [&] {
    if (kind.heterozygosity && heterozygosities(r) != 0) return 1;
    return distances(r, kind, &into, nullptr);
  }) == 0;
  ++r.sizes.number_loci;
  ++r.htrzgsty.number_loci;
  return done;
}

// The delete-one-locus jackknife over all L loci: with D(i) the distance
// without locus i and D(.) their mean, SE = sqrt((L - 1) / L sum (D(i) -
// D(.))^2). Every monomorphic locus gives the same D(i), computed once and
// counted as often as there are such loci; the sums are Welford's,
// weighted. NaN for a single locus or where a deletion fails.
std::vector<double> Analysis::jackknife(const Distance_stage &kind) {
  Records &r = records_;
  const Sizes s = r.sizes;
  const std::size_t pairs = r.dst.size;
  std::vector<double> errors(pairs, std::nan(""));
  if (s.number_loci < 2) return errors;
  ending_.doing = std::string("the jackknife of the distances ") + kind.name;
  std::vector<double> values(pairs), mean(pairs, 0.0), squares(pairs, 0.0);
  Utmtx into{r.dst.size, values.data(), r.dst.size_vector, nullptr};
  std::vector<bool> failed(pairs, false);
  double counted = 0;
  const Count monomorphic = static_cast<Count>(s.number_loci - s.number_registered_loci);
  for (Count deleted = 0; deleted <= s.number_registered_loci; ++deleted) {
    const double times = deleted < s.number_registered_loci ? 1.0 : monomorphic;
    if (times == 0) continue;
    const bool done = deleted_one(kind, deleted, into);
    counted += times;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
      if (!done) failed[pair] = true;
      const double step = values[pair] - mean[pair];
      mean[pair] += step * times / counted;
      squares[pair] += times * step * (values[pair] - mean[pair]);
    }
  }
  // The observed weights and heterozygosities again, for the trees.
  std::string printed;
  if (caught(printed, [&] { return stewgt(s.number_registered_loci, &r.wgt_loci); }) != 0 ||
      (kind.heterozygosity && caught(printed, [&] { return heterozygosities(r); }) != 0))
    fail("the loci cannot be weighted", printed);
  const double loci = s.number_loci;
  for (std::size_t pair = 0; pair < pairs; ++pair)
    if (!failed[pair]) errors[pair] = std::sqrt((loci - 1) / loci * squares[pair]);
  return errors;
}

// A replicate's Ht, Hs and Gst over all loci: gst with its weights. Its
// messages are the summary's again; a replicate gst fails for counts NaN.
void Analysis::add_overall(const Tvcdata &weights, bootstrap::Intervals &overall) {
  const Sizes &s = records_.sizes;
  double hs = 0, ht = 0;
  Count polymorphic = 0;
  std::string printed;
  const bool done = caught(printed, [&] {
    return gst(&records_.loci, &hs, &ht, s.number_loci, s.number_populations, s.number_registered_loci,
               &polymorphic, &weights);
  }) == 0;
  const double nan = std::nan("");
  const double values[3] = {done ? ht : nan, done ? hs : nan, done && ht > 0 ? (ht - hs) / ht : nan};
  overall.add(values);
}

// A replicate's tree as a Newick line, rooted where its tree stage had
// the root; a tree the Newick writer cannot take (a length that is not a
// number) ends the list with a warning: false.
bool Analysis::keep_replicate_tree(const Btbrnlist &branches, TreeResult &tree) {
  try {
    const exports::TreeFile file = exports::tree_file_of_branches(branches, records_.poplist, 0);
    tree.replicate_trees.push_back(exports::newick(exports::root_tree(file, tree.method)));
    return true;
  } catch (const exports::InputError &error) {
    const std::string where = tree_title(*tree.kind, tree.method);
    results_.warnings.add(where, "bootstrap replicate " + std::to_string(tree.replicate_trees.size() + 1) +
                                     ": no replicate tree file: " + error.what());
    tree.replicate_trees.clear();
    tree.replicate_trees.shrink_to_fit();
    return false;
  }
}

// Distances need two populations and trees three: what the command line
// asked for beyond them is not done, and the user is told.
void Analysis::warn_of_too_few_populations() {
  const Count populations = records_.sizes.number_populations;
  if (populations == 1) {
    results_.warnings.add("data file", "1 population: no distance and no tree (a distance needs 2 populations)");
  } else if (populations == 2 && !settings_.trees.empty()) {
    const char *bootstrap = settings_.replicates > 0 ? " and no bootstrap" : "";
    results_.warnings.add("data file", std::string("2 populations: no tree") + bootstrap + " (a tree needs 3 populations)");
  }
}

// The line in words while the analysis runs in this thread.
class EndingInWords {
 public:
  explicit EndingInWords(const Ending &now) { ending = &now; }
  ~EndingInWords() { ending = nullptr; }
  EndingInWords(const EndingInWords &) = delete;
  EndingInWords &operator=(const EndingInWords &) = delete;
};

Results Analysis::run() {
  const EndingInWords words(ending_);
  idum_ = static_cast<std::int16_t>(-static_cast<int>(settings_.seed));
  scan();
  load();
  summarise();
  results_.sizes = records_.sizes;
  warn_of_too_few_populations();
  if (records_.sizes.number_populations < 2) return std::move(results_);
  for (const Distance_stage *kind : settings_.distances) distance(*kind);
  return std::move(results_);
}

}  // namespace

Results analyse(const Settings &settings, const Progress &progress) { return Analysis(settings, progress).run(); }

}  // namespace run
