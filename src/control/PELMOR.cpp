// PELMOR: the entry of pelmor. It reads the options, lets the dialogue
// settle what the command line left open, has the data file loaded, writes
// the summary statistics, and runs every selected distance with every
// selected tree method and its bootstrap test.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "bootstrap.h"
#include "diag.h"
#include "dialogue.h"
#include "input.h"
#include "options.h"
#include "output_file.h"
#include "pool.h"
#include "report.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace {

// The summary section.
constexpr const char *fail_prepmm = "\r pelmor:(prepmm) fail to allocate memory\n";
constexpr const char *fail_prepgn = "\r pelmor:(prepgn) fail to prepare summary statistics\n";
constexpr const char *fail_stewgt = "\r pelmor:(stewgt) fail to weight the registered loci equally\n";
constexpr const char *fail_htrzgs = "\r pelmor:(htrzgs) fail to estimate average heterozygousity\n";
constexpr const char *fail_gst = "\r pelmor:(gst) fail to estimate Gst, Ht and Hs\n";
constexpr const char *fail_open = "\r pelmor: fail to open %s\n";
constexpr const char *fail_write = "\r pelmor: fail to write %s\n";
constexpr const char *data_file_output = "\r pelmor: %s is the input file: it is not written\n";

// The distance, tree and bootstrap runs.
constexpr const char *fail_stddst = "\r pelmor:(stddst) fail to estimate standard genetic distances\n";
constexpr const char *fail_dadst = "\r pelmor:(dadst) fail to estimate DA distances\n";
constexpr const char *fail_upgma = "\r pelmor:(upgma) fail to construct UPGMA tree\n";
constexpr const char *fail_njt = "\r pelmor:(njt) fail to construct NJ tree\n";
constexpr const char *resampling_start = "\n pelmor: resampling start";
constexpr const char *resampling_cycle = "\r pelmor: resampling cycle %u";

constexpr char outfile[] = "pelmor.dst";
constexpr char outfile1[] = "stdupgma.tre";
constexpr char outfile2[] = "stdnj.tre";
constexpr char outfile3[] = "daupgma.tre";
constexpr char outfile4[] = "danj.tre";

// Every record of the run with the settings that drive it.
struct Run : Records {
  options::Settings settings;
};

// One distance with one tree method.
struct Combination {
  const Distance_stage &distance;
  Tree_method method;
  const char *tree_file;
  const char *done;
};

// A failure: the message (a format with at most one number), the records
// released, exit status 1.
[[noreturn]] void fail(Run &run, const char *message, unsigned number = 0) {
  diag::print(message, number);
  run.release();
  diag::end_program();
}

[[noreturn]] void fail_file(Run &run, const char *message, const char *file) {
  diag::print(message, file);
  run.release();
  diag::end_program();
}

// ------------------------------------------------------------ output files

// The data file is never written: a report appended to it would make it
// unreadable to the next run, and -o or a tree file would empty it.
void keep_the_data_file(Run &run, const char *name) {
  if (output::is_the_same_file(run.settings.infile, name)) fail_file(run, data_file_output, name);
}

output::File opened(Run &run, output::File file) {
  if (!file.is_open()) fail_file(run, fail_open, file.name().c_str());
  return file;
}

// The report grows section by section, begun anew by -o.
output::File open_report(Run &run, bool anew = false) {
  keep_the_data_file(run, outfile);
  return opened(run, output::File::section(outfile, anew));
}

output::File open_tree_file(Run &run, const char *name) {
  keep_the_data_file(run, name);
  return opened(run, output::File::whole(name));
}

// A report or tree file that lost output is a failure, never a silent end.
void close_output(Run &run, output::File &file) {
  if (!file.commit()) fail_file(run, fail_write, file.name().c_str());
}

// --------------------------------------------------------- summary section

void allocate(Run &run) {
  if (run.allocate(run.sizes) != 0) {
    diag::print(fail_prepmm);
    diag::end_program();
  }
}

report::Diversity load_and_summarise(Run &run) {
  const Sizes &s = run.sizes;
  if (prepgn(run.settings.infile.c_str(), &run.loci, &run.poplist, s.max_number_alleles,
             s.number_populations, s.number_registered_loci, s.size_population_names) != 0)
    fail(run, fail_prepgn);
  if (stewgt(s.number_registered_loci, &run.wgt_loci) != 0) fail(run, fail_stewgt);
  if (htrzgs(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
             s.number_registered_loci, &run.wgt_loci) != 0)
    fail(run, fail_htrzgs);
  report::Diversity all_loci;
  Count number_polymorphic_loci = 0;
  if (gst(&run.loci, &all_loci.hs, &all_loci.ht, s.number_loci, s.number_populations,
          s.number_registered_loci, &number_polymorphic_loci, &run.wgt_loci) != 0)
    fail(run, fail_gst);
  return all_loci;
}

void summary_section(Run &run) {
  const report::Diversity all_loci = load_and_summarise(run);
  output::File file = open_report(run, run.settings.bow == TRUE);
  report::write_summary(file.stream(), run, run.settings.infile, all_loci, run.settings.bgst == TRUE);
  close_output(run, file);
}

// ------------------------------------------------------ distances and trees

// The bootstrap of one combination: each cycle's progress line, then what
// the replicate's stages printed; a failed replicate ends the run at its
// cycle.
void replicates(Run &run, const Combination &combination) {
  const bootstrap::Plan plan{&bootstrap::distance_of(combination.distance), combination.method,
                             run.settings.number_replications, &run.settings.idum};
  const bootstrap::Outcome outcome = bootstrap::run(
      run, plan,
      {[](unsigned cycle) {
         std::printf(resampling_cycle, cycle);
         std::fflush(stdout);
       },
       [](const bootstrap::Replicate &replicate) {
         if (!replicate.messages.empty()) diag::print("%s", replicate.messages.c_str());
       }});
  if (outcome.failure != nullptr) fail(run, outcome.failure, outcome.cycle);
}

void tree_loop(Run &run, const Combination &combination) {
  if (build_tree(combination.method, run.sizes.number_populations, &run.brnlist1, &run.dst) != 0)
    fail(run, combination.method == Tree_method::upgma ? fail_upgma : fail_njt);
  if (run.settings.number_replications > 0) {
    std::fputs(resampling_start, stdout);
    replicates(run, combination);
  }
  output::File file = open_tree_file(run, combination.tree_file);
  prnbrn(&run.brnlist1, file.stream(), &run.poplist, run.settings.number_replications,
         run.sizes.number_populations);
  close_output(run, file);
  std::fputs(combination.done, stdout);
}

void tree_runs(Run &run, const Combination &upgma_run, const Combination &nj_run) {
  if (run.sizes.number_populations <= 2) return;
  if (run.settings.bupgma == TRUE) tree_loop(run, upgma_run);
  if (run.settings.bnjt == TRUE) tree_loop(run, nj_run);
}

// The observed distances of the current weights on the pool's threads, the
// standard distance with its standard errors.
void standard_distance_runs(Run &run) {
  if (bootstrap::distance_of(standard_distance()).observed(run, &run.dst, &run.dstmtx, nullptr) != 0)
    fail(run, fail_stddst);
  output::File file = open_report(run);
  report::write_standard_distances(file.stream(), run);
  close_output(run, file);
  tree_runs(run,
            {standard_distance(), Tree_method::upgma, outfile1,
             "\r pelmor: done for a UPGMA tree with standard genetic distances\n"},
            {standard_distance(), Tree_method::nj, outfile2,
             "\r pelmor: done for a NJ tree with standard genetic distances\n"});
}

void da_distance_runs(Run &run) {
  if (bootstrap::distance_of(da_distance()).observed(run, &run.dst, nullptr, nullptr) != 0)
    fail(run, fail_dadst);
  output::File file = open_report(run);
  report::write_da_distances(file.stream(), run);
  close_output(run, file);
  tree_runs(run,
            {da_distance(), Tree_method::upgma, outfile3,
             "\r pelmor: done for a UPGMA tree with DA distances\n"},
            {da_distance(), Tree_method::nj, outfile4, "\r pelmor: done for a NJ tree with DA distances\n"});
}

// The weights the bootstrap of the standard distance leaves are set equal
// again before the DA distance.
void distance_runs(Run &run) {
  if (run.settings.bstddst == TRUE) standard_distance_runs(run);
  if (stewgt(run.sizes.number_registered_loci, &run.wgt_loci) != 0) fail(run, fail_stewgt);
  if (run.settings.bdadst == TRUE) da_distance_runs(run);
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
    case options::Request::usage:
      std::fputs(options::usage_text, stderr);
      return 0;
    case options::Request::help:
      return answer_on_stdout(options::usage_text);
    case options::Request::version:
      return answer_on_stdout(options::version_text);
    case options::Request::run:
      break;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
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

  Run run;
  run.settings = chosen.settings;
  run.sizes = chosen.sizes;
  run.sizes.derive();
  allocate(run);
  summary_section(run);
  if (run.sizes.number_populations > 1) distance_runs(run);
  run.release_at_exit();
  pool::stop_shared();  // the threads end before the program
  return 0;
}
