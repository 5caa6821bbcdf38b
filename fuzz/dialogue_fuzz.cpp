// A libFuzzer target over pelmor's command line and start-up dialogue. The
// input is the command line, one argument a line, then a NUL byte and what
// the standard input holds: the answers. It runs the options, the file name,
// the scan, the confirmation, the change of file, the seed prompt and the
// early stops of pelmor's entry module, over two small data files in the
// fuzzing process's own folder: data.dat (three populations, two registered
// loci) and noloci.dat (populations but no locus block).
//
// The entry module is compiled into this target with its main renamed; an
// end of the program, ordinary or failed, comes back here as an exception,
// so that one process runs input after input. Besides a crash, a sanitizer
// report, a leak or a hang, it is a finding when the dialogue lets a run go
// on without a confirmed scan of the file it names.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "diag.h"
#include "fault.h"
#include "fuzz_support.h"
#include "input.h"
#include "memory.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

// The end of the program, as the entry module would have ended it.
struct Program_end {
  int status;
};

namespace std {
// The entry module's ordinary ends call std::exit; here they come back to
// the target.
[[noreturn]] inline void dialogue_fuzz_exit(int status) { throw Program_end{status}; }
}  // namespace std

#define exit dialogue_fuzz_exit
#define main pelmor_main
#include "../src/control/PELMOR.cpp"
#undef main
#undef exit

namespace {

constexpr char data_file[] =
    "/* three populations, two registered loci and a monomorphic one */\n"
    "#P = (North,South,East)\n"
    "#M = 1\n"
    "@L ADA\n#A = 2\n"
    "0.4 0.6 40\n0.5 0.5 30\n0.7 0.3 50\n"
    "@L PGM1\n#A = 3\n"
    "0.2 0.3 0.5 40\n0.1 0.6 0.3 30\n0.3 0.3 0.4 50\n";
constexpr char no_loci_file[] = "#P = (a,b)\n#M = 4\n";

[[noreturn]] void failed_end() { throw Program_end{1}; }

// The command line before the first NUL byte, one argument a line.
std::vector<std::string> arguments_of(std::string_view block) {
  std::vector<std::string> arguments{"pelmor"};
  while (!block.empty()) {
    const std::size_t end = std::min(block.find('\n'), block.size());
    arguments.emplace_back(block.substr(0, end));
    block.remove_prefix(std::min(end + 1, block.size()));
  }
  return arguments;
}

// The dialogue as main runs it, up to the allocation of the records.
void dialogue(std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  if (argc < 2 || answered_help_or_version(argc, argv.data())) return;
  Run run;
  read_options(run.settings, argc, argv.data());
  choose_file(run);
  ask_seed_if_needed(run.settings);
  stop_without_data(run.sizes);
  run.sizes.derive();

  // The run goes on with a file that was scanned and confirmed, and a seed
  // whenever replicates are asked for.
  const std::string &infile = run.settings.infile;
  if (run.settings.binfile != TRUE || (infile != "data.dat" && infile != "./data.dat" &&
                                       !std::filesystem::equivalent(infile, "data.dat")))
    fuzz_support::finding("the dialogue went on with the file " + infile);
  if (run.settings.number_replications > 0 && run.settings.idum >= 0)
    fuzz_support::finding("replicates without a negative seed");
  if (run.sizes.number_populations != 3 || run.sizes.number_registered_loci != 2 ||
      run.sizes.number_branchs != 3 || run.sizes.size_partition != 1)
    fuzz_support::finding("the sizes of data.dat are not those the dialogue kept");
}

std::string folder;
int folder_descriptor = -1;
int original_descriptor = -1;

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Answers and files are looked for in a folder of this process, the
  // current one while an input runs: libFuzzer's own paths (dictionary,
  // corpus) may be relative to the folder it was started in.
  folder = fuzz_support::scratch_path("dialogue");
  std::filesystem::create_directories(folder);
  std::atexit(remove_folder);
  fuzz_support::write_file(folder + "/data.dat", data_file);
  fuzz_support::write_file(folder + "/noloci.dat", no_loci_file);
  folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  original_descriptor = ::open(".", O_RDONLY | O_DIRECTORY);
  if (folder_descriptor < 0 || original_descriptor < 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (::fchdir(folder_descriptor) != 0) std::abort();
  const std::string_view input(reinterpret_cast<const char *>(bytes), size);
  const std::size_t nul = input.find('\0');
  std::vector<std::string> arguments = arguments_of(input.substr(0, nul));
  const std::string_view answers =
      nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
  fuzz_support::write_file("answers", answers);
  if (std::freopen("answers", "rb", stdin) == nullptr) std::abort();

  std::string messages;
  diag::capture = &messages;
  diag::on_end_program = failed_end;
  try {
    dialogue(arguments);
  } catch (const Program_end &) {
  }
  diag::on_end_program = nullptr;
  diag::capture = nullptr;
  if (::fchdir(original_descriptor) != 0) std::abort();
  return 0;
}
