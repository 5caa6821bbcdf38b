// The built pelmor in directories no run should leave damaged: a current
// directory it may not write, a report that is a symbolic link elsewhere or
// a device that takes no data, a tree file's name taken by a folder, and
// files it was not asked to write. It must fail with its message and exit
// status 1, write what it was asked to write, and touch nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path three_populations = PELMOR_FIXTURES "/three_populations_two_loci.dat";

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A scratch folder of the test: `run` is the current directory of the
// program, `elsewhere` a folder beside it, `private_` holds the program and
// its streams. Permissions are given back before it is removed.
class Scratch {
 public:
  Scratch() {
    static int serial = 0;
    root_ = fs::path(testing::TempDir()) /
            ("pelmor_program_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(root_);
    fs::create_directories(run_dir());
    fs::create_directories(elsewhere());
    fs::create_directories(private_dir());
    // The unprivileged user must reach the folders, run the program and
    // write in its current directory.
    for (const fs::path &folder : {root_, elsewhere(), private_dir()})
      fs::permissions(folder, fs::perms(0755));
    fs::permissions(run_dir(), fs::perms(0777));
  }
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(run_dir(), fs::perms(0777), ignored);
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  fs::path run_dir() const { return root_ / "run"; }
  fs::path elsewhere() const { return root_ / "elsewhere"; }
  fs::path private_dir() const { return root_ / "private"; }

 private:
  fs::path root_;
};

// The pelmor built beside this test program.
fs::path built_pelmor() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "pelmor";
}

// Runs pelmor in `scratch.run_dir()` with `args` and `input` on its standard
// input. Permissions do not bind the superuser, so a test run as root runs
// the program as the unprivileged user "nobody".
Outcome run_pelmor(const Scratch &scratch, const std::vector<std::string> &args,
                   const std::string &input, rlim_t file_size_limit = RLIM_INFINITY) {
  const fs::path program = scratch.private_dir() / "pelmor";
  fs::copy_file(built_pelmor(), program, fs::copy_options::overwrite_existing);
  const fs::path in = scratch.private_dir() / "stdin";
  const fs::path out = scratch.private_dir() / "stdout";
  const fs::path err = scratch.private_dir() / "stderr";
  write_file(in, input);

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(120);
    if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(121);
    if (::chdir(scratch.run_dir().c_str()) != 0) ::_exit(122);
    const rlimit limit{file_size_limit, file_size_limit};
    if (file_size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(123);
    ::execv(argv[0], argv.data());
    ::_exit(124);
  }
  Outcome outcome;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  outcome.out = read_file(out);
  outcome.err = read_file(err);
  return outcome;
}

class HostileRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(built_pelmor())) GTEST_SKIP() << "pelmor is not built beside the tests";
    fs::copy_file(three_populations, scratch.run_dir() / "data.dat");
    data = read_file(three_populations);
  }
  // Files the unprivileged user may write.
  void put(const fs::path &path, const std::string &text) {
    write_file(path, text);
    fs::permissions(path, fs::perms(0666));
  }
  Scratch scratch;
  std::string data;
};

const char loading[] = "\r prepgn: reading @L ADA\n\r prepgn: reading @L PGM1\n";

// The report cannot be opened: its message, exit status 1, and the folder
// as it was.
TEST_F(HostileRun, ReadOnlyCurrentDirectoryFailsOnTheReportAndTouchesNothing) {
  fs::permissions(scratch.run_dir(), fs::perms(0555));
  const Outcome outcome = run_pelmor(scratch, {"-ds", "-tu", "-fdata.dat"}, "y\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, loading);
  EXPECT_TRUE(ends_with(outcome.err, "O.K. ?  { Y)es, N)o } :\r pelmor: fail to open pelmor.dst\n"))
      << outcome.err;
  EXPECT_EQ(names_in(scratch.run_dir()), (std::set<std::string>{"data.dat"}));
  EXPECT_EQ(read_file(scratch.run_dir() / "data.dat"), data);
}

// A report that may be appended to in a folder that takes no new file: the
// report gets its sections, the first tree file cannot be made.
TEST_F(HostileRun, ReadOnlyCurrentDirectoryWithAWritableReportFailsOnTheTreeFile) {
  put(scratch.run_dir() / "pelmor.dst", "older report\n");
  fs::permissions(scratch.run_dir(), fs::perms(0555));
  const Outcome outcome = run_pelmor(scratch, {"-ds", "-tu", "-fdata.dat"}, "y\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(ends_with(outcome.err, "\r pelmor: fail to open stdupgma.tre\n")) << outcome.err;
  const std::string report = read_file(scratch.run_dir() / "pelmor.dst");
  EXPECT_EQ(report.rfind("older report\n Input file: data.dat at ", 0), 0u) << report;
  EXPECT_NE(report.find("\n matrix: Standard genetic distances\n"), std::string::npos);
  EXPECT_EQ(names_in(scratch.run_dir()), (std::set<std::string>{"data.dat", "pelmor.dst"}));
}

// Opening the report is the job, wherever its name leads: appended to, or
// with -o written anew, through the link, which stays a link.
TEST_F(HostileRun, ReportThatIsASymbolicLinkIsWrittenWhereItLeads) {
  for (const bool overwrite : {false, true}) {
    const fs::path target = scratch.elsewhere() / "kept.dst";
    put(target, "older report\n");
    fs::remove(scratch.run_dir() / "pelmor.dst");
    fs::create_symlink(target, scratch.run_dir() / "pelmor.dst");
    std::vector<std::string> args{"-fdata.dat"};
    if (overwrite) args.insert(args.begin(), "-o");
    const Outcome outcome = run_pelmor(scratch, args, "y\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_symlink(scratch.run_dir() / "pelmor.dst"));
    const std::string report = read_file(target);
    const std::string start =
        overwrite ? " Input file: data.dat at " : "older report\n Input file: ";
    EXPECT_EQ(report.rfind(start, 0), 0u) << report;
    EXPECT_NE(report.find("\n All loci  Gst "), std::string::npos) << report;
    EXPECT_EQ(names_in(scratch.elsewhere()), (std::set<std::string>{"kept.dst"}));
  }
}

// A report that takes no data (a full device): the lost output is a
// failure, not a silent end.
TEST_F(HostileRun, ReportThatCannotBeWrittenIsAFailure) {
  fs::create_symlink("/dev/full", scratch.run_dir() / "pelmor.dst");
  const Outcome outcome = run_pelmor(scratch, {"-fdata.dat"}, "y\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(ends_with(outcome.err, "\r pelmor: fail to write pelmor.dst\n")) << outcome.err;
}

// A report that outgrows the shell's file-size limit (ulimit -f) is a lost
// write like a full disk: its message, exit status 1, and the report cut
// back to its last whole section, not cut mid-row by a signal. The limit
// (which binds the captured streams too) leaves room for the dialogue and
// the summary section, not for the distance matrices.
TEST_F(HostileRun, FileSizeLimitCutsTheReportBackToItsLastWholeSection) {
  put(scratch.run_dir() / "pelmor.dst", "older report\n");
  const Outcome outcome = run_pelmor(scratch, {"-ds", "-tu", "-fdata.dat"}, "y\n", 440);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(ends_with(outcome.err, "\r pelmor: fail to write pelmor.dst\n")) << outcome.err;
  const std::string report = read_file(scratch.run_dir() / "pelmor.dst");
  EXPECT_EQ(report.rfind("older report\n Input file: data.dat at ", 0), 0u) << report;
  EXPECT_TRUE(ends_with(report, "\n All loci  Gst 0.010030 Ht 0.369259 Hs 0.365556\n")) << report;
  EXPECT_EQ(names_in(scratch.run_dir()), (std::set<std::string>{"data.dat", "pelmor.dst"}));
}

// The tree files of the combinations not asked for stay as they were; so
// does everything when the run fails before its report.
TEST_F(HostileRun, FilesNotAskedForAreLeftAsTheyWere) {
  for (const char *name : {"stdnj.tre", "daupgma.tre", "danj.tre"})
    put(scratch.run_dir() / name, std::string("kept ") + name + "\n");
  const Outcome outcome = run_pelmor(scratch, {"-ds", "-tu", "-fdata.dat"}, "y\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  for (const char *name : {"stdnj.tre", "daupgma.tre", "danj.tre"})
    EXPECT_EQ(read_file(scratch.run_dir() / name), std::string("kept ") + name + "\n");
  EXPECT_EQ(read_file(scratch.run_dir() / "stdupgma.tre").rfind("3 otus  0 replications\n", 0), 0u);

  // Frequencies that add up to 1.2: the loading pass refuses the data.
  const std::string report = read_file(scratch.run_dir() / "pelmor.dst");
  const std::string tree = read_file(scratch.run_dir() / "stdupgma.tre");
  put(scratch.run_dir() / "bad.dat",
      "#P = (a,b,c)\n@L x\n#A = 2\n0.6 0.6 10 0.5 0.5 10 0.5 0.5 10\n");
  const Outcome failed = run_pelmor(scratch, {"-o", "-ds", "-tu", "-fbad.dat"}, "y\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(ends_with(failed.err, "\r pelmor:(prepgn) fail to prepare summary statistics\n"))
      << failed.err;
  EXPECT_EQ(read_file(scratch.run_dir() / "pelmor.dst"), report);
  EXPECT_EQ(read_file(scratch.run_dir() / "stdupgma.tre"), tree);
  EXPECT_EQ(names_in(scratch.run_dir()),
            (std::set<std::string>{"data.dat", "bad.dat", "pelmor.dst", "stdupgma.tre", "stdnj.tre",
                                   "daupgma.tre", "danj.tre"}));
}

// A tree file that is a link to the data file: the data are read, and kept.
TEST_F(HostileRun, TreeFileLinkedToTheDataFileLeavesTheDataAsTheyWere) {
  fs::create_symlink("data.dat", scratch.run_dir() / "stdnj.tre");
  const Outcome outcome = run_pelmor(scratch, {"-ds", "-tn", "-fdata.dat"}, "y\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(ends_with(outcome.err, "\r pelmor: stdnj.tre is the input file: it is not written\n"))
      << outcome.err;
  EXPECT_EQ(read_file(scratch.run_dir() / "data.dat"), data);
}

// A folder where the tree file should be: its message, exit status 1, and
// the folder kept.
TEST_F(HostileRun, TreeFileNameTakenByAFolderIsAFailure) {
  fs::create_directory(scratch.run_dir() / "stdupgma.tre");
  write_file(scratch.run_dir() / "stdupgma.tre" / "inside", "kept\n");
  const Outcome outcome = run_pelmor(scratch, {"-ds", "-tu", "-fdata.dat"}, "y\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(ends_with(outcome.err, "\r pelmor: fail to open stdupgma.tre\n")) << outcome.err;
  EXPECT_EQ(read_file(scratch.run_dir() / "stdupgma.tre" / "inside"), "kept\n");
}

// A data file named by the user that is a folder, or that nobody may read.
TEST_F(HostileRun, DataFileThatIsAFolderOrUnreadableFailsTheScan) {
  fs::create_directory(scratch.run_dir() / "folder.dat");
  put(scratch.run_dir() / "locked.dat", data);
  fs::permissions(scratch.run_dir() / "locked.dat", fs::perms::none);
  for (const char *name : {"-ffolder.dat", "-flocked.dat"}) {
    const Outcome outcome = run_pelmor(scratch, {"-ds", name}, "y\n");
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err,
              "\n Run-Time Error: \r getnum: fail to open the input file\n\n"
              "\r pelmor:(getnum) fail to obtain parameters from the file\n")
        << name;
    EXPECT_EQ(outcome.out, "") << name;
  }
  EXPECT_FALSE(fs::exists(scratch.run_dir() / "pelmor.dst"));
}

// --help and --version on a full device: a lost answer is a failure in
// words, not exit status 0.
TEST_F(HostileRun, HelpOrVersionThatCannotBeWrittenIsAFailure) {
  const fs::path err = scratch.private_dir() / "stderr";
  for (const char *option : {"--help", "--version"}) {
    std::string line = "'";
    line += built_pelmor().string() + "' " + option + " >/dev/full 2>'" + err.string() + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << option;
    EXPECT_EQ(WEXITSTATUS(status), 1) << option;
    EXPECT_EQ(read_file(err), "pelmor: cannot write the standard output: No space left on device\n")
        << option;
  }
}

}  // namespace
