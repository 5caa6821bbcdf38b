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
#include <string>
#include <vector>

#include "block_sums.h"
#include "output_file.h"
#include "pool.h"
#include "stats.h"
#include "sums_file.h"
#include "settings.h"
#include "vcf_conversion.h"

namespace {

constexpr char program[] = "pelmor-vcf";

void say(const std::string &line) {
  std::fputs((std::string(program) + ": " + line + "\n").c_str(), stderr);
}

bool write_output(const std::vector<std::string> &pieces) {
  errno = 0;
  bool ok = true;
  for (const std::string &text : pieces)
    ok = ok && std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) say(std::string("cannot write the standard output: ") + std::strerror(errno));
  return ok;
}

bool write_missing(const std::string &name, const std::string &table) {
  errno = 0;
  std::FILE *file = std::fopen(name.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(table.data(), 1, table.size(), file) == table.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) say("cannot write " + name + ": " + std::strerror(errno));
  return ok;
}

// The distances whose sums a sums file holds: every one the block path
// computes, so that pelmor-run --sums may ask for any of them.
std::vector<const Distance_stage *> summed_distances() {
  std::vector<const Distance_stage *> kinds;
  for (const Distance_stage &kind : distance_stages())
    if (blocks::computes(kind)) kinds.push_back(&kind);
  return kinds;
}

// The filters that decide which sites are summed, --region aside: shards of
// one genome differ in their regions only.
std::string filters_of(const vcf_settings::Settings &settings) {
  std::string filters;
  for (const std::string &option : settings.filter_options())
    if (option.rfind("--region ", 0) != 0) filters += (filters.empty() ? "" : " ") + option;
  return filters;
}

sums_file::Sums sums_of(const vcf_settings::Settings &settings, block_sums::Summed &summed) {
  sums_file::Sums sums;
  sums.header.producer = std::string(program) + " " + PELMOR_VERSION;
  sums.header.populations = summed.conversion.names;
  for (const Distance_stage *kind : summed_distances()) sums.header.distances.push_back(kind->name);
  sums.header.filters = filters_of(settings);
  sums.header.region = settings.region;
  sums.header.rule = {settings.block_bp, settings.block_sites};
  sums.record = std::move(summed.record);
  return sums;
}

void tell(const vcf_settings::Settings &settings, const vcf_conversion::Result &result) {
  for (const std::string &message : result.messages) say(message);
  if (result.costliest.rfind("none", 0) != 0)
    say("note: the populations lacking calls at most sites: " + result.costliest +
        (settings.missing.empty() ? "; --missing FILE tabulates every population" : ""));
}

// --sums: the block sums of the sites kept into the file named, never over
// the VCF or the map read.
int write_sums(const vcf_settings::Settings &settings) {
  for (const std::string &read : {settings.input, settings.popmap})
    if (output::is_the_same_file(read, settings.sums)) {
      say(settings.sums + ": is the " + (read == settings.input ? "VCF" : "population map") +
          " file read: give the sums another name");
      return 1;
    }
  try {
    pool::Pool threads(settings.threads == 0 ? pool::usable_cpus() : settings.threads);
    const auto kinds = summed_distances();
    block_sums::Summed summed =
        block_sums::sum_blocks(settings, threads, blocks::pair_terms_of(kinds),
                               {settings.block_bp, settings.block_sites});
    tell(settings, summed.conversion);
    const sums_file::Sums sums = sums_of(settings, summed);
    if (!settings.missing.empty() && !write_missing(settings.missing, summed.conversion.missing))
      return 1;
    sums_file::write(settings.sums, sums);
    const auto &record = sums.record;
    say("note: " + std::to_string(record.blocks.size()) +
        (record.blocks.size() == 1 ? " block" : " blocks") + " of " +
        std::to_string(record.contigs.size()) +
        (record.contigs.size() == 1 ? " contig" : " contigs") + " written to " + settings.sums);
  } catch (const vcf_conversion::Failure &failure) {
    say(failure.what());
    return 1;
  } catch (const sums_file::Error &error) {
    say(error.what());
    return 1;
  }
  return 0;
}

int convert(const vcf_settings::Settings &settings) {
  if (!settings.sums.empty()) return write_sums(settings);
  vcf_conversion::Result result;
  try {
    pool::Pool threads(settings.threads == 0 ? pool::usable_cpus() : settings.threads);
    result = vcf_conversion::convert_file(settings, threads);
  } catch (const vcf_conversion::Failure &failure) {
    say(failure.what());
    return 1;
  }
  tell(settings, result);
  if (!settings.missing.empty() && !write_missing(settings.missing, result.missing)) return 1;
  return write_output(result.data) ? 0 : 1;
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
    std::fprintf(stderr, "Try '%s --help' for the options.\n", program);
    return 1;
  }
  if (settings.help) return write_output({vcf_settings::usage}) ? 0 : 1;
  if (settings.version)
    return write_output(
               {std::string(program) + " " + PELMOR_VERSION + " (htslib " + hts_version() + ")\n"})
               ? 0
               : 1;
  return convert(settings);
}
