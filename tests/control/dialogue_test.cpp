// The start-up dialogue on string streams: answer sequences and where each
// leaves the run, the messages it tells on the way, and the scan's own
// messages among them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../src/control/dialogue.h"

namespace {

namespace fs = std::filesystem;
using dialogue::Stop;

// Three populations, two registered loci and a monomorphic one, at most
// three alleles; the other file has two populations of one locus.
constexpr char three_populations[] =
    "#P = (North,South,East)\n#M = 1\n"
    "@L ADA\n#A = 2\n0.60 0.40 100\n0.55 0.45 80\n0.70 0.30 120\n"
    "@L PGM1\n#A = 3\n0.5 0.3 0.2 50\n0.45 0.35 0.2 60\n0.4 0.4 0.2 40\n";
// One locus and no #M line, so the scan gives 2 populations, 1 locus, 1 registered locus and at
// most 2 alleles: each number differs from the first file's.
constexpr char two_populations[] = "#P = (a,b)\n@L X\n#A = 2\n0.5 0.5 10\n0.4 0.6 10\n";
// Four monomorphic loci and no @L entry: the file scans, but no locus is registered, which stops
// the run only after the sizes are confirmed.
constexpr char no_locus[] = "#P = (a,b)\n#M = 4\n";

// Runs one dialogue at a time on string streams and keeps what it told. The data files are shared
// by the whole suite and only read by the tests, while the message stream belongs to one test, as
// gtest builds a new fixture object for each.
class Dialogue : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps test processes running at the same time out of each
  // other's files. Each ofstream is a temporary, closed at the end of its statement, so the files
  // are complete before a test scans them.
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("pelmor_dialogue_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "three.dat") << three_populations;
    std::ofstream(folder_ / "two.dat") << two_populations;
    std::ofstream(folder_ / "noloci.dat") << no_locus;
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  // Does not check that the file exists: the tests of a failing scan ask for absent.dat, which is
  // never written.
  static std::string path(const char *name) { return (folder_ / name).string(); }

  // The settings of a command line naming `file` (none: "") and asking for
  // `replications` with `seed`.
  static options::Settings asking(const std::string &file, Count replications = 0,
                                  std::int16_t seed = 0) {
    options::Settings settings;
    settings.infile = file;
    // FALSE makes the dialogue begin with the question for a file name, so the answers to
    // asking("") have to start with one.
    settings.binfile = file.empty() ? FALSE : TRUE;
    settings.number_replications = replications;
    // Zero stands for no seed given: with replicates wanted the dialogue then asks for one, and a
    // seed such as -3 is taken without a question.
    settings.idum = seed;
    return settings;
  }

  // Holds one whole conversation. With `terminal` false, 100 refusals in a row end it; with true
  // they do not.
  dialogue::Outcome converse(const options::Settings &settings, const std::string &answers,
                             bool terminal = false) {
    std::istringstream in(answers);
    // Drops the text of the conversation before, so that messages() tells of the latest one alone;
    // the tests that loop over cases on one fixture rely on it.
    messages_.str("");
    return dialogue::converse(settings, {in, messages_, terminal});
  }

  std::string messages() const { return messages_.str(); }

 private:
  static fs::path folder_;
  std::ostringstream messages_;
};

fs::path Dialogue::folder_;

std::string repeated(const std::string &answer, int times) {
  std::string answers;
  for (int i = 0; i < times; ++i) answers += answer;
  return answers;
}

// The 3 loci are the two @L entries plus the one counted by #M, and the 3 alleles come from PGM1.
// The transcript is compared whole, and it ends at the question because answers read from the
// stream are not echoed into it.
TEST_F(Dialogue, ConfirmedSizesAreTheScansAndTheTranscriptIsTheQuestionsAsked) {
  const std::string file = path("three.dat");
  const dialogue::Outcome outcome = converse(asking(file), "y\n");
  EXPECT_EQ(outcome.stop, Stop::none);
  EXPECT_EQ(outcome.settings.infile, file);
  EXPECT_EQ(outcome.sizes.number_populations, 3);
  EXPECT_EQ(outcome.sizes.number_loci, 3);
  EXPECT_EQ(outcome.sizes.number_registered_loci, 2);
  EXPECT_EQ(outcome.sizes.max_number_alleles, 3);
  EXPECT_EQ(messages(), "\r pelmor: essential paramters registered in the file " + file +
                            "\n"
                            "         the number of populations = 3\n"
                            "         the number of loci = 3\n"
                            "         the number of registered loci = 2\n"
                            "         the maximum number of alleles = 3\n\n"
                            "         O.K. ?  { Y)es, N)o } :");
}

// Answer sequences and where they leave the run: the file it goes on with
// and its seed, or why it stops.
TEST_F(Dialogue, AnswerSequences) {
  const std::string three = path("three.dat");
  const std::string two = path("two.dat");
  struct Case {
    const char *what;
    options::Settings settings;
    std::string answers;
    bool terminal;
    Stop stop;
    // Compared, like the seed, only when `stop` is none; the stopping cases leave it empty.
    std::string infile;  // where the run goes on
    std::int16_t seed;
  };
  // Exactly the number that stops a run without a terminal; the cases with 99 stand just below it.
  const std::string hundred_refusals = repeated("x\n", 100);
  // Some answers worked through: 5, abc and 0 are refused as seeds, while "  -7x" gives -7, its
  // leading blanks and trailing letter ignored; 65535 becomes 65535 - 65536 = -1, which is
  // negative and so taken. In the case of counts begun anew, four runs of 99 refusals, 396 in all,
  // pass because an accepted answer lies between them. A line of 65536 characters is still read as
  // a file name and fails in the scan; one more character stops the dialogue itself.
  const std::vector<Case> cases = {
      {"the first letter of an answer, in either case", asking(three), "yes please\n", false,
       Stop::none, three, 0},
      {"an answer without its line end", asking(three), "Y", false, Stop::none, three, 0},
      {"refused answers, an empty one among them, then Y", asking(three), "x\n\nq\nY\n", false,
       Stop::none, three, 0},
      {"no file on the command line: asked first", asking(""), three + "\ny\n", false, Stop::none,
       three, 0},
      {"N, then Y to a change of file", asking(three), "n\nz\ny\n" + two + "\ny\n", false,
       Stop::none, two, 0},
      {"N, then N: the run ends as the user asked", asking(three), "N\nN\n", false, Stop::declined,
       "", 0},
      {"no answer at all", asking(three), "", false, Stop::end_of_answers, "", 0},
      {"the answers end at the change question", asking(three), "n\n", false, Stop::end_of_answers,
       "", 0},
      {"the answers end at the file name", asking(""), "", false, Stop::end_of_answers, "", 0},
      {"a seed asked for: positive and unreadable answers refused", asking(three, 10),
       "y\n5\nabc\n0\n  -7x\n", false, Stop::none, three, -7},
      {"a seed read modulo 65536", asking(three, 10), "y\n65535\n", false, Stop::none, three, -1},
      {"the answers end at the seed prompt", asking(three, 10), "y\n", false, Stop::end_of_answers,
       "", 0},
      {"a seed on the command line asks none", asking(three, 10, -3), "y\n", false, Stop::none,
       three, -3},
      {"no replicates ask no seed", asking(three, 0), "y\n", false, Stop::none, three, 0},
      {"99 refused confirmations, then Y", asking(three), repeated("x\n", 99) + "y\n", false,
       Stop::none, three, 0},
      {"100 refused confirmations", asking(three), hundred_refusals + "y\n", false,
       Stop::endless_refusals, "", 0},
      {"100 refused confirmations typed at a terminal", asking(three), hundred_refusals + "y\n",
       true, Stop::none, three, 0},
      {"100 refused answers to the change question", asking(three), "n\n" + hundred_refusals, false,
       Stop::endless_refusals, "", 0},
      {"the count of refusals begins anew with each question", asking(three, 5),
       repeated("x\n", 99) + "n\n" + repeated("x\n", 99) + "y\n" + three + "\n" +
           repeated("x\n", 99) + "y\n" + repeated("x\n", 99) + "-1\n",
       false, Stop::none, three, -1},
      {"100 refused seeds", asking(three, 5), "y\n" + hundred_refusals, false,
       Stop::endless_refusals, "", 0},
      {"an answer line of 65537 characters", asking(""), std::string(65537, 'a') + "\n", false,
       Stop::long_answer, "", 0},
      {"a file name of 65536 characters is taken, and cannot be scanned", asking(""),
       std::string(65536, 'a') + "\n", false, Stop::scan_failed, "", 0},
      {"a file with no locus", asking(path("noloci.dat")), "y\n", false, Stop::no_locus, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const dialogue::Outcome outcome = converse(c.settings, c.answers, c.terminal);
    EXPECT_EQ(outcome.stop, c.stop);
    if (c.stop != Stop::none) continue;
    EXPECT_EQ(outcome.settings.infile, c.infile);
    // Holds also for a file typed at the prompt, where the settings went in with FALSE.
    EXPECT_EQ(outcome.settings.binfile, TRUE);
    EXPECT_EQ(outcome.settings.idum, c.seed);
  }
}

// Only the end of the transcript is compared, since the questions asked before it differ from case
// to case.
TEST_F(Dialogue, EachStopEndsWithItsMessageAndStatus) {
  struct Case {
    options::Settings settings;
    std::string answers;
    Stop stop;
    const char *last_message;
    // 0 where the user declined or the file has no registered locus, 1 for the stops on failed
    // input.
    int status;
  };
  // The 70000 characters have no line end, so the limit must hold without one. The absent file
  // needs no answers: its scan fails before the first question, which is why the empty input does
  // not give end_of_answers there.
  const std::vector<Case> cases = {
      {asking(path("three.dat")), "n\nn\n", Stop::declined, "\r pelmor: abort the execution.\n", 0},
      {asking(path("noloci.dat")), "y\n", Stop::no_locus,
       "\r pelmor: no polymorphic locus is registered\n", 0},
      {asking(path("three.dat")), "", Stop::end_of_answers,
       "\r pelmor: the standard input ended before an answer: abort the execution.\n", 1},
      {asking(""), std::string(70000, 'a'), Stop::long_answer,
       "\r pelmor: an answer line of more than 65536 characters: abort the execution.\n", 1},
      {asking(path("three.dat")), repeated("?\n", 100), Stop::endless_refusals,
       "\r pelmor: 100 answers in a row refused from a standard input that is no terminal: "
       "abort the execution.\n",
       1},
      {asking(path("absent.dat")), "", Stop::scan_failed,
       "\r pelmor:(getnum) fail to obtain parameters from the file\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last_message);
    EXPECT_EQ(converse(c.settings, c.answers).stop, c.stop);
    const std::string told = messages();
    const std::string last = c.last_message;
    // Must come before the substr below: with a shorter transcript the unsigned difference would
    // wrap round and substr would throw.
    ASSERT_GE(told.size(), last.size());
    EXPECT_EQ(told.substr(told.size() - last.size()), last);
    EXPECT_EQ(dialogue::exit_status(c.stop), c.status);
  }
}

// The scan's messages come on the dialogue's stream, before the dialogue's
// own failure, and nowhere else.
TEST_F(Dialogue, TheScansMessagesComeBeforeTheFailure) {
  // Capturing has to begin before the conversation, so that a scan message going to stderr instead
  // of the dialogue's stream would be seen.
  testing::internal::CaptureStderr();
  EXPECT_EQ(converse(asking(path("absent.dat")), "").stop, Stop::scan_failed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(messages(),
            "\n Run-Time Error: \r getnum: fail to open the input file\n\n"
            "\r pelmor:(getnum) fail to obtain parameters from the file\n");
}

// A changed file is scanned anew: the sizes are the second file's.
TEST_F(Dialogue, ASecondFileIsScannedAnew) {
  const std::string two = path("two.dat");
  const dialogue::Outcome outcome = converse(asking(path("three.dat")), "n\ny\n" + two + "\ny\n");
  // An ASSERT, as the sizes mean something only for a run that goes on.
  ASSERT_EQ(outcome.stop, Stop::none);
  EXPECT_EQ(outcome.sizes.number_populations, 2);
  EXPECT_EQ(outcome.sizes.number_loci, 1);
  EXPECT_EQ(outcome.sizes.number_registered_loci, 1);
  EXPECT_EQ(outcome.sizes.max_number_alleles, 2);
  // The two prompts adjoin because the answer between them is not echoed; finding them as one
  // string shows that a single Y leads straight to the file name.
  EXPECT_NE(messages().find("\r pelmor: do you want to change the input file ?  { Y)es, N)o } :"
                            "\r pelmor: enter input file name: "),
            std::string::npos);
}

}  // namespace
