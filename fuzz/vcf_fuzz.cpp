// A libFuzzer target over pelmor-vcf's reading of a VCF file: an arbitrary
// byte string is written as a VCF file and converted with the map of four
// herds (samples n1 n2, s1 s2, e1 e2, w1 w2), once without filters and once
// with all of them, into a pelmor data file.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but the converter's own errors is thrown, or when the data
// file written is one pelmor's own scan and loading pass refuse.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "data_file.h"
#include "fuzz_support.h"
#include "output.h"
#include "pool.h"
#include "popmap.h"
#include "settings.h"

namespace {

constexpr char four_herds[] =
    "sample\tpop\nn1\tnorth\nn2\tnorth\ns1\tsouth\ns2\tsouth\n"
    "e1\teast\ne2\teast\nw1\twest\nw2\twest\n";

std::string vcf_path;
std::string converted_path;
popmap::Population_map map;

// One decoding thread, as settings.threads asks.
pool::Pool &one_thread() {
  static pool::Pool pool(1);
  return pool;
}

vcf_settings::Settings settings_for(bool filtered) {
  vcf_settings::Settings settings;
  settings.input = vcf_path;
  settings.popmap = "four_herds.map";
  settings.threads = 1;
  if (filtered) {
    settings.pass = settings.biallelic = settings.snps = true;
    settings.min_maf = 0.1;
    settings.thin = 1000;
    settings.max_loci = 3;
  }
  return settings;
}

void convert(bool filtered) {
  const vcf_settings::Settings settings = settings_for(filtered);
  vcf_output::Source source{settings.input, settings.popmap, &settings, &map, map.populations, {}, {}};
  std::string text;
  try {
    const vcf_convert::Conversion conversion = vcf_convert::convert(map, settings, one_thread());
    vcf_output::check_loci(conversion, settings);
    (void)vcf_output::summary(conversion, settings);
    for (const std::string &piece : vcf_output::write_data_file(source, conversion, one_thread())) text += piece;
  } catch (const vcf_convert::Input_error &) {
    return;
  } catch (const data_file::Limit_error &) {
    return;
  }
  fuzz_support::write_file(converted_path, text);
  std::string why;
  if (!fuzz_support::pelmor_loads(converted_path.c_str(), why))
    fuzz_support::finding("pelmor refuses the data file pelmor-vcf wrote:\n" + why, text);
}

void remove_files() {
  std::remove(vcf_path.c_str());
  std::remove(converted_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The loading pass shows every locus title on the standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  vcf_path = fuzz_support::scratch_path("input.vcf");
  converted_path = fuzz_support::scratch_path("converted.dat");
  std::atexit(remove_files);
  map = popmap::read_population_map(four_herds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  fuzz_support::write_file(vcf_path, std::string_view(reinterpret_cast<const char *>(bytes), size));
  convert(false);
  convert(true);
  // A process that fork mode ends leaves no file behind; a finding keeps them.
  remove_files();
  return 0;
}
