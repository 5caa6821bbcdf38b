// Output files as transactions: a file written whole takes its name only
// when complete, a section that lost a write is cut off again, and neither
// leaves a temporary file behind. Lost writes are real ones: a file-size
// limit on this process makes the write fail as a full disk does.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "output_file.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test works in a folder of its own, so names() can be compared with an exact set of names: a
// leftover temporary file of whatever name fails the comparison.
class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // The process id keeps test processes that share the temporary directory apart, and the serial
    // number keeps the tests of one process apart. The folder is cleared first because an earlier
    // process with the same id may have left one.
    folder_ = fs::path(testing::TempDir()) /
              ("pelmor_output_file_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char *name) const { return (folder_ / name).string(); }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder_)) found.insert(entry.path().filename());
    return found;
  }

 private:
  fs::path folder_;
};

// Writes beyond `bytes` into any file fail for as long as it lives.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process can
  // raise the soft one again in the destructor. The limit binds the whole process, so keep the
  // object's scope small.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit returns an error instead, which the code under test can report.
    signal_before_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, before_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // The limit goes back before the signal handler, so there is no moment when a low limit meets
  // the default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_before_);
  }

 private:
  rlimit before_{};
  void (*signal_before_)(int) = SIG_DFL;
};

// Far longer than the 100 bytes the tests allow, so the loss occurs whether stdio passes the text
// on at once or holds it until commit.
const std::string long_text(4096, 'x');

TEST_F(OutputFile, AWholeFileReplacesTheOlderOneOnlyWhenComplete) {
  const std::string tree = path("stdnj.tre");
  write_file(tree, "older tree\n");
  output::File file = output::File::whole(tree);
  ASSERT_TRUE(file.is_open());
  std::fputs("new tree\n", file.stream());
  // The flush moves the text out of the stdio buffer, so the next check shows that even data
  // already written stays invisible under the final name until commit.
  std::fflush(file.stream());
  EXPECT_EQ(read_file(tree), "older tree\n");
  EXPECT_TRUE(file.commit());
  EXPECT_EQ(read_file(tree), "new tree\n");
  EXPECT_EQ(names(), std::set<std::string>{"stdnj.tre"});
}

TEST_F(OutputFile, AWholeFileThatLostAWriteLeavesTheOlderOneAndNothingElse) {
  const std::string tree = path("stdnj.tre");
  write_file(tree, "older tree\n");
  {
    // Declared before the file, so the file is destroyed first, still under the limit. The block
    // ends both before the older tree is checked.
    const FileSizeLimit limit(100);
    output::File file = output::File::whole(tree);
    ASSERT_TRUE(file.is_open());
    std::fputs(long_text.c_str(), file.stream());
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(read_file(tree), "older tree\n");
  EXPECT_EQ(names(), std::set<std::string>{"stdnj.tre"});
}

TEST_F(OutputFile, AWholeFileNeverCommittedIsTakenBack) {
  {
    // With no commit, the clean-up falls to the destructor at the end of the block. No older
    // danj.tre exists, so the folder must end up empty.
    output::File file = output::File::whole(path("danj.tre"));
    std::fputs("part of a tree", file.stream());
  }
  EXPECT_TRUE(names().empty());
}

// A link is written where it leads, and stays a link.
TEST_F(OutputFile, AWholeFileThroughALinkIsWrittenInPlace) {
  const std::string target = path("elsewhere.tre");
  write_file(target, "older tree\n");
  fs::create_symlink(target, path("stdnj.tre"));
  output::File file = output::File::whole(path("stdnj.tre"));
  std::fputs("new tree\n", file.stream());
  EXPECT_TRUE(file.commit());
  // Renaming a finished temporary file onto the link's name would turn the link into a regular
  // file; this check would catch that.
  EXPECT_TRUE(fs::is_symlink(path("stdnj.tre")));
  EXPECT_EQ(read_file(target), "new tree\n");
}

TEST_F(OutputFile, AWholeFileOnADeviceThatTakesNoDataFails) {
  // Opening /dev/full succeeds and only writing to it fails. The few bytes fit in the stdio
  // buffer, so the error may first appear when commit flushes them.
  output::File file = output::File::whole("/dev/full");
  ASSERT_TRUE(file.is_open());
  std::fputs("tree\n", file.stream());
  EXPECT_FALSE(file.commit());
}

TEST_F(OutputFile, SectionsGrowTheFileAndALostOneIsCutOff) {
  const std::string report = path("pelmor.dst");
  write_file(report, "older report\n");
  for (const char *section : {"summary\n", "matrix\n"}) {
    output::File file = output::File::section(report, false);
    std::fputs(section, file.stream());
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(read_file(report), "older report\nsummary\nmatrix\n");
  {
    // The report holds 13 + 8 + 7 = 28 bytes here, so up to 72 bytes of the new section can reach
    // it before the limit of 100. They must be cut off again, back to byte 28.
    const FileSizeLimit limit(100);
    output::File file = output::File::section(report, false);
    std::fputs(long_text.c_str(), file.stream());
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(read_file(report), "older report\nsummary\nmatrix\n");
  EXPECT_EQ(names(), std::set<std::string>{"pelmor.dst"});
}

// A section that began the file takes the file with it; one that began an
// older file anew leaves it empty, as its opening did.
TEST_F(OutputFile, ALostSectionThatBeganTheFile) {
  const std::string report = path("pelmor.dst");
  const FileSizeLimit limit(100);
  {
    output::File file = output::File::section(report, false);
    std::fputs(long_text.c_str(), file.stream());
    EXPECT_FALSE(file.commit());
  }
  EXPECT_TRUE(names().empty());
  write_file(report, "older report\n");
  {
    // The older 13 bytes are given up when the file is opened with true, so the cut goes back to
    // length 0. The file itself stays, since it was there before the section.
    output::File file = output::File::section(report, true);
    std::fputs(long_text.c_str(), file.stream());
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(read_file(report), "");
}

TEST_F(OutputFile, TheSameFileThroughALinkOrUnderAnotherName) {
  const std::string data = path("data.dat");
  write_file(data, "#P = (a,b)\n");
  // Holds the same bytes as data.dat, so a comparison of contents instead of file identity would
  // give the wrong answer below.
  write_file(path("other.dat"), "#P = (a,b)\n");
  fs::create_hard_link(data, path("hard.dst"));
  fs::create_symlink(data, path("soft.dst"));
  EXPECT_TRUE(output::is_the_same_file(data, path("hard.dst")));
  EXPECT_TRUE(output::is_the_same_file(data, path("soft.dst")));
  EXPECT_TRUE(output::is_the_same_file(data, data));
  EXPECT_FALSE(output::is_the_same_file(data, path("other.dat")));
  // A name with no file behind it counts as a different file, not as an error.
  EXPECT_FALSE(output::is_the_same_file(data, path("absent.dst")));
}

}  // namespace
