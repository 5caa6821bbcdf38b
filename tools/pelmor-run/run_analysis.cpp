// pelmor-run's analysis: the engine's analysis (analysis.h) with a sink
// that collects every record the stages report, so that warnings can be
// counted and errors told in words of the data file, and that tells the
// progress bar every step.
#include "run_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "diag.h"
#include "diagnosis.h"
#include "export.h"
#include "input.h"
#include "room.h"
#include "stats.h"
#include "tree.h"

namespace run {

double standard_error(double variance) { return variance < 0 ? std::nan("") : std::sqrt(variance); }

namespace {

using Reported = std::vector<diag::Record>;

// The messages of the records, notes aside, in one line.
std::string joined(const Reported &records) {
  std::string text;
  for (const diag::Record &record : records)
    if (record.severity() != diag::Severity::note)
      text += (text.empty() ? "" : "; ") + diag::message_of(record);
  return text;
}

bool has(const Reported &records, diag::Code code) {
  return std::any_of(records.begin(), records.end(),
                     [code](const diag::Record &r) { return r.code == code; });
}

bool out_of_memory(const Reported &records) { return has(records, diag::Code::out_of_memory); }

std::string tree_title(const analysis::Where &where) {
  return std::string(where.distance->name) + ", " + tree_method_name(where.method) + " tree";
}

// The names the loading pass has stored so far. A "#P" list that stopped
// the pass (longer than the scan counted: a second list, or a file that
// changed between the passes) fills the name block to its end and leaves
// its last name unended, so no name is read past the block.
std::vector<std::string> names_of(const Records &records) {
  std::vector<std::string> list;
  const Otulist &poplist = records.poplist;
  if (poplist.size == 0 || poplist.name == nullptr || poplist.name[0] == nullptr) return list;
  // Without a list, the pass numbers the populations itself, every name ended.
  const std::size_t block = records.sizes.size_population_names;
  const char *block_end = poplist.name[0] + block;
  for (Count k = 0; k < poplist.size && poplist.name[k] != nullptr; ++k) {
    const char *name = poplist.name[k];
    list.emplace_back(name, block == 0 ? std::strlen(name)
                                       : strnlen(name, static_cast<std::size_t>(block_end - name)));
  }
  return list;
}

// The steps of the whole run, as far as the command line tells them:
// reading the data file, the summary, then each distance, each of its trees
// and each tree's replicates. Data with fewer than three populations have
// fewer, and the run ends before the count.
std::uint64_t step_count(const Settings &settings) {
  const std::uint64_t distances = settings.distances.size();
  const std::uint64_t trees = settings.trees.size();
  return 2 + distances * (1 + trees * (1 + std::uint64_t{settings.replicates}));
}

class Run_sink : public analysis::Sink {
 public:
  Run_sink(const Settings &settings, const Progress &progress, Results &results)
      : settings_(settings),
        progress_(progress),
        results_(results),
        diagnosis_(settings.data_file) {}
  const std::vector<std::string> &titles() const { return titles_; }

  bool collects() const override { return true; }
  void begin(const analysis::Where &where) override;
  void said(const analysis::Said &said) override;
  void scanned(const Sizes &sizes) override;
  void loaded(const Records &records) override;
  void summarised(const Records &records, const analysis::Results &results) override;
  void replicate(const analysis::Where &where, const bootstrap::Replicate &replicate) override;
  void note(const analysis::Where &where, const std::string &text) override;
  void failed(const analysis::Failure &failure, const Records &records) override;
  void ended(const analysis::Where &where, const Reported &records) override;
  // After a bootstrap replicate that ended the run.
  [[noreturn]] void replicate_ended() {
    ended({}, ending_records_);
    throw diag::Ended{};  // ended throws first
  }

 private:
  void step(const std::string &what, unsigned replicate = 0);
  [[noreturn]] void fail(const std::string &what, const Reported &records) const;
  void refuse_beyond_the_memory() const;
  void warn_of_too_few_populations();
  Evidence evidence(const Utmtx *distances, const Htrdata *heterozygosity) const;
  std::string sizes_text() const;

  const Settings &settings_;
  const Progress &progress_;
  Results &results_;
  Diagnosis diagnosis_;
  Reported loaded_;  // what the scan and the loading pass reported: the loci's notes
  Sizes sizes_;
  const Records *records_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::string> titles_;  // of the registered loci
  std::uint64_t steps_done_ = 0;
  std::string doing_;        // "the distances ds", ...: for the line of a run that ends
  Reported ending_records_;  // of a bootstrap replicate that ended the run
};

void Run_sink::step(const std::string &what, unsigned replicate) {
  if (progress_)
    progress_(Step{what, replicate, settings_.replicates, steps_done_, step_count(settings_)});
  ++steps_done_;
}

std::string Run_sink::sizes_text() const {
  return std::to_string(sizes_.number_populations) + " populations and " +
         std::to_string(sizes_.number_registered_loci) + " loci";
}

void Run_sink::begin(const analysis::Where &where) {
  using analysis::Step;
  switch (where.step) {
    case Step::scan:
      step("reading the data file");
      doing_ = "reading the data file";
      return;
    case Step::records:
      doing_ = "the records of " + sizes_text();
      refuse_beyond_the_memory();
      return;
    case Step::distance_sums: doing_ = "the pairwise sums of " + sizes_text(); return;
    case Step::loading: doing_ = "loading the data file"; return;
    case Step::summary:
      step("heterozygosities and Gst");
      doing_ = "the summary statistics";
      return;
    case Step::distances:
      doing_ = std::string("the distances ") + where.distance->name;
      step(doing_);
      return;
    case Step::jackknife:
      doing_ = std::string("the jackknife of the distances ") + where.distance->name;
      return;
    case Step::tree:
      step(tree_title(where));
      doing_ = "the " + tree_title(where);
      return;
    case Step::bootstrap:
      if (where.cycle > 0) step(tree_title(where), where.cycle);
      return;
  }
}

// Before the records are had: a run that needs more than the memory it may
// still have (what the system could give and the process's own limits
// leave) is refused with both sizes.
void Run_sink::refuse_beyond_the_memory() const {
  unsigned wanted = 0;
  for (const Distance_stage *kind : settings_.distances) wanted |= kind->sums;
  const std::string short_of =
      room::shortfall(Records::bytes_for(sizes_, wanted), room::available());
  if (!short_of.empty())
    throw RunError("pelmor-run: " + settings_.data_file + ": not enough memory for " + doing_ +
                   ": the run " + short_of + "; use blocks or fewer populations");
}

// What the stages had at hand, for the warnings to name the pairs and
// populations they concern.
Evidence Run_sink::evidence(const Utmtx *distances, const Htrdata *heterozygosity) const {
  return Evidence{
      &names_, distances, nullptr, heterozygosity, records_ != nullptr ? &records_->loci : nullptr,
      &titles_};
}

void Run_sink::said(const analysis::Said &said) {
  using analysis::Step;
  const analysis::Where &where = said.where;
  switch (where.step) {
    case Step::scan:
    case Step::loading:
      loaded_.insert(loaded_.end(), said.records.begin(), said.records.end());
      results_.warnings.add_records("data file", said.records);
      return;
    case Step::summary:
      results_.warnings.add_records(Place{"summary statistics", ""}, said.records,
                                    evidence(nullptr, said.heterozygosities));
      return;
    case Step::distances: {
      Evidence found = evidence(said.distances, said.heterozygosities);
      found.errors = said.errors;
      results_.warnings.add_records(Place{where.distance->name, where.distance->name}, said.records,
                                    found);
      return;
    }
    case Step::tree:
      results_.warnings.add_records(Place{tree_title(where), where.distance->name}, said.records,
                                    evidence(said.distances, nullptr));
      return;
    case Step::records:
    case Step::distance_sums:
    case Step::jackknife:
    case Step::bootstrap: return;
  }
}

void Run_sink::scanned(const Sizes &s) {
  sizes_ = s;
  sizes_.derive();
  // A file with neither mark is most likely not meant as a data file at all.
  if (s.number_registered_loci == 0 && s.number_populations == 0)
    throw RunError(settings_.data_file +
                   ": is not a pelmor data file (it has no #P and no locus block @L ... #A), "
                   "nor a GENEPOP file or a VCF or BCF file, which pelmor-run reads as well");
  if (s.number_registered_loci == 0)
    throw RunError(settings_.data_file + ": no locus block (@L ... #A) to analyse");
  if (s.number_populations == 0)
    throw RunError(settings_.data_file + ": no population (#P) to analyse");
  // The records count the pairs of populations in 16 bits.
  if (s.number_populations > MAX_POPULATIONS)
    throw RunError(settings_.data_file + ": " + std::to_string(s.number_populations) +
                   " populations, more than the " + std::to_string(MAX_POPULATIONS) +
                   " pelmor-run can analyse: the records count the pairs of populations in " +
                   "16 bits (" + std::to_string(MAX_POPULATIONS * (MAX_POPULATIONS - 1) / 2) +
                   " pairs for " + std::to_string(MAX_POPULATIONS) + ")");
}

void Run_sink::loaded(const Records &records) {
  records_ = &records;
  names_ = names_of(records);
  const std::vector<std::string> titles = titles_of(loaded_);
  for (Count i = 0; i < records.sizes.number_registered_loci; ++i)
    titles_.push_back(i + 1u < titles.size() ? locus_title(titles[i + 1])
                                             : "locus " + std::to_string(i + 1));
  diagnosis_.check(loaded_, names_, results_.warnings);
  // An outgroup of no population would be found out only after the bootstrap.
  // A name may be given as the files spell it (UTF-8) or byte for byte.
  const auto names_it = [&](const std::string &name) {
    return std::any_of(names_.begin(), names_.end(), [&](const std::string &one) {
      return one == name || exports::utf8_name(one) == name;
    });
  };
  for (const auto &name : settings_.root.outgroup)
    if (!names_it(name))
      throw RunError(settings_.data_file + ": --root " + settings_.root_text +
                     ": no population is named '" + name + "'");
}

// The warnings the summary's numbers give, then those of data too small
// for what the command line asks.
void Run_sink::summarised(const Records &records, const analysis::Results &results) {
  const Place place{"summary statistics", ""};
  if (std::any_of(results.variance.begin(), results.variance.end(), [](double v) { return v < 0; }))
    results_.warnings.add_records(place, {negative_variance_found()},
                                  evidence(nullptr, &records.htrzgsty));
  if (results.ht < 0) results_.warnings.add("summary statistics", "negative Ht over all loci");
  for (std::size_t i = 0; i < results.diversity.size(); ++i)
    if (results.diversity[i].ht < 0)
      results_.warnings.add("summary statistics", "negative Ht at " + titles_[i]);
  warn_of_too_few_populations();
}

// Distances need two populations and trees three: what the command line
// asked for beyond them is not done, and the user is told.
void Run_sink::warn_of_too_few_populations() {
  const Count populations = sizes_.number_populations;
  if (populations == 1) {
    results_.warnings.add("data file",
                          "1 population: no distance and no tree (a distance needs 2 populations)");
  } else if (populations == 2 && !settings_.trees.empty()) {
    const char *bootstrap = settings_.replicates > 0 ? " and no bootstrap" : "";
    results_.warnings.add("data file", std::string("2 populations: no tree") + bootstrap +
                                           " (a tree needs 3 populations)");
  }
}

// Each replicate's warnings are counted; one whose stage ended the run
// ends it after this, in words.
void Run_sink::replicate(const analysis::Where &where, const bootstrap::Replicate &replicate) {
  const std::string title = tree_title(where);
  if (replicate.ended || replicate.failure != nullptr)
    doing_ = "bootstrap replicate " + std::to_string(replicate.cycle) + " of the " + title;
  if (replicate.ended) ending_records_ = replicate.records;
  results_.warnings.add_replicate(Place{title, where.distance->name}, replicate.records,
                                  evidence(replicate.distances, replicate.heterozygosities),
                                  settings_.replicates);
}

void Run_sink::note(const analysis::Where &where, const std::string &text) {
  results_.warnings.add(tree_title(where), text);
}

void Run_sink::fail(const std::string &what, const Reported &records) const {
  if (out_of_memory(records))
    throw RunError("pelmor-run: " + settings_.data_file + ": not enough memory for " + doing_);
  const std::string messages = joined(records);
  throw RunError(settings_.data_file + ": " + what +
                 (messages.empty() ? "" : " (" + messages + ")"));
}

// A failed stage in words: a fault of the data file at its line, or what
// could not be computed with what the stages said.
void Run_sink::failed(const analysis::Failure &failure, const Records &records) {
  using analysis::Stage;
  const analysis::Where &where = failure.where;
  const Reported &printed = failure.records;
  switch (failure.stage) {
    case Stage::getnum:
    case Stage::prepgn:
      if (out_of_memory(printed)) fail("", printed);
      throw RunError(diagnosis_.error(printed, names_of(records)));
    case Stage::prepmm:
    case Stage::prepds: fail("too large for the memory", printed);
    case Stage::stewgt: fail("the loci cannot be weighted", printed);
    case Stage::htrzgs:
      if (where.step == analysis::Step::jackknife) fail("the loci cannot be weighted", printed);
      fail("the average heterozygosities cannot be computed", printed);
    case Stage::gst: fail("Gst, Ht and Hs cannot be computed", printed);
    case Stage::distance:
      fail(std::string("the distances ") + where.distance->name + " cannot be computed", printed);
    case Stage::tree: fail(tree_title(where) + ": the tree cannot be built", printed);
    case Stage::replicate: {
      if (out_of_memory(printed)) fail(tree_title(where), printed);
      const diag::Record message =
          diag::record_of("pelmor-run", diag::Code::message, diag::Form::plain,
                          diag::formatted(failure.message, where.cycle));
      fail(tree_title(where) + ": bootstrap replicate " + std::to_string(where.cycle) + " failed",
           {message});
    }
  }
}

// A stage that ended the run: one of the engine's own checks failed, or
// memory ran out, told at what the run was doing.
void Run_sink::ended(const analysis::Where &, const Reported &records) {
  const std::string &file = settings_.data_file;
  if (has(records, diag::Code::assertion_failed))
    throw RunError("pelmor-run: " + file + ": " + doing_ +
                   " stopped on a failed check of the engine (" + joined(records) + ")");
  throw RunError("pelmor-run: " + file + ": not enough memory for " + doing_);
}

analysis::Plan plan_of(const Settings &settings) {
  analysis::Plan plan;
  plan.data_file = settings.data_file;
  plan.distances = settings.distances;
  plan.trees = settings.trees;
  plan.replicates = settings.replicates;
  plan.idum = static_cast<std::int16_t>(-static_cast<int>(settings.seed));
  plan.intervals = true;
  plan.consensus = true;
  plan.replicate_trees = settings.write_replicates;
  plan.jackknife = settings.jackknife;
  return plan;
}

void take(Results &results, analysis::Results &&analysed, const std::vector<std::string> &titles) {
  static_cast<analysis::Results &>(results) = std::move(analysed);
  for (std::size_t i = 0; i < results.diversity.size(); ++i)
    results.loci.push_back({titles[i], results.diversity[i].ht, results.diversity[i].hs});
}

}  // namespace

Results analyse(const Settings &settings, const Progress &progress) {
  Results results;
  Run_sink sink(settings, progress, results);
  analysis::Results analysed;
  try {
    analysed = analysis::run(plan_of(settings), sink);
  } catch (const diag::Ended &) {
    sink.replicate_ended();
  }
  take(results, std::move(analysed), sink.titles());
  return results;
}

}  // namespace run
