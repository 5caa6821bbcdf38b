// pelmor-genepop: converts a GENEPOP genotype file into a pelmor data file
// of allele frequencies and sample sizes.
//
//   pelmor-genepop [--drop-population] IN.gen > OUT.dat
//
// The whole file is read and checked before anything is written, so that a
// fault leaves standard output empty and the exit status 1.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "genepop.h"
#include "pelmor_file.h"

namespace {

constexpr char program[] = "pelmor-genepop";
constexpr char usage[] =
    "usage: pelmor-genepop [--drop-population] IN.gen > OUT.dat\n"
    "  Converts a GENEPOP genotype file into a pelmor data file: the allele\n"
    "  frequencies of every population at every polymorphic locus, with the\n"
    "  number of typed genes as the sample size, and the number of monomorphic\n"
    "  loci. IN.gen may be - for the standard input.\n"
    "  A population with no typed gene at a locus (or only one) cannot give\n"
    "  frequencies there: by default the locus is left out;\n"
    "  --drop-population   leave out such a population instead.\n";

struct Arguments {
  const char *input = nullptr;
  pelmor_file::Options options;
  bool help = false;
  bool version = false;
};

void say(const std::string &line) { std::fputs((std::string(program) + ": " + line + "\n").c_str(), stderr); }

bool parse_arguments(int argc, char **argv, Arguments &arguments) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument == "--drop-population") {
      arguments.options.drop_population = true;
    } else if (!options_end && (argument == "-h" || argument == "--help")) {
      arguments.help = true;
    } else if (!options_end && argument == "--version") {
      arguments.version = true;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      say("unknown option " + std::string(argument));
      return false;
    } else if (arguments.input != nullptr) {
      say("one GENEPOP file at a time: " + std::string(argument) + " follows " + arguments.input);
      return false;
    } else {
      arguments.input = argv[i];
    }
  }
  if (arguments.input == nullptr && !arguments.help && !arguments.version) {
    say("no GENEPOP file named");
    return false;
  }
  return true;
}

bool read_all(std::FILE *file, std::string &text) {
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return !std::ferror(file);
}

bool read_input(const char *name, std::string &text) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  std::FILE *file = standard_input ? stdin : std::fopen(name, "rb");
  if (file == nullptr) {
    say("cannot open " + std::string(name) + ": " + std::strerror(errno));
    return false;
  }
  errno = 0;
  bool ok = read_all(file, text);
  if (!ok) say("cannot read " + std::string(name) + ": " + std::strerror(errno));
  if (!standard_input) std::fclose(file);
  return ok;
}

bool write_output(const std::string &text) {
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) say(std::string("cannot write the standard output: ") + std::strerror(errno));
  return ok;
}

int convert(const char *input, const pelmor_file::Options &options) {
  std::string text;
  if (!read_input(input, text)) return 1;
  std::string pelmor_text;
  try {
    const genepop::Genotypes data = genepop::read_genepop(text);
    text = std::string();  // the genotypes are tallied; give the memory back
    const pelmor_file::Plan plan = pelmor_file::plan_conversion(data, options);
    for (const std::string &note : pelmor_file::notes(data, plan)) say("note: " + note);
    for (const std::string &rename : plan.renamed) say("warning: " + rename);
    pelmor_text = pelmor_file::write_pelmor(data, plan, std::strcmp(input, "-") == 0 ? "(standard input)" : input);
  } catch (const genepop::Input_error &error) {
    say(std::string(input) + ": " + genepop::describe(error));
    return 1;
  } catch (const pelmor_file::Limit_error &error) {
    say(std::string(input) + ": " + error.what());
    return 1;
  } catch (const std::bad_alloc &) {
    say(std::string(input) + ": not enough memory to convert the file");
    return 1;
  }
  return write_output(pelmor_text) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // Output beyond the shell's file-size limit must fail as a write, with its
  // message, not end the program by signal.
  std::signal(SIGXFSZ, SIG_IGN);
  Arguments arguments;
  if (!parse_arguments(argc, argv, arguments)) {
    // The line above says what is wrong; the whole usage would bury it.
    std::fputs("Try 'pelmor-genepop --help' for the options.\n", stderr);
    return 1;
  }
  if (arguments.help) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (arguments.version) {
    std::fputs("pelmor-genepop " PELMOR_VERSION "\n", stdout);
    return 0;
  }
  return convert(arguments.input, arguments.options);
}
