// A libFuzzer target over pelmor-run's command line: the input is the list
// of arguments, separated by NUL bytes, read into the settings record.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but OptionError is thrown, or when settings that were
// accepted lie outside what the options allow: replicates above 65535, a
// seed outside 1..32767, no data file or output folder, a distance that is
// not in the table or named twice, trees out of pelmor's order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats.h"
#include "fuzz_support.h"
#include "settings.h"

namespace {

std::vector<std::string> arguments_of(std::string_view input) {
  std::vector<std::string> arguments;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    arguments.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  return arguments;
}

void check(const run::Settings &settings) {
  if (settings.help || settings.version) return;
  if (settings.replicates > run::largest_replicates)
    fuzz_support::finding("replicates out of range");
  if (settings.seed < 1 || settings.seed > run::largest_seed)
    fuzz_support::finding("seed out of range");
  if (settings.data_file.empty()) fuzz_support::finding("no data file in accepted settings");
  if (settings.out_dir.empty()) fuzz_support::finding("no output folder in accepted settings");
  // The rows chosen, each once, in the table's order.
  const auto rows = distance_stages();
  std::size_t next = 0;
  for (const Distance_stage *distance : settings.distances) {
    std::size_t row = next;
    while (row < rows.size() && &rows[row] != distance) ++row;
    if (row == rows.size())
      fuzz_support::finding("a distance out of the table, named twice or out of order");
    next = row + 1;
  }
  if (settings.trees.size() > 2 ||
      (settings.trees.size() == 2 &&
       (settings.trees[0] != Tree_method::upgma || settings.trees[1] != Tree_method::nj)))
    fuzz_support::finding("trees not in pelmor's order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::vector<std::string> arguments =
      arguments_of(std::string_view(reinterpret_cast<const char *>(bytes), size));
  run::Settings settings;
  try {
    settings = run::parse_settings(arguments);
  } catch (const run::OptionError &) {
    return 0;
  }
  check(settings);
  (void)run::default_out_dir(settings.data_file);
  return 0;
}
