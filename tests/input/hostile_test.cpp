// Data files no user means to give: devices, directories, unreadable
// streams, endless comments and lists, numbers far beyond the 16-bit counts,
// and bytes outside printable ASCII. Each must end in a message and a code,
// or be read as the format says, never in a hang, a wrap or a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "input.h"
#include "support.h"

namespace {

struct Counts {
  Count alleles = 9, loci = 9, populations = 9, registered = 9, names = 9;
};

struct Scan {
  int code;
  Counts counts;
  std::string messages;
};

Scan scan_path(const char *path) {
  Messages messages;
  Counts c;
  const int code = getnum(path, &c.alleles, &c.loci, &c.populations, &c.registered, &c.names);
  return {code, c, messages.text()};
}

Scan scan_text(const std::string &text) {
  DataFile file(text);
  return scan_path(file.path());
}

const std::string fail_open = error_of("\r getnum: fail to open the input file\n");

// A path in the test's temporary directory, removed afterwards whatever it is.
class TempPath {
 public:
  explicit TempPath(const std::string &name)
      : path_(testing::TempDir() + "pelmor_hostile_" + std::to_string(::getpid()) + "_" + name) {
    std::filesystem::remove_all(path_);
  }
  ~TempPath() { std::filesystem::remove_all(path_); }
  TempPath(const TempPath &) = delete;
  TempPath &operator=(const TempPath &) = delete;
  const char *c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

// ------------------------------------------------- what is not a data file

// A directory opens for reading and then reads as an empty file; a device
// or a pipe would give the second pass other data than the first, or never
// end (/dev/zero); opening a pipe waits for its writer. All are refused
// before anything is read, the outputs untouched.
TEST(HostileFile, OnlyARegularFileIsAccepted) {
  TempPath directory("directory.dat");
  ASSERT_TRUE(std::filesystem::create_directory(directory.c_str()));
  TempPath pipe("pipe.dat");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const char *path : {directory.c_str(), "/dev/zero", "/dev/null", pipe.c_str()}) {
    const Scan result = scan_path(path);
    EXPECT_EQ(result.code, 11) << path;
    EXPECT_EQ(result.counts.populations, 9) << path;
    EXPECT_EQ(result.messages, fail_open) << path;
  }
}

TEST(HostileFile, LoadingPassRefusesWhatIsNotARegularFile) {
  RunRecords run;
  ASSERT_EQ(run.allocate(1, 2, 1, 0), 0);
  TempPath directory("directory.dat");
  ASSERT_TRUE(std::filesystem::create_directory(directory.c_str()));
  for (const char *path : {directory.c_str(), "/dev/zero"}) {
    Messages messages;
    EXPECT_EQ(prepgn(path, &run.loci, &run.poplist, 1, 2, 1, 0), 21) << path;
    EXPECT_EQ(messages.text(), error_of("\r prepgn: fail to open the input file\n")) << path;
  }
}

// A read error ends the stream as its end would; taken for the end, it
// would give the counts of a shorter file. The memory file of a process is
// a regular file whose first page cannot be read.
TEST(HostileFile, ReadErrorIsNotTakenForTheEndOfTheFile) {
  const Scan scanned = scan_path("/proc/self/mem");
  EXPECT_EQ(scanned.code, 20);
  EXPECT_EQ(scanned.messages, error_of("\r getnum: fail to read the input file\n"));

  RunRecords run;
  ASSERT_EQ(run.allocate(1, 2, 1, 0), 0);
  Messages messages;
  EXPECT_EQ(prepgn("/proc/self/mem", &run.loci, &run.poplist, 1, 2, 1, 0), 34);
  EXPECT_EQ(messages.text(), error_of("\r prepgn: fail to read the input file\n"));
}

// Permissions do not bind the superuser: run as root, the scan runs in a
// child that has become the unprivileged user "nobody".
TEST(HostileFile, UnreadableFileCannotBeOpened) {
  DataFile file("#P = 2\n");
  ASSERT_EQ(::chmod(file.path(), 0), 0);
  if (::geteuid() != 0) {
    const Scan result = scan_path(file.path());
    EXPECT_EQ(result.code, 11);
    EXPECT_EQ(result.messages, fail_open);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(scan_path(file.path()).code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 11);
}

// ------------------------------------------------------- endless constructs

// 500 MB of NUL bytes after an opening "/*", as a sparse file: both passes
// read it to its end once, warn, and keep what came before it.
TEST(HostileFile, FiveHundredMegabytesOfOneCommentAreReadOnceByEachPass) {
  DataFile file("#P = (a,b)\n@L one\n#A = 1\n1 5 1 6\n/*");
  ASSERT_EQ(::truncate(file.path(), 500L * 1000 * 1000), 0);

  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  {
    Messages messages;
    ASSERT_EQ(getnum(file.path(), &alleles, &loci, &populations, &registered, &names), 0);
    EXPECT_EQ(messages.text(), warning_of("\r getnum: no end of comment\n"));
  }
  EXPECT_EQ(populations, 2);
  EXPECT_EQ(registered, 1);
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, populations, registered, names), 0);
  Messages messages;
  testing::internal::CaptureStdout();
  const int code =
      prepgn(file.path(), &run.loci, &run.poplist, alleles, populations, registered, names);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(messages.text(), warning_of("\r prepgn: no end of comment\n"));
  EXPECT_EQ(run.loci.locus[0].population[1].sum_square, 1.0);
}

// A list whose ")" never comes: line breaks inside a list count for
// nothing, so 20 MB of them take the scan to the end of the file; other
// characters reach the limit of the list's size first.
TEST(HostileFile, ListThatNeverClosesEndsAtTheEndOfTheFileOrAtItsLimit) {
  const std::string fail_population =
      error_of("\r getnum: fail to get the number of populations\n");
  const Scan breaks = scan_text("#P = (a," + std::string(20 * 1000 * 1000, '\n'));
  EXPECT_EQ(breaks.code, 15);
  EXPECT_EQ(breaks.messages, fail_population);
  const Scan names = scan_text("#P = (" + std::string(1000 * 1000, ','));
  EXPECT_EQ(names.code, 18);
  EXPECT_EQ(names.messages, error_of("\r getnum: a list of 32767 or more characters\n"));
}

// ------------------------------------------------------- numbers too large

// A count of 200 digits in any directive is refused, never wrapped into a
// small count that the file's data would then overrun.
TEST(HostileFile, DirectiveNumberOf200DigitsIsRefused) {
  const std::string digits(200, '7');
  for (const std::string &text :
       {"#P = " + digits + "\n", "#M = " + digits + "\n", "@L a\n#A = " + digits + "\n",
        "#P = 1" + std::string(199, '0')}) {
    const Scan result = scan_text(text);
    EXPECT_EQ(result.code, 17) << text.substr(0, 12);
    EXPECT_EQ(result.messages, error_of("\r getnum: a number above 65535 in a directive\n"));
  }
}

// 65535 populations fit the count but not the pairs of the records: the
// data store refuses them before anything is allocated.
TEST(HostileFile, Announced65535PopulationsAreRefusedByTheDataStore) {
  const Scan scanned = scan_text("#P = 65535\n@L a\n#A = 1\n");
  ASSERT_EQ(scanned.code, 0);
  EXPECT_EQ(scanned.counts.populations, 65535);
  RunRecords run;
  Messages messages;
  EXPECT_EQ(run.allocate(scanned.counts.loci, scanned.counts.populations, scanned.counts.registered,
                         scanned.counts.names),
            23);
  EXPECT_EQ(messages.text(),
            error_of("\r prepmm: more than 362 populations: their pairs do not fit the 16-bit "
                     "counts\n"));
}

// A frequency of 200 digits overflows the token of 131 characters: refused
// with its message, and the locus with it.
TEST(HostileFile, FrequencyOf200DigitsFailsTheLocus) {
  DataFile file("#P = 2\n@L a\n#A = 1\n1 5 " + std::string(200, '9') + " 5\n");
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  {
    Messages quiet;
    ASSERT_EQ(getnum(file.path(), &alleles, &loci, &populations, &registered, &names), 0);
  }
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, populations, registered, names), 0);
  Messages messages;
  testing::internal::CaptureStdout();
  EXPECT_EQ(prepgn(file.path(), &run.loci, &run.poplist, alleles, populations, registered, names),
            24);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(messages.text(), error_of("\r getgf: a number of more than 131 characters\n") +
                                 error_of("\r prepgn: fail to get allele frequency data\n"));
}

// ------------------------------------------------ bytes outside plain ASCII

// Names and titles are bytes: a NUL or a byte above 127 is stored and shown
// as it stands. A name holding a NUL prints, as a C string does, up to it.
TEST(HostileFile, NulAndHighBytesInNamesAndTitlesAreKeptAsWritten) {
  const std::string path = PELMOR_FIXTURES "/nul_and_high_bytes_in_names_and_titles.dat";
  Count alleles = 0, loci = 0, populations = 0, registered = 0, names = 0;
  {
    Messages quiet;
    ASSERT_EQ(getnum(path.c_str(), &alleles, &loci, &populations, &registered, &names), 0);
  }
  EXPECT_EQ(populations, 3);
  EXPECT_EQ(names, 21);
  RunRecords run;
  ASSERT_EQ(run.allocate(loci, populations, registered, names), 0);
  Messages messages;
  testing::internal::CaptureStdout();
  EXPECT_EQ(prepgn(path.c_str(), &run.loci, &run.poplist, alleles, populations, registered, names),
            0);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(messages.text(), "");
  EXPECT_EQ(shown, std::string("\r prepgn: reading @L Ad") + '\0' +
                       "h \xe9\x80\n\r prepgn: reading @L \xff\n");
  EXPECT_EQ(std::string(run.poplist.name[0], 21),
            std::string("Bi\0wa\0Kiz\xe4ki \xff\xfe\0\xc3\x85sa\0", 21));
  EXPECT_STREQ(run.poplist.name[1], "Kiz\xe4ki \xff\xfe");
  EXPECT_STREQ(run.poplist.name[2], "\xc3\x85sa");
  EXPECT_EQ(run.loci.locus[0].population[2].sum_square, 0.125 * 0.125 + 0.875 * 0.875);
}

}  // namespace
