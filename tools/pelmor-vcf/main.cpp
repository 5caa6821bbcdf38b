// pelmor-vcf: converts the genotypes of a VCF or BCF file, with a map of
// samples to populations, into a pelmor data file.
//
//   pelmor-vcf --popmap MAP [options] IN > OUT.dat
//
// The whole file is read, filtered and checked against pelmor's limits
// before anything is written, so that a fault leaves standard output empty
// and the exit status 1.
#include <htslib/hts.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert.h"
#include "data_file.h"
#include "encoding.h"
#include "output.h"
#include "pool.h"
#include "popmap.h"
#include "settings.h"

namespace {

constexpr char program[] = "pelmor-vcf";
constexpr std::size_t listed_missing_samples = 10;

void say(const std::string &line) { std::fputs((std::string(program) + ": " + line + "\n").c_str(), stderr); }

bool read_file(const std::string &name, std::string &text) {
  std::FILE *file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    say("cannot open " + name + ": " + std::strerror(errno));
    return false;
  }
  char chunk[1 << 16];
  std::size_t got;
  errno = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool ok = !std::ferror(file);
  if (!ok) say("cannot read " + name + ": " + std::strerror(errno));
  std::fclose(file);
  return ok;
}

bool write_output(const std::vector<std::string> &pieces) {
  errno = 0;
  bool ok = true;
  for (const std::string &text : pieces) ok = ok && std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) say(std::string("cannot write the standard output: ") + std::strerror(errno));
  return ok;
}

// The populations' names as #P holds them: cleaned, and unique.
vcf_output::Source describe_source(const vcf_settings::Settings &settings, const popmap::Population_map &map) {
  vcf_output::Source source{settings.input == "-" ? "(standard input)" : settings.input, settings.popmap, &settings,
                            &map, {}, {}};
  for (const std::string &name : map.populations) source.names.push_back(data_file::list_safe(name));
  data_file::make_unique(source.names, [&](std::size_t, const std::string &old_name, const std::string &new_name) {
    source.renamed.push_back("population " + old_name + " renamed " + new_name +
                             ": its name as #P writes it is taken by an earlier population");
  });
  return source;
}

void tell_samples(const vcf_convert::Samples &samples) {
  if (samples.ignored > 0)
    say("note: " + data_file::counted(samples.ignored, "sample", "samples") + " of the VCF not in the population map, ignored");
  if (samples.missing.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < samples.missing.size() && i < listed_missing_samples; ++i)
    names += (i > 0 ? ", " : "") + samples.missing[i];
  if (samples.missing.size() > listed_missing_samples)
    names += " and " + std::to_string(samples.missing.size() - listed_missing_samples) + " more";
  say("warning: " + data_file::counted(samples.missing.size(), "sample", "samples") +
      " of the population map not in the VCF: " + names);
}

std::string located(const std::string &file, const std::string &where) {
  return where.empty() ? file : file + ":" + where;
}

int convert(const vcf_settings::Settings &settings) {
  std::string map_text;
  if (!read_file(settings.popmap, map_text)) return 1;
  if (const auto wide = vcf_encoding::wide_encoding(map_text)) {
    say(settings.popmap + ": " + vcf_encoding::conversion_advice(*wide, settings.popmap));
    return 1;
  }
  std::vector<std::string> output;
  try {
    const popmap::Population_map map = popmap::read_population_map(map_text);
    vcf_output::Source source = describe_source(settings, map);
    data_file::check_populations(source.names, "shorten the population names of the map");
    for (const std::string &rename : source.renamed) say("warning: " + rename);
    pool::Pool threads(settings.threads == 0 ? pool::usable_cpus() : settings.threads);
    const vcf_convert::Conversion conversion = vcf_convert::convert(map, settings, threads);
    tell_samples(conversion.samples);
    vcf_output::check_loci(conversion, settings);
    say("note: " + vcf_output::summary(conversion, settings));
    output = vcf_output::write_data_file(source, conversion, threads);
  } catch (const popmap::Map_error &error) {
    say(settings.popmap + ":" + std::to_string(error.line) + ": " + error.what());
    return 1;
  } catch (const vcf_convert::Input_error &error) {
    say(located(error.in_map ? settings.popmap : settings.input, error.where) + ": " + error.what());
    return 1;
  } catch (const data_file::Limit_error &error) {
    say(settings.input + ": " + error.what());
    return 1;
  } catch (const std::bad_alloc &) {
    say(settings.input + ": not enough memory to convert the file");
    return 1;
  }
  return write_output(output) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // Output beyond the shell's file-size limit must fail as a write, with its
  // message, not end the program by signal.
  std::signal(SIGXFSZ, SIG_IGN);
  vcf_settings::Settings settings;
  try {
    settings = vcf_settings::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const vcf_settings::Usage_error &error) {
    say(error.what());
    std::fputs(vcf_settings::usage, stderr);
    return 1;
  }
  if (settings.help) return write_output({vcf_settings::usage}) ? 0 : 1;
  if (settings.version)
    return write_output({std::string(program) + " " + PELMOR_VERSION + " (htslib " + hts_version() + ")\n"}) ? 0 : 1;
  return convert(settings);
}
