// pelmor-run: pelmor's whole analysis of one data file for scripts and
// pipelines: the command line, the analysis, the files, and one line on the
// standard error stream for anything that went wrong.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <new>

#include "run_analysis.h"
#include "blocks_run.h"
#include "fault.h"
#include "files.h"
#include "genotypes.h"
#include "interrupts.h"
#include "output.h"
#include "pool.h"
#include "progress.h"
#include "settings.h"
#include "sums_run.h"

namespace {

using namespace run;

bool same_file(const std::string &a, const std::string &b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The file the user gave: the data file, or the genotype file converted.
const std::string &given_file(const Settings &settings) {
  return settings.input.empty() ? settings.data_file : settings.input;
}

// With --force into the data file's own folder, a data file named like one
// of the results would be replaced by it.
void keep_the_data_file(const Settings &settings, const std::vector<OutputFile> &files) {
  std::vector<std::string> names{"summary.txt"};
  for (const auto &file : files) names.push_back(file.name);
  const std::vector<std::string> given =
      settings.sums.empty() ? std::vector<std::string>{given_file(settings)} : settings.sums;
  for (const auto &name : names)
    for (const auto &file : given)
      if (same_file(settings.out_dir + "/" + name, file))
        throw RunError(file + ": is " + settings.out_dir + "/" + name +
                       ", which the run would replace: give another output folder");
}

// What an interrupt leaves, said in one line: before the files go into
// place, and once they do. A progress bar drawn on the terminal ends its
// line first.
struct InterruptedLines {
  std::string untouched;
  std::string complete;
};

InterruptedLines interrupted_lines(const Settings &settings, bool bar_shown) {
  struct stat status;
  const bool folder_existed = ::stat(settings.out_dir.c_str(), &status) == 0;
  const std::string start = bar_shown ? "\npelmor-run: interrupted" : "pelmor-run: interrupted";
  return {start + (folder_existed
                       ? "; " + settings.out_dir + " is left as it was\n"
                       : "; nothing was written, " + settings.out_dir + " was not made\n"),
          start + " as the results went into place; " + settings.out_dir +
              " holds this run's complete results\n"};
}

// The earlier run's files this run does not write again, the file the
// user gave aside.
std::vector<std::string> leftovers_of(const OutputFolder &folder, const Settings &settings,
                                      const std::vector<OutputFile> &files) {
  std::vector<std::string> leftovers;
  for (const auto &name : folder.earlier_files()) {
    const bool written_again = std::any_of(files.begin(), files.end(), [&](const OutputFile &file) {
      return file.name == name;
    });
    if (!written_again && !same_file(settings.out_dir + "/" + name, given_file(settings)))
      leftovers.push_back(name);
  }
  return leftovers;
}

// Every file into the temporary folder; the signal of an interrupt that
// came meanwhile, or 0 when all are written.
int write_all(OutputFolder &folder, const Settings &settings, Results &results,
              const std::vector<OutputFile> &files, const std::vector<std::string> &leftovers,
              Interrupts &interrupts) {
  for (const auto &file : files) {
    if (const int interrupt = interrupts.arrived()) return interrupt;
    folder.write(file.name, file.text);
    fault::stop_at("write");
  }
  folder.write("summary.txt",
               summary_text(settings, results, folder.written()) + removed_files_note(leftovers));
  return interrupts.arrived();
}

// From the first file written to the last one in place an interrupt waits,
// so that the folder is either all as it was or all this run's.
void write_results(const Settings &settings, Results &results,
                   const std::vector<OutputFile> &input_files, Interrupts &interrupts,
                   const InterruptedLines &lines) {
  auto files = result_files(settings, results);
  files.insert(files.begin(), input_files.begin(), input_files.end());
  keep_the_data_file(settings, files);
  interrupts.defer();
  int interrupt = 0;
  {
    OutputFolder folder(settings);
    const auto leftovers = leftovers_of(folder, settings, files);
    interrupt = write_all(folder, settings, results, files, leftovers, interrupts);
    if (interrupt == 0) {
      fault::stop_at("commit");
      folder.commit(leftovers);
    }
  }
  // The folder's destructor has removed what an interrupted run wrote.
  if (interrupt != 0) interrupts.end_by(interrupt, lines.untouched);
  if (const int late = interrupts.arrived()) interrupts.end_by(late, lines.complete);
  interrupts.release();
}

int run_program(const std::vector<std::string> &arguments) {
  Settings settings;
  try {
    settings = parse_settings(arguments);
  } catch (const OptionError &error) {
    std::fprintf(stderr, "pelmor-run: %s\nTry 'pelmor-run --help' for the options.\n",
                 error.what());
    return 1;
  }
  if (settings.help) {
    std::fputs(usage_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (settings.version) {
    std::printf("pelmor-run %s\n", PELMOR_RUN_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    check_out_dir(settings);
    const bool bar_shown = !settings.quiet && ::isatty(STDERR_FILENO) == 1;
    const InterruptedLines lines = interrupted_lines(settings, bar_shown);
    // Before the conversion of a genotype file, which starts the threads.
    Interrupts interrupts(lines.untouched);
    fault::stop_at("analysis");
    ProgressBar bar(stderr, bar_shown);
    const Progress progress = [&bar](const Step &step) { bar.update(step); };
    Results results;
    std::vector<OutputFile> input_files;
    if (!settings.sums.empty()) {
      results = analyse_sums(settings, progress);
      write_results(settings, results, input_files, interrupts, lines);
    } else if (settings.blocks) {
      results = analyse_blocks(settings, progress, input_files);
      write_results(settings, results, input_files, interrupts, lines);
    } else {
      const Input input(settings, [&interrupts](const std::string &folder) {
        interrupts.remove_on_interrupt(folder);
      });
      fault::stop_at("converted");
      results = analyse(input.analysed(), progress);
      input.add_to(results, input_files);
      write_results(input.analysed(), results, input_files, interrupts, lines);
    }
    bar.finish();
    for (const auto &warning : results.warnings.all())
      std::fprintf(stderr, "pelmor-run: warning: %s\n", warning_line(warning).c_str());
  } catch (const RunError &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // A file larger than the limit the shell set must fail as a write, not
  // end the program before it can clean up.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const int status = run_program(std::vector<std::string>(argv + 1, argv + argc));
    // After a successful run no worker waits for anything: its threads end
    // before the program, as pelmor's do.
    if (status == 0) pool::stop_shared();
    return status;
  } catch (const std::bad_alloc &) {
    std::fputs("pelmor-run: out of memory\n", stderr);
    return 1;
  }
}
