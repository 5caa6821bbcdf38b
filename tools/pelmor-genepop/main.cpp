// pelmor-genepop: converts a GENEPOP genotype file into a pelmor data file
// of allele frequencies and sample sizes.
//
//   pelmor-genepop [--drop-population] [--missing FILE] IN.gen > OUT.dat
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

#include "genepop_conversion.h"

namespace {

// Turns the command line into one conversion and its outcome into exit status 0 or 1. After
// parse_arguments, convert reads the whole input, has convert_text do the work, prints the
// messages, writes the table of missing data if asked for, and writes the data file last. That
// order keeps standard output empty when reading, converting or writing the table fails. The
// reading and writing helpers report their own errors on standard error and return false, so
// convert just passes the failure on.
constexpr char program[] = "pelmor-genepop";
constexpr char usage[] =
    "usage: pelmor-genepop [--drop-population] [--missing FILE] IN.gen > OUT.dat\n"
    "  Converts a GENEPOP genotype file into a pelmor data file: the allele\n"
    "  frequencies of every population at every polymorphic locus, with the\n"
    "  number of typed genes as the sample size, and the number of monomorphic\n"
    "  loci. IN.gen may be - for the standard input.\n"
    "  A population with no typed gene at a locus (or only one) cannot give\n"
    "  frequencies there: by default the locus is left out;\n"
    "  --drop-population   leave out such a population instead.\n"
    "  --missing FILE      write the table of missing data per population to FILE\n";

// The pointers borrow from argv, and null means that the argument was not given.
struct Arguments {
  const char *input = nullptr;
  const char *missing = nullptr;  // the file of the table of missing data
  pelmor_file::Options options;
  bool help = false;
  bool version = false;
};

void say(const std::string &line) {
  std::fputs((std::string(program) + ": " + line + "\n").c_str(), stderr);
}

// Returns false once the fault has been told. A lone "-" is too short to count as an option and
// becomes the input; after "--" a name such as "-x.gen" is accepted too.
bool parse_arguments(int argc, char **argv, Arguments &arguments) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument == "--drop-population") {
      arguments.options.drop_population = true;
    } else if (!options_end && argument == "--missing") {
      // The next argument is taken as the file name whatever it looks like, even "--help"; just a
      // missing or empty one is refused.
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        say("--missing needs a file name");
        return false;
      }
      arguments.missing = argv[++i];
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

// Appends by length, so NUL bytes survive for the encoding check. fread gives 0 both at the end
// and on an error, and ferror tells the two apart.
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
  // Cleared so that a failed read does not report the errno of an earlier call.
  errno = 0;
  bool ok = read_all(file, text);
  // Reported before fclose, which may change errno.
  if (!ok) say("cannot read " + std::string(name) + ": " + std::strerror(errno));
  if (!standard_input) std::fclose(file);
  return ok;
}

bool write_output(const std::string &text) {
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Buffered bytes may fail only when flushed. The flush stands before "&& ok" so that it runs
  // even after a short write.
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) say(std::string("cannot write the standard output: ") + std::strerror(errno));
  return ok;
}

bool write_missing(const char *name, const std::string &table) {
  errno = 0;
  std::FILE *file = std::fopen(name, "wb");
  bool ok = file != nullptr && std::fwrite(table.data(), 1, table.size(), file) == table.size();
  // fclose comes first in the condition, so the file is closed even after a failed write, and an
  // error in its last flush still counts.
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) say("cannot write " + std::string(name) + ": " + std::strerror(errno));
  return ok;
}

int convert(const Arguments &arguments) {
  std::string text;
  if (!read_input(arguments.input, text)) return 1;
  genepop_conversion::Result result;
  try {
    result = genepop_conversion::convert_text(std::move(text), arguments.input, arguments.options);
  } catch (const genepop_conversion::Failure &failure) {
    say(failure.what());
    return 1;
  }
  for (const std::string &message : result.messages) say(message);
  if (arguments.missing != nullptr && !write_missing(arguments.missing, result.missing)) return 1;
  return write_output(result.data) ? 0 : 1;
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
  // Help goes to standard output through the checked writer, so a full disk gives status 1 here
  // too. It wins when --version is given as well.
  if (arguments.help) return write_output(usage) ? 0 : 1;
  if (arguments.version) return write_output("pelmor-genepop " PELMOR_VERSION "\n") ? 0 : 1;
  return convert(arguments);
}
