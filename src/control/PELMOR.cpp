// PELMOR: the entry of pelmor. It reads the options, lets the dialogue
// settle what the command line left open, and has the analysis run; as the
// analysis goes, it writes the report's sections, the progress of the
// bootstrap and the tree files.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "analysis.h"
#include "diag.h"
#include "dialogue.h"
#include "options.h"
#include "output_file.h"
#include "pool.h"
#include "report.h"
#include "stats.h"
#include "tree.h"

namespace {

// A stage that failed, by its stage.
constexpr const char *fail_prepmm = "\r pelmor:(prepmm) fail to allocate memory\n";
constexpr const char *fail_prepgn = "\r pelmor:(prepgn) fail to prepare summary statistics\n";
constexpr const char *fail_stewgt =
    "\r pelmor:(stewgt) fail to weight the registered loci equally\n";
constexpr const char *fail_htrzgs = "\r pelmor:(htrzgs) fail to estimate average heterozygousity\n";
constexpr const char *fail_gst = "\r pelmor:(gst) fail to estimate Gst, Ht and Hs\n";
constexpr const char *fail_stddst =
    "\r pelmor:(stddst) fail to estimate standard genetic distances\n";
constexpr const char *fail_dadst = "\r pelmor:(dadst) fail to estimate DA distances\n";
constexpr const char *fail_upgma = "\r pelmor:(upgma) fail to construct UPGMA tree\n";
constexpr const char *fail_njt = "\r pelmor:(njt) fail to construct NJ tree\n";

// The output files.
constexpr const char *fail_open = "\r pelmor: fail to open %s\n";
constexpr const char *fail_write = "\r pelmor: fail to write %s\n";
constexpr const char *data_file_output = "\r pelmor: %s is the input file: it is not written\n";

constexpr const char *resampling_start = "\n pelmor: resampling start";
constexpr const char *resampling_cycle = "\r pelmor: resampling cycle %u";

constexpr char outfile[] = "pelmor.dst";

// A run that stops on an output file: the message, already in its words.
struct Stopped {
  std::string message;
};

// ------------------------------------------------------------ output files

// pelmor's report and tree files as the analysis fills them.
class Pelmor_sink : public analysis::Sink {
 public:
  explicit Pelmor_sink(const options::Settings &settings) : settings_(settings) {}

  void summarised(const Records &records, const analysis::Results &results) override;
  void distances_done(const Records &records, const analysis::Distance_result &distance) override;
  void begin(const analysis::Where &where) override;
  void replicate(const analysis::Where &where, const bootstrap::Replicate &replicate) override;
  void tree_done(const Records &records, const analysis::Tree_result &tree) override;

 private:
  output::File open_report(bool anew = false) const;
  output::File open_tree_file(const std::string &name) const;
  void keep_the_data_file(const std::string &name) const;
  static void close_output(output::File &file);

  const options::Settings &settings_;
};

[[noreturn]] void stop(const char *format, const std::string &file) {
  char message[4096];
  std::snprintf(message, sizeof message, format, file.c_str());
  throw Stopped{message};
}

// The data file is never written: a report appended to it would make it
// unreadable to the next run, and -o or a tree file would empty it.
void Pelmor_sink::keep_the_data_file(const std::string &name) const {
  if (output::is_the_same_file(settings_.infile, name)) stop(data_file_output, name);
}

output::File opened(output::File file) {
  if (!file.is_open()) stop(fail_open, file.name());
  return file;
}

// The report grows section by section, begun anew by -o.
output::File Pelmor_sink::open_report(bool anew) const {
  keep_the_data_file(outfile);
  return opened(output::File::section(outfile, anew));
}

output::File Pelmor_sink::open_tree_file(const std::string &name) const {
  keep_the_data_file(name);
  return opened(output::File::whole(name));
}

// A report or tree file that lost output is a failure, never a silent end.
void Pelmor_sink::close_output(output::File &file) {
  if (!file.commit()) stop(fail_write, file.name());
}

void Pelmor_sink::summarised(const Records &records, const analysis::Results &results) {
  output::File file = open_report(settings_.bow == TRUE);
  report::write_summary(file.stream(), records, settings_.infile, {results.ht, results.hs},
                        settings_.bgst == TRUE);
  close_output(file);
}

void Pelmor_sink::distances_done(const Records &records,
                                 const analysis::Distance_result &distance) {
  output::File file = open_report();
  if (distance.kind == &standard_distance())
    report::write_standard_distances(file.stream(), records);
  else
    report::write_da_distances(file.stream(), records);
  close_output(file);
}

// ------------------------------------------------------ trees and bootstrap

// The bootstrap: a line as it starts, then each cycle's progress line and
// what the replicate's stages printed.
void Pelmor_sink::begin(const analysis::Where &where) {
  if (where.step != analysis::Step::bootstrap) return;
  if (where.cycle == 0) {
    std::fputs(resampling_start, stdout);
    return;
  }
  std::printf(resampling_cycle, where.cycle);
  std::fflush(stdout);
}

void Pelmor_sink::replicate(const analysis::Where &, const bootstrap::Replicate &replicate) {
  for (const diag::Record &record : replicate.records) diag::report(record);
}

// "done for a NJ tree with DA distances"
std::string done_line(const analysis::Tree_result &tree) {
  const char *method = tree.method == Tree_method::upgma ? "UPGMA" : "NJ";
  const char *distances =
      tree.kind == &standard_distance() ? "standard genetic distances" : "DA distances";
  return std::string("\r pelmor: done for a ") + method + " tree with " + distances + "\n";
}

// The tree file (stdupgma.tre, ..., danj.tre) with the bootstrap's counts.
void Pelmor_sink::tree_done(const Records &records, const analysis::Tree_result &tree) {
  const std::string name =
      std::string(tree.kind->file_stem) + tree_method_name(tree.method) + ".tre";
  output::File file = open_tree_file(name);
  prnbrn(&records.brnlist1, file.stream(), &records.poplist, settings_.number_replications,
         records.sizes.number_populations);
  close_output(file);
  std::fputs(done_line(tree).c_str(), stdout);
}

// ---------------------------------------------------------------- the run

// pelmor's message for a stage that failed (a format with at most the
// replicate's cycle).
const char *failure_message(const analysis::Failure &failure) {
  switch (failure.stage) {
    case analysis::Stage::prepmm:
    case analysis::Stage::prepds: return fail_prepmm;
    case analysis::Stage::getnum:
    case analysis::Stage::prepgn: return fail_prepgn;
    case analysis::Stage::stewgt: return fail_stewgt;
    case analysis::Stage::htrzgs: return fail_htrzgs;
    case analysis::Stage::gst: return fail_gst;
    case analysis::Stage::distance:
      return failure.where.distance == &standard_distance() ? fail_stddst : fail_dadst;
    case analysis::Stage::tree:
      return failure.where.method == Tree_method::upgma ? fail_upgma : fail_njt;
    case analysis::Stage::replicate: return failure.message;
  }
  return fail_prepgn;
}

analysis::Plan plan_of(const dialogue::Outcome &chosen) {
  const options::Settings &settings = chosen.settings;
  analysis::Plan plan;
  plan.data_file = settings.infile;
  plan.sizes = chosen.sizes;
  if (settings.bstddst == TRUE) plan.distances.push_back(&standard_distance());
  if (settings.bdadst == TRUE) plan.distances.push_back(&da_distance());
  if (settings.bupgma == TRUE) plan.trees.push_back(Tree_method::upgma);
  if (settings.bnjt == TRUE) plan.trees.push_back(Tree_method::nj);
  plan.replicates = settings.number_replications;
  plan.idum = settings.idum;
  plan.records_left_at_exit = true;
  return plan;
}

// The run after the dialogue; a failure is told and ends the program with
// exit status 1.
void run(const dialogue::Outcome &chosen) {
  Pelmor_sink sink(chosen.settings);
  try {
    analysis::run(plan_of(chosen), sink);
  } catch (const analysis::Failure &failure) {
    diag::print(failure_message(failure), failure.where.cycle);
    diag::end_program();
  } catch (const Stopped &stopped) {
    diag::print("%s", stopped.message.c_str());
    diag::end_program();
  }
}

// The usage or the version on the standard output; a text that cannot be
// written there (a full disk, a closed pipe) is a failure in words.
int answer_on_stdout(const char *text) {
  errno = 0;
  const bool written = std::fputs(text, stdout) >= 0;
  if (std::fflush(stdout) == 0 && written) return 0;
  std::fprintf(stderr, "pelmor: cannot write the standard output: %s\n", std::strerror(errno));
  return 1;
}

// The exit status of the usage (on the standard error stream, as the
// dialogue's messages go, when there is no argument), of --help or of
// --version; none when the command line asks for a run.
std::optional<int> answered(options::Request request) {
  switch (request) {
    case options::Request::usage: std::fputs(options::usage_text, stderr); return 0;
    case options::Request::help: return answer_on_stdout(options::usage_text);
    case options::Request::version: return answer_on_stdout(options::version_text);
    case options::Request::run: break;
  }
  return std::nullopt;
}

int run_pelmor(int argc, char **argv) {
  // A report or tree file that outgrows the shell's file-size limit must
  // fail as a lost write does on a full disk (the report cut back to its
  // last whole section), not end the program by signal mid-row.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const std::optional<int> status = answered(options::request_of(argc, argv))) return *status;
  options::Settings settings;
  if (!options::read(settings, argc, argv, std::cerr)) return 1;
  const dialogue::Outcome chosen =
      dialogue::converse(settings, {std::cin, std::cerr, ::isatty(STDIN_FILENO) == 1});
  if (chosen.stop != dialogue::Stop::none) return dialogue::exit_status(chosen.stop);
  run(chosen);
  pool::stop_shared();  // the threads end before the program
  return 0;
}

}  // namespace

// A stage that ended the run has said why; out of memory is told here.
int main(int argc, char **argv) {
  return diag::ending_on_failure([&] { return run_pelmor(argc, argv); });
}
