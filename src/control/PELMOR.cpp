// PELMOR: the entry of pelmor. It reads the options, asks for what the
// command line left open, has the data file scanned and loaded, writes the
// summary statistics, and runs every selected distance with every selected
// tree method and its bootstrap test.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bootstrap.h"
#include "control.h"
#include "diag.h"
#include "fault.h"
#include "input.h"
#include "pool.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace {

constexpr const char *usage_text =
    "\r pelmor [-da/s] [-f<filename>] [-g] [-o] [-r<number>] [-s<number>] [-tn/u]\n"
    "     -d<a/s>      <DA distance/Nei's standard genetic distance>\n"
    "     -f<filename> input file name\n"
    "     -g           output Gst for each locus\n"
    "     -o           overwrite the file pelmor.dst\n"
    "     -r<number>   number of replications for bootstrap test\n"
    "     -s<number>   seed for random number generator\n"
    "     -t<n/u>      <NJ/UPGMA>\n";
constexpr const char *version_text = "pelmor " PELMOR_VERSION "\n";

// The dialogue.
constexpr const char *unknown_option = "\r pelmor: unknown option %s\n";
constexpr const char *bad_replications =
    "\r pelmor: %s: -r takes a number of replications from 0 to 65535\n";
constexpr const char *bad_seed = "\r pelmor: %s: -s takes a seed from -32767 to 32767\n";
constexpr const char *ask_file = "\r pelmor: enter input file name: ";
constexpr const char *fail_getnum = "\r pelmor:(getnum) fail to obtain parameters from the file\n";
constexpr const char *show_file = "\r pelmor: essential paramters registered in the file %s\n";
constexpr const char *show_populations = "         the number of populations = %u\n";
constexpr const char *show_loci = "         the number of loci = %u\n";
constexpr const char *show_registered = "         the number of registered loci = %u\n";
constexpr const char *show_alleles = "         the maximum number of alleles = %u\n\n";
constexpr const char *ask_ok = "         O.K. ?  { Y)es, N)o } :";
constexpr const char *ask_change = "\r pelmor: do you want to change the input file ?  { Y)es, N)o } :";
constexpr const char *abort_run = "\r pelmor: abort the execution.\n";
constexpr const char *ask_seed = "\r pelmor: enter nagetive integer(seed for randum number generator): ";
constexpr const char *no_locus = "\r pelmor: no polymorphic locus is registered\n";
constexpr const char *no_population = "\r pelmor: no population is registered\n";
constexpr const char *end_of_answers =
    "\r pelmor: the standard input ended before an answer: abort the execution.\n";
constexpr const char *long_answer =
    "\r pelmor: an answer line of more than 65536 characters: abort the execution.\n";
constexpr const char *endless_answers =
    "\r pelmor: 100 answers in a row refused from a standard input that is no terminal: "
    "abort the execution.\n";

// The summary section.
constexpr const char *fail_prepmm = "\r pelmor:(prepmm) fail to allocate memory\n";
constexpr const char *fail_prepgn = "\r pelmor:(prepgn) fail to prepare summary statistics\n";
constexpr const char *fail_stewgt = "\r pelmor:(stewgt) fail to weight the registered loci equally\n";
constexpr const char *fail_htrzgs = "\r pelmor:(htrzgs) fail to estimate average heterozygousity\n";
constexpr const char *fail_gst = "\r pelmor:(gst) fail to estimate Gst, Ht and Hs\n";
constexpr const char *fail_open = "\r pelmor: fail to open %s\n";
constexpr const char *fail_write = "\r pelmor: fail to write %s\n";
constexpr const char *data_file_output = "\r pelmor: %s is the input file: it is not written\n";
constexpr const char *neg_var = "\r pelmor: negative variance for an average heterozygousity is detected\n";
constexpr const char *neg_ht = "\r pelmor: negative ht is obtained\n";

// The distance, tree and bootstrap runs.
constexpr const char *fail_stddst = "\r pelmor:(stddst) fail to estimate standard genetic distances\n";
constexpr const char *fail_dadst = "\r pelmor:(dadst) fail to estimate DA distances\n";
constexpr const char *fail_upgma = "\r pelmor:(upgma) fail to construct UPGMA tree\n";
constexpr const char *fail_njt = "\r pelmor:(njt) fail to construct NJ tree\n";
constexpr const char *resampling_start = "\n pelmor: resampling start";
constexpr const char *resampling_cycle = "\r pelmor: resampling cycle %u";

constexpr char outfile[] = "pelmor.dst";
constexpr char outfile1[] = "stdupgma.tre";
constexpr char outfile2[] = "stdnj.tre";
constexpr char outfile3[] = "daupgma.tre";
constexpr char outfile4[] = "danj.tre";
constexpr char title_std[] = "Standard genetic distances";
constexpr char title_stdse[] = "Standard error of standard genetic distances";
constexpr char title_da[] = "DA distances";

struct Settings {
  Boolean bstddst = FALSE;
  Boolean bdadst = FALSE;
  Boolean bupgma = FALSE;
  Boolean bnjt = FALSE;
  Boolean bgst = FALSE;
  Boolean bow = FALSE;
  Boolean binfile = FALSE;
  Count number_replications = 0;
  std::int16_t idum = 0;
  std::string infile;  // a long path is taken whole
};

// Every record of the run with the settings that drive it.
struct Run : Records {
  Settings settings;
};

// One distance with one tree method.
struct Combination {
  const Distance_stage &distance;
  Tree_method method;
  const char *tree_file;
  const char *done;
};

void release(Run &run) { run.release(); }

// A failure: the message (a format with at most one number), the records
// released, exit status 1.
[[noreturn]] void fail(Run &run, const char *message, unsigned number = 0) {
  diag::print(message, number);
  release(run);
  diag::end_program();
}

[[noreturn]] void fail_file(Run &run, const char *message, const char *file) {
  diag::print(message, file);
  release(run);
  diag::end_program();
}

// The seed prompt's answer read as the standard atoi reads it (leading
// blanks, a sign, digits up to the first other character) and kept modulo
// 65536 in the signed 16-bit seed: 65535 gives -1.
std::int16_t to_seed(const char *text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint32_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// A run of decimal digits and nothing else, up to `most`; the empty text
// is 0. False for anything else, so that a value that does not fit is
// refused rather than wrapped into other work than asked for.
bool read_decimal(const char *text, std::uint32_t most, std::uint32_t &value) {
  value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    if (value > most) return false;
  }
  return true;
}

// -------------------------------------------------------------- options

[[noreturn]] void refuse_value(const char *message, const char *argument) {
  diag::print(message, argument);
  diag::end_program();
}

// -r: nothing (no bootstrap) or 0 ... 65535 replicates.
void read_replications(Settings &settings, const char *argument) {
  std::uint32_t replications = 0;
  if (!read_decimal(argument + 2, 65535, replications)) refuse_value(bad_replications, argument);
  settings.number_replications = static_cast<Count>(replications);
}

// -s: nothing or 0 (no seed given), or a seed of at most 32767 with or
// without its sign; the generator is started by a negative seed, so -s5
// and -s-5 both give -5.
void read_seed(Settings &settings, const char *argument) {
  const char *digits = argument + 2;
  if (*digits == '+' || *digits == '-') ++digits;
  std::uint32_t magnitude = 0;
  if ((digits != argument + 2 && *digits == '\0') || !read_decimal(digits, 32767, magnitude))
    refuse_value(bad_seed, argument);
  settings.idum = static_cast<std::int16_t>(-static_cast<std::int32_t>(magnitude));
}

void apply_option(Settings &settings, const char *argument) {
  switch (argument[1]) {
    case 'd':
      if (argument[2] == 'a') {
        settings.bdadst = TRUE;
        return;
      }
      if (argument[2] == 's') {
        settings.bstddst = TRUE;
        return;
      }
      break;
    case 'f':
      settings.infile = argument + 2;
      settings.binfile = TRUE;
      return;
    case 'g':
      settings.bgst = TRUE;
      return;
    case 'o':
      settings.bow = TRUE;
      return;
    case 'r':
      read_replications(settings, argument);
      return;
    case 's':
      read_seed(settings, argument);
      return;
    case 't':
      if (argument[2] == 'n') {
        settings.bnjt = TRUE;
        return;
      }
      if (argument[2] == 'u') {
        settings.bupgma = TRUE;
        return;
      }
      break;
    default:
      break;
  }
  diag::print(unknown_option, argument);
}

// Options stop at the first argument that does not begin with "-".
void read_options(Settings &settings, int argc, char **argv) {
  for (int next = 1; next < argc && argv[next][0] == '-'; ++next) apply_option(settings, argv[next]);
}

// "--help" or "--version" among the options answers before anything else is
// looked at; both lie outside the option letters, which "-h" is one of.
bool answered_help_or_version(int argc, char **argv) {
  for (int next = 1; next < argc && argv[next][0] == '-'; ++next) {
    if (std::strcmp(argv[next], "--help") == 0) {
      std::fputs(usage_text, stdout);
      return true;
    }
    if (std::strcmp(argv[next], "--version") == 0) {
      std::fputs(version_text, stdout);
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------- dialogue

// The longest answer line taken: room for any path as a file name. A
// standard input without line ends (/dev/zero) would otherwise be read into
// one answer until the memory runs out.
constexpr std::size_t longest_answer = 65536;

// One answer line without its newline; the end of the standard input ends
// the program rather than letting a question repeat for ever.
std::string read_answer() {
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
    if (line.size() == longest_answer) {
      diag::print(long_answer);
      diag::end_program();
    }
    line.push_back(static_cast<char>(c));
  }
  if (c == EOF && line.empty()) {
    diag::print(end_of_answers);
    diag::end_program();
  }
  return line;
}

// A question asks again after an answer it does not take: for as long as a
// user at a terminal types, but a file or a pipe of answers (yes | pelmor)
// would be asked for ever. There the 100th refused answer in a row ends the
// run.
class Refusals {
 public:
  void count() {
    if (++count_ < most_refusals || isatty(STDIN_FILENO) == 1) return;
    diag::print(endless_answers);
    diag::end_program();
  }

 private:
  static constexpr unsigned most_refusals = 100;
  unsigned count_ = 0;
};

// The first character of a Y/N answer, upper-cased; an empty line gives none.
int read_choice() {
  const std::string line = read_answer();
  return line.empty() ? '\n' : std::toupper(static_cast<unsigned char>(line[0]));
}

void ask_file_name(Settings &settings) {
  diag::print(ask_file);
  settings.infile = read_answer();
  settings.binfile = TRUE;
}

void scan(Run &run) {
  Sizes &sizes = run.sizes;
  if (getnum(run.settings.infile.c_str(), &sizes.max_number_alleles, &sizes.number_loci,
             &sizes.number_populations, &sizes.number_registered_loci,
             &sizes.size_population_names) != 0) {
    diag::print(fail_getnum);
    diag::end_program();
  }
}

void show_sizes(const Run &run) {
  diag::print(show_file, run.settings.infile.c_str());
  diag::print(show_populations, unsigned{run.sizes.number_populations});
  diag::print(show_loci, unsigned{run.sizes.number_loci});
  diag::print(show_registered, unsigned{run.sizes.number_registered_loci});
  diag::print(show_alleles, unsigned{run.sizes.max_number_alleles});
  diag::print(ask_ok);
}

// Does the user want another file? N ends the program in the ordinary way.
bool wants_another_file() {
  Refusals refusals;
  for (;;) {
    diag::print(ask_change);
    const int c = read_choice();
    if (c == 'Y') return true;
    if (c == 'N') {
      diag::print(abort_run);
      std::exit(0);
    }
    refusals.count();
  }
}

// Scan the file and let the user confirm its sizes or choose another file.
void choose_file(Run &run) {
  for (;;) {
    if (run.settings.binfile == FALSE) ask_file_name(run.settings);
    scan(run);
    Refusals refusals;
    int c;
    for (;;) {
      show_sizes(run);
      c = read_choice();
      if (c == 'Y' || c == 'N') break;
      refusals.count();
    }
    if (c == 'Y') return;
    if (wants_another_file()) run.settings.binfile = FALSE;
  }
}

// Only a negative seed is accepted.
void ask_seed_if_needed(Settings &settings) {
  Refusals refusals;
  while (settings.idum == 0 && settings.number_replications > 0) {
    diag::print(ask_seed);
    settings.idum = to_seed(read_answer().c_str());
    if (settings.idum > 0) settings.idum = 0;
    if (settings.idum == 0) refusals.count();
  }
}

void stop_without_data(const Sizes &sizes) {
  if (sizes.number_registered_loci == 0) {
    diag::print(no_locus);
    std::exit(0);
  }
  if (sizes.number_populations == 0) {
    diag::print(no_population);
    std::exit(0);
  }
}

// ------------------------------------------------------------ report file

// Is `name` the data file itself (given as -fpelmor.dst, or a tree file
// linked to it)? A report appended to the data would make them unreadable
// to the next run, and -o or a tree file would empty them.
bool is_the_data_file(const std::string &infile, const char *name) {
  struct stat data;
  struct stat output;
  return ::stat(infile.c_str(), &data) == 0 && ::stat(name, &output) == 0 &&
         data.st_dev == output.st_dev && data.st_ino == output.st_ino;
}

// The output file being written (one at a time). A tree file is written
// under a temporary name beside it and takes its name only when complete, so
// that a lost write leaves no part of a tree behind (nor harms the file of an
// earlier run); a name that leads elsewhere (a link, a device) is written in
// place. The report grows section by section: a section that lost a write is
// cut off again, so the report ends with the last section written whole.
struct Output {
  std::string temporary;  // empty: written in place
  bool report = false;
  bool report_existed = false;
  off_t section_start = 0;
};

bool is_a_plain_file_we_may_replace(const char *name) {
  struct stat status;
  if (::lstat(name, &status) != 0) return true;
  return S_ISREG(status.st_mode) && ::access(name, W_OK) == 0;
}

std::FILE *open_output(Run &run, Output &output, const char *name, const char *mode) {
  if (is_the_data_file(run.settings.infile, name)) fail_file(run, data_file_output, name);
  std::FILE *file = nullptr;
  output = Output{};
  if (name == outfile) {
    struct stat status;
    output.report = true;
    output.report_existed = ::stat(name, &status) == 0;
    output.section_start = output.report_existed && mode[0] == 'a' ? status.st_size : 0;
    file = fault::open_output(name, mode);
  } else if (is_a_plain_file_we_may_replace(name)) {
    output.temporary = std::string(name) + "." + std::to_string(::getpid()) + ".partial";
    file = fault::open_output(output.temporary.c_str(), "wx");
  } else {
    file = fault::open_output(name, mode);
  }
  if (file == nullptr) fail_file(run, fail_open, name);
  return file;
}

// What a lost write left is taken back: the temporary file, or the report's
// unfinished section (the whole report when the run made it).
void take_back(const Output &output, const char *name) {
  if (!output.temporary.empty()) {
    ::unlink(output.temporary.c_str());
  } else if (output.report && !output.report_existed) {
    ::unlink(name);
  } else if (output.report && ::truncate(name, output.section_start) != 0) {
    // A device, or a link to one: there is nothing to cut off.
  }
}

// A report or tree file that lost output is a failure, never a silent end.
void close_output(Run &run, const Output &output, std::FILE *file, const char *name) {
  const bool lost = std::ferror(file) != 0;
  const bool closed = std::fclose(file) == 0;
  bool written = closed && !lost;
  if (written && !output.temporary.empty())
    written = std::rename(output.temporary.c_str(), name) == 0;
  if (written) return;
  take_back(output, name);
  fail_file(run, fail_write, name);
}

// --------------------------------------------------------- summary section

void allocate(Run &run) {
  if (run.allocate(run.sizes) != 0) {
    diag::print(fail_prepmm);
    diag::end_program();
  }
}

void load_and_summarise(Run &run, size_r &ht, size_r &hs) {
  const Sizes &s = run.sizes;
  if (prepgn(run.settings.infile.c_str(), &run.loci, &run.poplist, s.max_number_alleles,
             s.number_populations, s.number_registered_loci, s.size_population_names) != 0)
    fail(run, fail_prepgn);
  if (stewgt(s.number_registered_loci, &run.wgt_loci) != 0) fail(run, fail_stewgt);
  if (htrzgs(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
             s.number_registered_loci, &run.wgt_loci) != 0)
    fail(run, fail_htrzgs);
  Count number_polymorphic_loci = 0;
  if (gst(&run.loci, &hs, &ht, s.number_loci, s.number_populations, s.number_registered_loci,
          &number_polymorphic_loci, &run.wgt_loci) != 0)
    fail(run, fail_gst);
}

void write_header(std::FILE *fileout, const std::string &infile) {
  std::time_t time_exe = std::time(nullptr);
  if (time_exe == static_cast<std::time_t>(-1))
    std::fprintf(fileout, " Input file: %s\n", infile.c_str());
  else
    std::fprintf(fileout, " Input file: %s at %s\n", infile.c_str(), std::ctime(&time_exe));
}

// The plus-minus sign is the single byte 0xF1 of code page 437.
void write_heterozygosities(std::FILE *fileout, const Run &run) {
  std::fputs("\n Average heterozygousity and its standard error\n", fileout);
  for (unsigned k = 0; k < run.sizes.number_populations; ++k) {
    const size_r mean = run.htrzgsty.mean->data[k];
    const size_r variance = run.htrzgsty.variance->data[k];
    if (variance < 0) {
      diag::warning(neg_var);
      std::fprintf(fileout, "  (population %u) %s: %f \xF1 n/a\n", k + 1, run.poplist.name[k], as_printed(mean));
    } else {
      std::fprintf(fileout, "  (population %u) %s: %f \xF1 %f\n", k + 1, run.poplist.name[k], as_printed(mean),
                   as_printed(std::sqrt(variance)));
    }
  }
}

void write_all_loci(std::FILE *fileout, size_r ht, size_r hs) {
  if (ht > 0)
    std::fprintf(fileout, "\n All loci  Gst %f Ht %f Hs %f\n", as_printed((ht - hs) / ht), as_printed(ht),
                 as_printed(hs));
  else if (ht == 0)
    std::fputs("\n Fail to obtain Gst since average Ht is zero\n", fileout);
  else if (ht < 0)
    diag::warning(neg_ht);
}

// The number printed is the position among the registered loci.
void write_each_locus(std::FILE *fileout, const Loclist &loci) {
  for (unsigned i = 0; i < loci.size; ++i) {
    const size_r ht = loci.locus[i].diversity;
    const size_r hs = loci.locus[i].mean_diversity;
    if (ht > 0)
      std::fprintf(fileout, " Locus %u  Gst %f Ht %f Hs %f\n", i + 1, as_printed((ht - hs) / ht), as_printed(ht),
                   as_printed(hs));
    else if (ht == 0)
      std::fprintf(fileout, " Locus %u  -- no diversity --\n", i + 1);
    else if (ht < 0)
      diag::warning(neg_ht);
  }
}

void summary_section(Run &run) {
  size_r ht = 0;
  size_r hs = 0;
  load_and_summarise(run, ht, hs);
  Output output;
  std::FILE *fileout = open_output(run, output, outfile, run.settings.bow == TRUE ? "w" : "a");
  write_header(fileout, run.settings.infile);
  write_heterozygosities(fileout, run);
  write_all_loci(fileout, ht, hs);
  if (run.settings.bgst == TRUE) write_each_locus(fileout, run.loci);
  close_output(run, output, fileout, outfile);
}

// ------------------------------------------------------ distances and trees

// The observed distance of the current weights, with the standard errors of
// the standard distance, on the pool's threads.
int distance(Run &run, const Distance_stage &kind, Utmtx *into, Utmtx *standard_errors) {
  return bootstrap::distance_of(kind).observed(run, into, standard_errors, nullptr);
}

// The bootstrap of one combination: each cycle's progress line, then what
// the replicate's stages printed; a failed replicate ends the run at its
// cycle.
void replicates(Run &run, const Combination &combination) {
  const bootstrap::Plan plan{&bootstrap::distance_of(combination.distance), combination.method,
                             run.settings.number_replications, &run.settings.idum};
  const bootstrap::Outcome outcome = bootstrap::run(
      run, plan,
      {[](unsigned cycle) {
         std::printf(resampling_cycle, cycle);
         std::fflush(stdout);
       },
       [](const bootstrap::Replicate &replicate) {
         if (!replicate.messages.empty()) diag::print("%s", replicate.messages.c_str());
       }});
  if (outcome.failure != nullptr) fail(run, outcome.failure, outcome.cycle);
}

void tree_loop(Run &run, const Combination &combination) {
  if (build_tree(combination.method, run.sizes.number_populations, &run.brnlist1, &run.dst) != 0)
    fail(run, combination.method == Tree_method::upgma ? fail_upgma : fail_njt);
  if (run.settings.number_replications > 0) {
    std::fputs(resampling_start, stdout);
    replicates(run, combination);
  }
  Output output;
  std::FILE *fileout = open_output(run, output, combination.tree_file, "w");
  prnbrn(&run.brnlist1, fileout, &run.poplist, run.settings.number_replications,
         run.sizes.number_populations);
  close_output(run, output, fileout, combination.tree_file);
  std::fputs(combination.done, stdout);
}

void tree_runs(Run &run, const Combination &upgma_run, const Combination &nj_run) {
  if (run.sizes.number_populations <= 2) return;
  if (run.settings.bupgma == TRUE) tree_loop(run, upgma_run);
  if (run.settings.bnjt == TRUE) tree_loop(run, nj_run);
}

void standard_distance_runs(Run &run) {
  if (distance(run, standard_distance(), &run.dst, &run.dstmtx) != 0) fail(run, fail_stddst);
  Output output;
  std::FILE *fileout = open_output(run, output, outfile, "a");
  prnutmtx(title_std, fileout, &run.dst);
  if (run.sizes.number_loci > 1) prnutmtx(title_stdse, fileout, &run.dstmtx);
  close_output(run, output, fileout, outfile);
  tree_runs(run,
            {standard_distance(), Tree_method::upgma, outfile1,
             "\r pelmor: done for a UPGMA tree with standard genetic distances\n"},
            {standard_distance(), Tree_method::nj, outfile2,
             "\r pelmor: done for a NJ tree with standard genetic distances\n"});
}

void da_distance_runs(Run &run) {
  if (distance(run, da_distance(), &run.dst, nullptr) != 0) fail(run, fail_dadst);
  Output output;
  std::FILE *fileout = open_output(run, output, outfile, "a");
  prnutmtx(title_da, fileout, &run.dst);
  close_output(run, output, fileout, outfile);
  tree_runs(run,
            {da_distance(), Tree_method::upgma, outfile3,
             "\r pelmor: done for a UPGMA tree with DA distances\n"},
            {da_distance(), Tree_method::nj, outfile4, "\r pelmor: done for a NJ tree with DA distances\n"});
}

void distance_runs(Run &run) {
  if (run.settings.bstddst == TRUE) standard_distance_runs(run);
  if (stewgt(run.sizes.number_registered_loci, &run.wgt_loci) != 0) fail(run, fail_stewgt);
  if (run.settings.bdadst == TRUE) da_distance_runs(run);
}

}  // namespace

int main(int argc, char **argv) {
  // A report or tree file that outgrows the shell's file-size limit must
  // fail as a lost write does on a full disk (the report cut back to its
  // last whole section), not end the program by signal mid-row.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    diag::print(usage_text);
    return 0;
  }
  if (answered_help_or_version(argc, argv)) return 0;
  Run run;
  read_options(run.settings, argc, argv);
  choose_file(run);
  ask_seed_if_needed(run.settings);
  stop_without_data(run.sizes);
  run.sizes.derive();

  allocate(run);
  summary_section(run);
  if (run.sizes.number_populations > 1) distance_runs(run);
  run.release_at_exit();
  pool::stop_shared();  // the threads end before the program
  return 0;
}
