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

#include "pool.h"
#include "settings.h"
#include "vcf_conversion.h"

namespace {

constexpr char program[] = "pelmor-vcf";

void say(const std::string &line) { std::fputs((std::string(program) + ": " + line + "\n").c_str(), stderr); }

bool write_output(const std::vector<std::string> &pieces) {
  errno = 0;
  bool ok = true;
  for (const std::string &text : pieces) ok = ok && std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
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

int convert(const vcf_settings::Settings &settings) {
  vcf_conversion::Result result;
  try {
    pool::Pool threads(settings.threads == 0 ? pool::usable_cpus() : settings.threads);
    result = vcf_conversion::convert_file(settings, threads);
  } catch (const vcf_conversion::Failure &failure) {
    say(failure.what());
    return 1;
  }
  for (const std::string &message : result.messages) say(message);
  if (result.costliest.rfind("none", 0) != 0)
    say("note: the populations lacking calls at most sites: " + result.costliest +
        (settings.missing.empty() ? "; --missing FILE tabulates every population" : ""));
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
    return write_output({std::string(program) + " " + PELMOR_VERSION + " (htslib " + hts_version() + ")\n"}) ? 0 : 1;
  return convert(settings);
}
