// What the targets over pelmor-vcf's reading of VCF and BCF files share: the
// map of four herds (samples n1 n2, s1 s2, e1 e2, w1 w2), the settings
// without and with every filter, and the conversion of a file into the text
// of a data file, which pelmor's own scan and loading pass must then take.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "convert.h"
#include "data_file.h"
#include "fuzz_support.h"
#include "output.h"
#include "pool.h"
#include "popmap.h"
#include "settings.h"

namespace vcf_conversion {

// The target's scratch files: the input as the converter reads it, and the
// data file it wrote as pelmor reads it.
struct Scratch {
  std::string input;
  std::string converted;
};

inline Scratch &scratch() {
  static Scratch files;
  return files;
}

inline void remove_scratch() {
  std::remove(scratch().input.c_str());
  std::remove(scratch().converted.c_str());
}

// What a target does first: its scratch files named (the input's ending in
// `input_name`) and removed at the end, and the standard output, where the
// loading pass shows every locus title, thrown away.
inline void initialize(const std::string &input_name) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  scratch().input = fuzz_support::scratch_path(input_name);
  scratch().converted = fuzz_support::scratch_path("converted.dat");
  std::atexit(remove_scratch);
}

inline const popmap::Population_map &four_herds() {
  static const popmap::Population_map map = popmap::read_population_map(
      "sample\tpop\nn1\tnorth\nn2\tnorth\ns1\tsouth\ns2\tsouth\n"
      "e1\teast\ne2\teast\nw1\twest\nw2\twest\n");
  return map;
}

inline pool::Pool &threads(unsigned count) {
  static pool::Pool one(1), three(3);
  return count == 1 ? one : three;
}

inline vcf_settings::Settings settings_for(const std::string &input, bool filtered,
                                           unsigned thread_count) {
  vcf_settings::Settings settings;
  settings.input = input;
  settings.popmap = "four_herds.map";
  settings.threads = thread_count;
  if (filtered) {
    settings.pass = settings.biallelic = settings.snps = true;
    settings.min_maf = 0.1;
    settings.thin = 1000;
    settings.max_loci = 3;
  }
  return settings;
}

// The data file converted from `input` on `thread_count` threads (1 or 3),
// or nothing when the converter refuses the file with one of its own errors.
inline std::optional<std::string> convert(const std::string &input, bool filtered,
                                          unsigned thread_count = 1) {
  const vcf_settings::Settings settings = settings_for(input, filtered, thread_count);
  const popmap::Population_map &map = four_herds();
  vcf_output::Source source{
      settings.input, settings.popmap, &settings, &map, map.populations, {}, {}};
  std::string text;
  try {
    pool::Pool &pool = threads(thread_count);
    const vcf_convert::Conversion conversion = vcf_convert::convert(map, settings, pool);
    vcf_output::check_loci(conversion, settings);
    (void)vcf_output::summary(conversion, settings);
    for (const std::string &piece : vcf_output::write_data_file(source, conversion, pool))
      text += piece;
  } catch (const vcf_convert::Input_error &) {
    return std::nullopt;
  } catch (const data_file::Limit_error &) {
    return std::nullopt;
  }
  return text;
}

// A finding when pelmor does not load the data file `text`.
inline void check_pelmor_loads(const std::string &text) {
  fuzz_support::write_file(scratch().converted, text);
  std::string why;
  if (!fuzz_support::pelmor_loads(scratch().converted.c_str(), why))
    fuzz_support::finding("pelmor refuses the data file pelmor-vcf wrote:\n" + why, text);
}

}  // namespace vcf_conversion
