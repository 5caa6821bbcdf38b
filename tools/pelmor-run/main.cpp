// pelmor-run: pelmor's whole analysis of one data file for scripts and
// pipelines: the command line, the analysis, the files, and one line on the
// standard error stream for anything that went wrong.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>

#include "analysis.h"
#include "files.h"
#include "genotypes.h"
#include "output.h"
#include "pool.h"
#include "progress.h"
#include "settings.h"

namespace {

using namespace run;

// While the files go into place, an interrupt waits, so that the output
// folder is either complete or never there.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t saved_;
};

bool same_file(const std::string &a, const std::string &b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// With --force into the data file's own folder, a data file named like one
// of the results would be replaced by it.
void keep_the_data_file(const Settings &settings, const std::vector<OutputFile> &files) {
  std::vector<std::string> names{"summary.txt"};
  for (const auto &file : files) names.push_back(file.name);
  const std::string &given = settings.input.empty() ? settings.data_file : settings.input;
  for (const auto &name : names)
    if (same_file(settings.out_dir + "/" + name, given))
      throw RunError(given + ": is " + settings.out_dir + "/" + name +
                     ", which the run would replace: give another output folder");
}

void write_results(const Settings &settings, Results &results, const Input &input) {
  auto files = result_files(settings, results);
  input.add_to(results, files);
  keep_the_data_file(settings, files);
  const SignalsHeld held;
  OutputFolder folder(settings);
  for (const auto &file : files) folder.write(file.name, file.text);
  folder.write("summary.txt", summary_text(settings, results, folder.written()));
  folder.commit();
}

int run_program(const std::vector<std::string> &arguments) {
  Settings settings;
  try {
    settings = parse_settings(arguments);
  } catch (const OptionError &error) {
    std::fprintf(stderr, "pelmor-run: %s\nTry 'pelmor-run --help' for the options.\n", error.what());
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
    const Input input(settings);
    ProgressBar bar(stderr, !settings.quiet && ::isatty(STDERR_FILENO) == 1);
    Results results = analyse(input.analysed(), [&bar](const Step &step) { bar.update(step); });
    write_results(input.analysed(), results, input);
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
