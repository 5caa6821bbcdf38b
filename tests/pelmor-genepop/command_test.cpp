// The built pelmor-genepop run as a user runs it: GENEPOP fixtures in, the
// expected pelmor files out, and on every fault exit status 1 with nothing
// on the standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string fixtures = GENEPOP_FIXTURES;
const std::string expected_dir = std::string(GENEPOP_FIXTURES) + "/../expected";

struct Result {
  // Stays -1 when the program is ended by a signal, so that such an end differs from the exit
  // statuses 0 and 1.
  int status = -1;
  std::string out, err;
};

// Binary mode keeps every byte as it is, which the comparisons of whole files need. A file that
// cannot be opened gives an empty text.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string temporary_path(const char *stem) {
  std::string path = ::testing::TempDir() + "genepop_" + stem + "_XXXXXX";
  // mkstemp replaces the Xs in place and creates the file, so the returned path is unique and
  // exists. The child can then open it without O_CREAT.
  int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  return path;
}

// Called in the child between fork and exec. It leaves with _exit, since a plain exit would flush
// buffers and run exit handlers copied from the test process. 126 is a status that no test
// expects.
void redirect(const std::string &path, int flags, int target) {
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(126);
  ::close(fd);
}

// Runs the converter in `directory` with the arguments, the standard input
// from `input` and the standard output into `output` (a temporary file when
// empty), its files limited to `file_size_limit` bytes as `ulimit -f` limits
// them.
Result run(const std::vector<std::string> &arguments, const std::string &directory = fixtures,
           const std::string &input = "/dev/null", std::string output = "",
           rlim_t file_size_limit = RLIM_INFINITY) {
  // A path given by the caller, such as /dev/full, is neither read back nor removed; `out` then
  // stays empty.
  const bool capture_out = output.empty();
  if (capture_out) output = temporary_path("out");
  const std::string errors = temporary_path("err");
  pid_t child = ::fork();
  if (child == 0) {
    // Done in the child, so the test process keeps its own directory. The fixtures can be named
    // without a path, which keeps the expected messages free of build directories.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    redirect(input, O_RDONLY, 0);
    redirect(output, O_WRONLY | O_TRUNC, 1);
    redirect(errors, O_WRONLY | O_TRUNC, 2);
    // Sets the soft and the hard limit alike, and a limit is kept across execv. It applies to each
    // file the program writes, the one for the standard error included.
    const rlimit limit{file_size_limit, file_size_limit};
    if (file_size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    // The array starts with the program's own name, as a shell would pass it. execv takes pointers
    // to non-const char but leaves the strings alone, hence the casts.
    std::vector<char *> argv{const_cast<char *>(PELMOR_GENEPOP_BINARY)};
    for (const std::string &argument : arguments)
      argv.push_back(const_cast<char *>(argument.c_str()));
    // execv finds the end of the arguments by this null. It returns just when the program could
    // not be started, and the child then ends with 127, which no test takes for a result.
    argv.push_back(nullptr);
    ::execv(PELMOR_GENEPOP_BINARY, argv.data());
    ::_exit(127);
  }
  Result result;
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (capture_out) {
    result.out = read_file(output);
    std::remove(output.c_str());
  }
  // Read after waitpid has returned, when the program has ended and its messages are complete.
  result.err = read_file(errors);
  std::remove(errors.c_str());
  return result;
}

// Without a line feed, find gives npos, and npos + 1 wraps to 0, so the text comes back whole.
std::string without_first_line(const std::string &text) { return text.substr(text.find('\n') + 1); }

struct Golden_case {
  const char *name;
  std::vector<std::string> arguments;
  const char *expected;  // in tests/pelmor-genepop/expected
  // Compared as a whole, so an empty string demands that nothing at all is written there.
  const char *notes;     // the standard error
};

class GenepopConverts : public ::testing::TestWithParam<Golden_case> {};

TEST_P(GenepopConverts, ToTheFileWorkedOutByHand) {
  const Golden_case &c = GetParam();
  Result result = run(c.arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, read_file(expected_dir + "/" + c.expected));
  EXPECT_EQ(result.err, c.notes);
}

// missing_data.gen is converted both ways. Population 2 has no typed gene at LocB: by default the
// locus goes, with --drop-population the population goes. LocD is typed nowhere, so it is left out
// either way.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, GenepopConverts,
    ::testing::Values(
        Golden_case{"diploid_two_digits_with_a_monomorphic_locus",
                    {"diploid_two_digit.gen"},
                    "diploid_two_digit.dat",
                    ""},
        Golden_case{"diploid_three_digits_with_missing_genes",
                    {"diploid_three_digit.gen"},
                    "diploid_three_digit.dat",
                    ""},
        Golden_case{"haploid_two_and_three_digits", {"haploid.gen"}, "haploid.dat", ""},
        Golden_case{"missing_data_leaves_out_loci",
                    {"missing_data.gen"},
                    "missing_data.dat",
                    "pelmor-genepop: note: locus LocB left out: no typed gene in population 2 (q1, "
                    "Pop on line 6)\n"
                    "pelmor-genepop: note: locus LocD left out: no typed gene in any population\n"},
        Golden_case{"missing_data_drop_population",
                    {"--drop-population", "missing_data.gen"},
                    "missing_data_drop_population.dat",
                    "pelmor-genepop: note: population 2 (q1, Pop on line 6) left out: no typed "
                    "gene at locus LocB\n"
                    "pelmor-genepop: note: locus LocD left out: no typed gene in any population\n"},
        Golden_case{"named_bare_and_repeated_pop_lines",
                    {"named_populations.gen"},
                    "named_populations.dat",
                    "pelmor-genepop: warning: population 3 (Borgou, Pop on line 9) renamed "
                    "Borgou_2: the name Borgou "
                    "is taken by an earlier population\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GenepopCommand, WindowsLineEndsAndStandardInputConvertAlike) {
  std::string text = read_file(fixtures + "/diploid_two_digit.gen");
  std::string crlf;
  // Puts a carriage return before each line feed and copies every other character unchanged.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string path = temporary_path("crlf");
  std::ofstream(path, std::ios::binary) << crlf;
  // "-" names the standard input, which run connects to the converted copy.
  Result result = run({"-"}, fixtures, path);
  std::remove(path.c_str());
  EXPECT_EQ(result.status, 0);
  const std::string expected = read_file(expected_dir + "/diploid_two_digit.dat");
  EXPECT_EQ(
      result.out.substr(0, result.out.find('\n')),
      "/* pelmor data file converted by pelmor-genepop from the GENEPOP file (standard input)");
  // The first line names the source and so must differ from the expected file; everything after it
  // has to be the same.
  EXPECT_EQ(without_first_line(result.out), without_first_line(expected));
}

struct Failure_case {
  const char *name;
  std::vector<std::string> arguments;
  // Includes its line feed, because the test cuts the error text just behind the first one. A
  // message without a line end therefore does not match.
  const char *message;  // the first line of the standard error
};

class GenepopFails : public ::testing::TestWithParam<Failure_case> {};

TEST_P(GenepopFails, WithStatusOneAndNothingWritten) {
  const Failure_case &c = GetParam();
  Result result = run(c.arguments);
  EXPECT_EQ(result.status, 1);
  // Not even a heading may have been written before the fault was found.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.message);
}

// The faults lie in the contents of the file, in opening or reading it, or in the command line. A
// directory can be opened for reading and fails at the first read, so its message says "cannot
// read" where the missing file has "cannot open".
INSTANTIATE_TEST_SUITE_P(
    Faults, GenepopFails,
    ::testing::Values(
        Failure_case{"genotype_of_wrong_width",
                     {"genotype_of_wrong_width.gen"},
                     "pelmor-genepop: genotype_of_wrong_width.gen: line 5, field 2 (locus Loc2): "
                     "genotype \"020202\" "
                     "has the wrong width (6 digits); the genotypes of locus Loc2 have 4 digits, "
                     "as on line 4\n"},
        Failure_case{"no_population_left",
                     {"--drop-population", "every_population_lacks_a_locus.gen"},
                     "pelmor-genepop: every_population_lacks_a_locus.gen: no population is left: "
                     "every population "
                     "lacks typed genes at some locus (without --drop-population the loci are left "
                     "out instead)\n"},
        Failure_case{"missing_file",
                     {"no_such_file.gen"},
                     "pelmor-genepop: cannot open no_such_file.gen: No such file or directory\n"},
        Failure_case{"directory", {"."}, "pelmor-genepop: cannot read .: Is a directory\n"},
        Failure_case{
            "vcf_file",
            {"../../pelmor-vcf/fixtures/filters.vcf"},
            "pelmor-genepop: ../../pelmor-vcf/fixtures/filters.vcf: is a VCF file, not a GENEPOP "
            "file: "
            "pelmor-vcf --popmap MAP converts it, and pelmor-run --popmap MAP reads it as it is\n"},
        Failure_case{"no_argument", {}, "pelmor-genepop: no GENEPOP file named\n"},
        Failure_case{"unknown_option",
                     {"--drop", "haploid.gen"},
                     "pelmor-genepop: unknown option --drop\n"},
        Failure_case{
            "two_files",
            {"haploid.gen", "missing_data.gen"},
            "pelmor-genepop: one GENEPOP file at a time: missing_data.gen follows haploid.gen\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GenepopCommand, WrongUseIsOneLineAndAPointerToHelp) {
  for (const auto &arguments : {std::vector<std::string>{"--drop"}, std::vector<std::string>{}}) {
    Result result = run(arguments);
    // Compares everything after the first line, so the pointer to the help has to be the last line
    // as well as the second.
    EXPECT_EQ(result.err.substr(result.err.find('\n') + 1),
              "Try 'pelmor-genepop --help' for the options.\n");
  }
}

// missing_data.gen: two diploid individuals per population at four loci,
// 16 genes each; LocD typed nowhere, q1 untyped at LocB, r2 at LocA.
TEST(GenepopCommand, MissingDataTabulatedPerPopulation) {
  // In the first row "--missing" stands for no further option, since every run passes it anyway;
  // the insertion below is skipped for it.
  const struct {
    const char *option;
    const char *q1_left_out;
  } cases[] = {{"--missing", "no"}, {"--drop-population", "--drop-population"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    const std::string table = temporary_path("missing");
    std::vector<std::string> arguments{"--missing", table, "missing_data.gen"};
    if (std::string(c.option) != "--missing") arguments.insert(arguments.begin(), c.option);
    Result result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    // Each population has 2 * 4 * 2 = 16 genes. p1 lacks the 4 of LocD: 12 / 16 = 0.75. q1 also
    // lacks the 4 of LocB: 0.5, with two loci under 2 called genes. r1 lacks LocD and 2 genes of
    // LocA: 10 / 16 = 0.625, but the 2 left at LocA keep that locus out of the count.
    EXPECT_EQ(read_file(table),
              std::string(
                  "population\tsamples\tgenes\tcalled_genes\tcall_rate\tloci_under_2_called\t"
                  "left_out\n"
                  "p1\t2\t16\t12\t0.75\t1\tno\n"
                  "q1\t2\t16\t8\t0.5\t2\t") +
                  c.q1_left_out + "\nr1\t2\t16\t10\t0.625\t1\tno\n");
    std::remove(table.c_str());
  }
}

TEST(GenepopCommand, HelpGoesToStandardOutput) {
  Result result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 looks at the start alone, so this checks that the help begins with the
  // usage line and leaves the rest free to change.
  EXPECT_EQ(result.out.rfind(
                "usage: pelmor-genepop [--drop-population] [--missing FILE] IN.gen > OUT.dat\n", 0),
            0u);
  EXPECT_EQ(result.err, "");
}

TEST(GenepopCommand, VersionGoesToStandardOutput) {
  Result result = run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "pelmor-genepop " PELMOR_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

TEST(GenepopCommand, FullDiskIsAFailure) {
  // Writing to /dev/full fails for want of space. Short texts may sit in a buffer until the end,
  // so the help and the version need the check of the final flush as much as the data does.
  for (const char *argument : {"haploid.gen", "--help", "--version"}) {
    Result result = run({argument}, fixtures, "/dev/null", "/dev/full");
    EXPECT_EQ(result.status, 1) << argument;
    EXPECT_EQ(result.err,
              "pelmor-genepop: cannot write the standard output: No space left on device\n")
        << argument;
  }
}

// A file-size limit is a lost write like a full disk, not an end by signal
// (the limit leaves room for the message, not for the data file).
TEST(GenepopCommand, FileSizeLimitIsAFailureInWords) {
  const std::string output = temporary_path("limited");
  // The error line takes 65 bytes and fits into the 200. By default, passing the limit raises
  // SIGXFSZ and ends the process, which run would report as -1 instead of 1.
  Result result = run({"haploid.gen"}, fixtures, "/dev/null", output, 200);
  // run removes the files it made itself, and this one was made here.
  std::remove(output.c_str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "pelmor-genepop: cannot write the standard output: File too large\n");
}

}  // namespace
