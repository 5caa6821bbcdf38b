// A libFuzzer target over pelmor's command line and start-up dialogue. The
// input is the command line, one argument a line, then a NUL byte and the
// answers. It runs the options, the file name, the scan, the confirmation,
// the change of file, the seed prompt and the early stops, over two small
// data files in the fuzzing process's own folder: data.dat (three
// populations, two registered loci) and noloci.dat (populations but no
// locus block).
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when the dialogue lets a run go on without a confirmed scan of the file
// it names, or stops without telling why.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../src/control/dialogue.h"
#include "../src/control/options.h"
#include "fuzz_support.h"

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

bool is_the_data_file(const std::string &infile) {
  std::error_code ignored;
  return infile == "data.dat" || infile == "./data.dat" ||
         std::filesystem::equivalent(infile, "data.dat", ignored);
}

// The run goes on with a file that was scanned and confirmed, and a seed
// whenever replicates are asked for.
void check_run(const dialogue::Outcome &outcome) {
  const options::Settings &settings = outcome.settings;
  if (settings.binfile != TRUE || !is_the_data_file(settings.infile))
    fuzz_support::finding("the dialogue went on with the file " + settings.infile);
  if (settings.number_replications > 0 && settings.idum >= 0)
    fuzz_support::finding("replicates without a negative seed");
  Sizes sizes = outcome.sizes;
  sizes.derive();
  if (sizes.number_populations != 3 || sizes.number_registered_loci != 2 ||
      sizes.number_branchs != 3 || sizes.size_partition != 1)
    fuzz_support::finding("the sizes of data.dat are not those the dialogue kept");
}

// The dialogue as pelmor runs it, up to the allocation of the records.
void dialogue_of(const std::vector<std::string> &arguments, std::string_view answer_bytes) {
  std::vector<const char *> argv;
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  if (options::request_of(argc, argv.data()) != options::Request::run) return;
  std::ostringstream messages;
  options::Settings settings;
  if (!options::read(settings, argc, argv.data(), messages)) return;
  std::istringstream answers{std::string(answer_bytes)};
  const dialogue::Outcome outcome = dialogue::converse(settings, {answers, messages, false});
  if (outcome.stop == dialogue::Stop::none)
    check_run(outcome);
  else if (messages.view().empty() || messages.view().back() != '\n')
    fuzz_support::finding("the dialogue stopped without its message", messages.view());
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
  // Files are looked for in a folder of this process, the current one while
  // an input runs: libFuzzer's own paths (dictionary, corpus) may be
  // relative to the folder it was started in.
  folder = fuzz_support::scratch_path("dialogue");
  std::filesystem::create_directories(folder);
  std::atexit(remove_folder);
  fuzz_support::write_file(folder + "/data.dat", data_file);
  fuzz_support::write_file(folder + "/noloci.dat", no_loci_file);
  folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  original_descriptor = ::open(".", O_RDONLY | O_DIRECTORY);
  if (folder_descriptor < 0 || original_descriptor < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (::fchdir(folder_descriptor) != 0) std::abort();
  const std::string_view input(reinterpret_cast<const char *>(bytes), size);
  const std::size_t nul = input.find('\0');
  const std::string_view answers =
      nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
  dialogue_of(arguments_of(input.substr(0, nul)), answers);
  if (::fchdir(original_descriptor) != 0) std::abort();
  return 0;
}
