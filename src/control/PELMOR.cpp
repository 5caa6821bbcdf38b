// PELMOR: the entry of pelmor. It reads the options, asks for what the
// command line left open, has the data file scanned and loaded, writes the
// summary statistics, and runs every selected distance with every selected
// tree method and its bootstrap test.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "diag.h"
#include "fault.h"
#include "input.h"
#include "memory.h"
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
constexpr const char *fail_rsmplc = "\r pelmor:(rsmplc) fail to resample loci at %u cycle\n";
constexpr const char *fail_htrzgs_cycle =
    "\r pelmor:(htrzgs) fail to estimate average heterozygousity at %u cycle\n";
constexpr const char *fail_stddst_cycle =
    "\r pelmor:(stddst) fail to estimate standard genetic distances at %u cycle\n";
constexpr const char *fail_dadst_cycle = "\r pelmor:(dadst) fail to estimate DA distances at %u cycle\n";
constexpr const char *fail_upgma_cycle = "\r pelmor:(upgma) fail to construct UPGMA tree at %u cycle\n";
constexpr const char *fail_njt_cycle = "\r pelmor:(njt) fail to construct NJ tree at %u cycle\n";
constexpr const char *fail_brncmp_cycle =
    "\r pelmor:(brncmp) fail to compare two set of branches at %u cycle\n";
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

struct Sizes {
  Count max_number_alleles = 0;
  Count number_loci = 0;
  Count number_populations = 0;
  Count number_registered_loci = 0;
  Count size_population_names = 0;
  Count number_branchs = 0;
  Count size_partition = 0;
};

// Every record of the run, owned here from the allocation to the end.
struct Run {
  Settings settings;
  Sizes sizes;
  Btbrnlist brnlist1{};
  Btbrnlist brnlist2{};
  Htrdata htrzgsty{};
  Loclist loci{};
  Otulist poplist{};
  Tvcdata wgt_loci{};
  Utmtx dst{};
  Utmtx dstmtx{};
  bool allocated = false;
};

// One distance with one tree method.
enum class Distance { standard, da };
enum class Method { upgma, nj };

struct Combination {
  Distance distance;
  Method method;
  const char *tree_file;
  const char *done;
};

void release(Run &run) {
  if (!run.allocated) return;
  finmm(&run.brnlist1, &run.brnlist2, &run.htrzgsty, &run.loci, &run.poplist, &run.wgt_loci,
        &run.dst, &run.dstmtx);
  run.allocated = false;
}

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

void derive_sizes(Sizes &sizes) {
  const unsigned np = sizes.number_populations;
  sizes.number_branchs = static_cast<Count>(np > 1 ? 2 * np - 3 : 0);
  sizes.size_partition = static_cast<Count>(1 + (np - 1) / CHARBIT);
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
  const Sizes &s = run.sizes;
  if (prepmm(&run.brnlist1, &run.brnlist2, &run.htrzgsty, &run.loci, &run.poplist, s.number_loci,
             s.number_populations, s.number_registered_loci, s.size_population_names,
             s.size_partition, &run.wgt_loci, &run.dst, &run.dstmtx) != 0) {
    diag::print(fail_prepmm);
    diag::end_program();
  }
  run.allocated = true;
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
      std::fprintf(fileout, "  (population %u) %s: %f \xF1 n/a\n", k + 1, run.poplist.name[k], mean);
    } else {
      std::fprintf(fileout, "  (population %u) %s: %f \xF1 %f\n", k + 1, run.poplist.name[k], mean,
                   std::sqrt(variance));
    }
  }
}

void write_all_loci(std::FILE *fileout, size_r ht, size_r hs) {
  if (ht > 0)
    std::fprintf(fileout, "\n All loci  Gst %f Ht %f Hs %f\n", (ht - hs) / ht, ht, hs);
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
      std::fprintf(fileout, " Locus %u  Gst %f Ht %f Hs %f\n", i + 1, (ht - hs) / ht, ht, hs);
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

// The distance of the current weights: the observed one into dst with the
// standard errors into dstmtx, a replicate's into dstmtx alone.
int distance(Run &run, Distance kind, Utmtx *into, Utmtx *standard_errors) {
  const Sizes &s = run.sizes;
  if (kind == Distance::standard)
    return stddst(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                  s.number_registered_loci, &run.wgt_loci, into, standard_errors);
  return static_cast<int>(dadst(&run.loci, s.number_loci, s.number_populations,
                                s.number_registered_loci, &run.wgt_loci, into));
}

unsigned build_tree(Run &run, Method method, Btbrnlist *into, const Utmtx *from) {
  if (method == Method::upgma) return upgma(into, run.sizes.number_populations, from);
  return njt(into, run.sizes.number_populations, from);
}

// One bootstrap replicate: new weights, the distance and the tree again, and
// the observed tree's branches credited with the splits found.
void replicate(Run &run, const Combination &combination, unsigned cycle) {
  const Sizes &s = run.sizes;
  const bool standard = combination.distance == Distance::standard;
  if (rsmplc(&run.settings.idum, s.number_loci, s.number_registered_loci, &run.wgt_loci) != 0)
    fail(run, fail_rsmplc, cycle);
  if (standard && htrzgs(&run.htrzgsty, &run.loci, s.number_loci, s.number_populations,
                         s.number_registered_loci, &run.wgt_loci) != 0)
    fail(run, fail_htrzgs_cycle, cycle);
  Utmtx *dummy = nullptr;
  if (distance(run, combination.distance, &run.dstmtx, dummy) != 0)
    fail(run, standard ? fail_stddst_cycle : fail_dadst_cycle, cycle);
  if (build_tree(run, combination.method, &run.brnlist2, &run.dstmtx) != 0)
    fail(run, combination.method == Method::upgma ? fail_upgma_cycle : fail_njt_cycle, cycle);
  if (brncmp(&run.brnlist1, &run.brnlist2, s.number_branchs, s.size_partition) != 0)
    fail(run, fail_brncmp_cycle, cycle);
}

// The replicates one after the other, each printed as it runs.
void plain_replicates(Run &run, const Combination &combination) {
  for (unsigned cycle = 1; cycle <= run.settings.number_replications; ++cycle) {
    std::printf(resampling_cycle, cycle);
    std::fflush(stdout);
    replicate(run, combination, cycle);
  }
}

bool replicates_in_batches(Run &run, const Combination &combination);

void tree_loop(Run &run, const Combination &combination) {
  if (build_tree(run, combination.method, &run.brnlist1, &run.dst) != 0)
    fail(run, combination.method == Method::upgma ? fail_upgma : fail_njt);
  const unsigned replications = run.settings.number_replications;
  if (replications > 0) std::fputs(resampling_start, stdout);
  if (replications > 0 && !replicates_in_batches(run, combination))
    plain_replicates(run, combination);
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
  if (distance(run, Distance::standard, &run.dst, &run.dstmtx) != 0) fail(run, fail_stddst);
  Output output;
  std::FILE *fileout = open_output(run, output, outfile, "a");
  prnutmtx(title_std, fileout, &run.dst);
  if (run.sizes.number_loci > 1) prnutmtx(title_stdse, fileout, &run.dstmtx);
  close_output(run, output, fileout, outfile);
  tree_runs(run,
            {Distance::standard, Method::upgma, outfile1,
             "\r pelmor: done for a UPGMA tree with standard genetic distances\n"},
            {Distance::standard, Method::nj, outfile2,
             "\r pelmor: done for a NJ tree with standard genetic distances\n"});
}

void da_distance_runs(Run &run) {
  if (distance(run, Distance::da, &run.dst, nullptr) != 0) fail(run, fail_dadst);
  Output output;
  std::FILE *fileout = open_output(run, output, outfile, "a");
  prnutmtx(title_da, fileout, &run.dst);
  close_output(run, output, fileout, outfile);
  tree_runs(run,
            {Distance::da, Method::upgma, outfile3,
             "\r pelmor: done for a UPGMA tree with DA distances\n"},
            {Distance::da, Method::nj, outfile4, "\r pelmor: done for a NJ tree with DA distances\n"});
}

void distance_runs(Run &run) {
  if (run.settings.bstddst == TRUE) standard_distance_runs(run);
  if (stewgt(run.sizes.number_registered_loci, &run.wgt_loci) != 0) fail(run, fail_stewgt);
  if (run.settings.bdadst == TRUE) da_distance_runs(run);
}

// ------------------------------------------------- replicates in batches
//
// The replicates of a combination run in batches: the weights of a batch
// are drawn in cycle order from the one random sequence, every locus's
// pairwise sums are read once for the whole batch, and the heterozygosities,
// distances and trees of the batch's replicates are computed side by side on
// every CPU the process may use. What each replicate's stages print is kept
// apart and printed afterwards in cycle order, after that cycle's progress
// line, and the observed tree is credited cycle by cycle: every stream gets
// the bytes of the replicates run one after the other, and a failing
// replicate stops the run at its own cycle, with nothing of later ones shown.

// The CPUs this process may run on (taskset -c 0 gives one).
unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Threads that share out the tasks of one step; the thread that hands out
// a step waits until all its tasks are done.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned k = 0; k < count; ++k) threads_.emplace_back([this] { serve(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread &thread : threads_) thread.join();
  }
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;

  void run(std::size_t tasks, const std::function<void(std::size_t)> &task) {
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    tasks_ = tasks;
    next_ = 0;
    finished_ = 0;
    start_.notify_all();
    done_.wait(lock, [this] { return finished_ == tasks_; });
    tasks_ = next_ = 0;
    task_ = nullptr;
  }

  // A task whose stage ended the program counts as done; its thread never
  // comes back (see park).
  void abandon() { finish(); }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [this] { return stopping_ || next_ < tasks_; });
      if (stopping_) return;
      const std::size_t index = next_++;
      const std::function<void(std::size_t)> *task = task_;
      lock.unlock();
      (*task)(index);
      finish();
      lock.lock();
    }
  }
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (++finished_ == tasks_) done_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(std::size_t)> *task_ = nullptr;
  std::size_t tasks_ = 0;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A block from the allocation seam, released with its owner.
template <typename T>
class Block {
 public:
  Block() = default;
  ~Block() { mem::release(data_); }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  [[nodiscard]] bool allocate(std::size_t count) {
    bool allocated;
    data_ = static_cast<T *>(mem::zalloc(count * sizeof(T), allocated));
    return allocated;
  }
  T *get() const { return data_; }

 private:
  T *data_ = nullptr;
};

// What one replicate of a batch owns: its heterozygosities, its distance
// matrix (over its own sums), its tree's branches, what its stages printed
// and how it ended.
struct Replicate {
  Rvcdata mean{};
  Rvcdata variance{};
  Htrdata htrzgsty{};
  Utmtx dstmtx{};
  Btbrnlist brnlist2{};
  std::string messages;
  const char *failure = nullptr;  // run control's message for the stage that failed
  bool ended = false;             // a stage ended the program
};

// The work space of a batch, taken once for the whole bootstrap.
class Batch {
 public:
  bool prepare(const Run &run, Count capacity);
  Count capacity() const { return capacity_; }
  Tvcdata *weights() { return weights_.data(); }
  size_r *sums() const { return sums_.get(); }
  Replicate &operator[](std::size_t replicate) { return replicates_[replicate]; }

 private:
  Count capacity_ = 0;
  std::vector<Tvcdata> weights_;
  std::vector<Replicate> replicates_;
  Block<Count> weight_data_;
  Block<size_r> sums_;
  Block<size_r> heterozygosities_;
  Block<Btbrn> branches_;
  Block<unsigned char> partitions_;
};

bool Batch::prepare(const Run &run, Count capacity) {
  const Sizes &s = run.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  const std::size_t branchs = run.brnlist2.size;
  if (!weight_data_.allocate(std::size_t{capacity} * s.number_registered_loci) ||
      !sums_.allocate(std::size_t{capacity} * pairs) ||
      !heterozygosities_.allocate(2 * std::size_t{capacity} * s.number_populations) ||
      !branches_.allocate(std::size_t{capacity} * branchs) ||
      !partitions_.allocate(std::size_t{capacity} * branchs * s.size_partition))
    return false;
  capacity_ = capacity;
  weights_.assign(capacity, Tvcdata{});
  replicates_.resize(capacity);
  for (std::size_t r = 0; r < capacity; ++r) {
    weights_[r].size = run.wgt_loci.size;
    weights_[r].data = weight_data_.get() + r * s.number_registered_loci;
    Replicate &replicate = replicates_[r];
    size_r *heterozygosity = heterozygosities_.get() + 2 * r * s.number_populations;
    replicate.mean = Rvcdata{run.htrzgsty.mean->size, heterozygosity, nullptr};
    replicate.variance =
        Rvcdata{run.htrzgsty.variance->size, heterozygosity + s.number_populations, nullptr};
    replicate.htrzgsty = Htrdata{&replicate.mean, &replicate.variance,
                                 run.htrzgsty.number_loci, nullptr};
    replicate.dstmtx = Utmtx{run.dstmtx.size, sums_.get() + r * pairs, run.dstmtx.size_vector,
                             nullptr};
    Btbrn *brns = branches_.get() + r * branchs;
    for (std::size_t b = 0; b < branchs; ++b)
      brns[b].vptr_partition = partitions_.get() + (r * branchs + b) * s.size_partition;
    replicate.brnlist2 = Btbrnlist{run.brnlist2.size, brns, nullptr};
  }
  return true;
}

// The sums every replicate reads are all there, as the observed distance
// found them.
bool sums_in_place(const Run &run, Distance kind) {
  const Sizes &s = run.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  if (run.loci.size != s.number_registered_loci || run.loci.locus == nullptr) return false;
  for (Count index = 0; index < s.number_registered_loci; ++index) {
    const Locdata &locus = run.loci.locus[index];
    const Utmtx *matrix =
        kind == Distance::standard ? locus.sum_product : locus.sum_square_root_product;
    if (matrix == nullptr || matrix->data == nullptr || matrix->size != pairs) return false;
  }
  return run.wgt_loci.size == s.number_registered_loci && run.htrzgsty.mean != nullptr &&
         run.htrzgsty.variance != nullptr && run.dstmtx.size == pairs;
}

// The worker thread's replicate, for a stage that ends the program.
thread_local Replicate *current_replicate = nullptr;
thread_local Workers *current_workers = nullptr;

// A stage in a worker thread ended the program: the replicate is marked, its
// messages so far are kept, and the run ends when the batch is reported and
// its cycle comes, as it would have in a run of one replicate after the
// other. The thread waits for that end.
[[noreturn]] void park() {
  current_replicate->ended = true;
  current_workers->abandon();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

class Bootstrap {
 public:
  Bootstrap(Run &run, const Combination &combination, unsigned threads)
      : run_(run), combination_(combination), threads_(threads),
        standard_(combination.distance == Distance::standard) {}
  bool prepare();
  void run_all();

 private:
  Count draw(Count count);
  void sum(Count count);
  void compute(std::size_t replicate);
  const char *stages(std::size_t replicate);
  void report(unsigned first_cycle, Count count);
  void keep_last(Count count);

  Run &run_;
  const Combination &combination_;
  unsigned threads_;
  bool standard_;
  Batch batch_;
  std::unique_ptr<Workers> workers_;
};

// A batch holds four replicates per thread (at least 32, for the reading of
// the sums) and at most 256 MB of sums.
bool Bootstrap::prepare() {
  if (!sums_in_place(run_, combination_.distance)) return false;
  const std::size_t pairs = number_of_pairs(run_.sizes.number_populations);
  std::size_t capacity = std::max<std::size_t>(32, 4 * std::size_t{threads_});
  capacity = std::min<std::size_t>(capacity, run_.settings.number_replications);
  capacity = std::min<std::size_t>(capacity,
                                   std::max<std::size_t>(1, (std::size_t{1} << 25) / pairs));
  if (!batch_.prepare(run_, static_cast<Count>(capacity))) return false;
  workers_ = std::make_unique<Workers>(threads_);
  return true;
}

void Bootstrap::run_all() {
  const unsigned replications = run_.settings.number_replications;
  Count count = 0;
  for (unsigned first = 1; first <= replications; first += count) {
    count = static_cast<Count>(std::min<unsigned>(batch_.capacity(), replications - first + 1));
    const Count drawn = draw(count);
    sum(drawn);
    workers_->run(drawn, [this](std::size_t replicate) { compute(replicate); });
    report(first, count);
  }
  keep_last(count);
}

// The weights of the batch in cycle order; returns how many were drawn
// before a failed draw, which is then the last replicate reported.
Count Bootstrap::draw(Count count) {
  const Sizes &s = run_.sizes;
  for (Count r = 0; r < count; ++r) {
    Replicate &replicate = batch_[r];
    replicate.messages.clear();
    replicate.failure = nullptr;
    replicate.ended = false;
    diag::capture = &replicate.messages;
    const int code = rsmplc(&run_.settings.idum, s.number_loci, s.number_registered_loci,
                            &batch_.weights()[r]);
    diag::capture = nullptr;
    if (code != 0) {
      replicate.failure = fail_rsmplc;
      return r;
    }
  }
  return count;
}

// Each thread sums a block of pairs for all replicates of the batch, small
// enough that the replicates' sums of the block stay in the CPU's cache
// while the loci stream past.
void Bootstrap::sum(Count count) {
  if (count == 0) return;
  const Sizes &s = run_.sizes;
  const std::size_t pairs = number_of_pairs(s.number_populations);
  std::size_t block = (std::size_t{1} << 18) / (sizeof(size_r) * count);
  block = std::min(block, (pairs + 2 * threads_ - 1) / (2 * threads_));
  block = std::max<std::size_t>(8, (block + 7) / 8 * 8);
  const std::size_t blocks = (pairs + block - 1) / block;
  workers_->run(blocks, [&](std::size_t index) {
    const std::size_t first = index * block, last = std::min(pairs, first + block);
    if (standard_)
      btstddst(&run_.loci, s.number_loci, s.number_populations, s.number_registered_loci,
               batch_.weights(), count, first, last, batch_.sums());
    else
      btdadst(&run_.loci, s.number_registered_loci, s.number_populations, batch_.weights(),
              count, first, last, batch_.sums());
  });
}

void Bootstrap::compute(std::size_t r) {
  Replicate &replicate = batch_[r];
  current_replicate = &replicate;
  current_workers = workers_.get();
  diag::on_end_program = park;
  diag::capture = &replicate.messages;
  replicate.failure = stages(r);
  diag::capture = nullptr;
  diag::on_end_program = nullptr;
}

// The stages of one replicate after its weights, as replicate() runs them.
const char *Bootstrap::stages(std::size_t r) {
  const Sizes &s = run_.sizes;
  Replicate &replicate = batch_[r];
  const Tvcdata *weights = &batch_.weights()[r];
  if (standard_ && htrzgs(&replicate.htrzgsty, &run_.loci, s.number_loci, s.number_populations,
                          s.number_registered_loci, weights) != 0)
    return fail_htrzgs_cycle;
  if (standard_ && stddst_summed(&replicate.htrzgsty, &run_.loci, s.number_loci,
                                 s.number_populations, s.number_registered_loci, weights,
                                 &replicate.dstmtx, replicate.dstmtx.data) != 0)
    return fail_stddst_cycle;
  if (!standard_ && dadst_summed(&run_.loci, s.number_loci, s.number_populations,
                                 s.number_registered_loci, weights, &replicate.dstmtx,
                                 replicate.dstmtx.data) != 0)
    return fail_dadst_cycle;
  if (build_tree(run_, combination_.method, &replicate.brnlist2, &replicate.dstmtx) != 0)
    return combination_.method == Method::upgma ? fail_upgma_cycle : fail_njt_cycle;
  return nullptr;
}

// Cycle by cycle: the progress line, what the replicate's stages printed,
// then its end if it failed, or the credit of its splits.
void Bootstrap::report(unsigned first_cycle, Count count) {
  const Sizes &s = run_.sizes;
  for (Count r = 0; r < count; ++r) {
    const unsigned cycle = first_cycle + r;
    Replicate &replicate = batch_[r];
    std::printf(resampling_cycle, cycle);
    std::fflush(stdout);
    if (!replicate.messages.empty()) diag::print("%s", replicate.messages.c_str());
    if (replicate.ended) diag::end_program();
    if (replicate.failure != nullptr) fail(run_, replicate.failure, cycle);
    if (brncmp(&run_.brnlist1, &replicate.brnlist2, s.number_branchs, s.size_partition) != 0)
      fail(run_, fail_brncmp_cycle, cycle);
  }
}

// The run's records end as the last replicate left them.
void Bootstrap::keep_last(Count count) {
  const Sizes &s = run_.sizes;
  const Replicate &last = batch_[count - 1];
  std::copy_n(batch_.weights()[count - 1].data, s.number_registered_loci, run_.wgt_loci.data);
  if (standard_) {
    std::copy_n(last.mean.data, s.number_populations, run_.htrzgsty.mean->data);
    std::copy_n(last.variance.data, s.number_populations, run_.htrzgsty.variance->data);
  }
  std::copy_n(last.dstmtx.data, last.dstmtx.size, run_.dstmtx.data);
  for (Count b = 0; b < s.number_branchs; ++b) {
    Btbrn &into = run_.brnlist2.ptr_brns[b];
    void *partition = into.vptr_partition;
    into = last.brnlist2.ptr_brns[b];
    into.vptr_partition = partition;
    std::memcpy(partition, last.brnlist2.ptr_brns[b].vptr_partition, s.size_partition);
  }
}

// False when the work space of a batch cannot be had (or the records are
// not as the observed distance left them): the replicates then run one
// after the other.
bool replicates_in_batches(Run &run, const Combination &combination) {
  Bootstrap bootstrap(run, combination, usable_cpus());
  if (!bootstrap.prepare()) return false;
  bootstrap.run_all();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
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
  derive_sizes(run.sizes);

  allocate(run);
  summary_section(run);
  if (run.sizes.number_populations > 1) distance_runs(run);
  release(run);
  return 0;
}
