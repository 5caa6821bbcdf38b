// A libFuzzer target over pelmor-genepop: an arbitrary byte string is read
// as a GENEPOP file, planned for conversion both ways (leaving out a locus
// or a population that lacks typed genes), and written as a pelmor data
// file, with the notes the user would read.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when the reader throws anything but its Input_error, the planner anything
// but its Limit_error, or when the data file written is one pelmor's own
// scan and loading pass refuse: what the converter accepts, pelmor must load.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "genepop.h"
#include "pelmor_file.h"

namespace {

std::string converted_path;

void convert(const genepop::Genotypes &data, bool drop_population) {
  pelmor_file::Plan plan;
  try {
    plan = pelmor_file::plan_conversion(data, pelmor_file::Options{drop_population});
  } catch (const pelmor_file::Limit_error &) {
    return;
  }
  (void)pelmor_file::notes(data, plan);
  const std::string text = pelmor_file::write_pelmor(data, plan, "fuzz.gen");
  fuzz_support::write_file(converted_path, text);
  std::string why;
  if (!fuzz_support::pelmor_loads(converted_path.c_str(), why))
    fuzz_support::finding("pelmor refuses the data file pelmor-genepop wrote:\n" + why, text);
}

void remove_converted() { std::remove(converted_path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The loading pass shows every locus title on the standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  converted_path = fuzz_support::scratch_path("converted.dat");
  std::atexit(remove_converted);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(bytes), size);
  genepop::Genotypes data;
  try {
    data = genepop::read_genepop(text);
  } catch (const genepop::Input_error &error) {
    (void)genepop::describe(error);
    return 0;
  }
  convert(data, false);
  convert(data, true);
  // A process that fork mode ends leaves no file behind; a finding keeps it.
  remove_converted();
  return 0;
}
