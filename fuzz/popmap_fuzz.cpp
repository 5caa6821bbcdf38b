// A libFuzzer target over pelmor-vcf's population map: an arbitrary byte
// string is read as a map, matched against the samples of a small VCF
// header, and its population names are made what "#P" can hold.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but the map's own errors is thrown, when a map that was
// read names a sample twice or a population it does not list, or when the
// names made for "#P" are not unique.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "data_file.h"
#include "fuzz_support.h"
#include "popmap.h"

namespace {

const std::vector<std::string> vcf_samples{"n1", "n2", "s1", "s2", "e1", "e2", "w1", "w2", "x"};

void check_map(const popmap::Population_map &map) {
  std::set<std::string_view> samples;
  for (const popmap::Sample &sample : map.samples) {
    if (sample.population >= map.populations.size())
      fuzz_support::finding("sample " + sample.name + " of a population the map does not list");
    if (!samples.insert(sample.name).second)
      fuzz_support::finding("sample " + sample.name + " twice in a map that was read");
  }
}

void name_populations(const popmap::Population_map &map) {
  std::vector<std::string> names;
  for (const std::string &name : map.populations) names.push_back(data_file::list_safe(name));
  data_file::make_unique(names, [](std::size_t, const std::string &, const std::string &) {});
  if (std::set<std::string>(names.begin(), names.end()).size() != names.size())
    fuzz_support::finding("population names for #P that are not unique");
  try {
    data_file::check_populations(names, "shorten the names");
  } catch (const data_file::Limit_error &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  popmap::Population_map map;
  try {
    map =
        popmap::read_population_map(std::string_view(reinterpret_cast<const char *>(bytes), size));
  } catch (const popmap::Map_error &) {
    return 0;
  }
  check_map(map);
  name_populations(map);
  try {
    (void)vcf_convert::match_samples(map, vcf_samples, vcf_settings::Settings{});
  } catch (const vcf_convert::Input_error &) {
  }
  return 0;
}
