// The questions of pelmor's start-up, each asked again after an answer it
// does not take. A stop anywhere in the dialogue (a refusal to go on, the
// end of the answers) leaves it at once, with its message told.
#include "dialogue.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "diag.h"
#include "input.h"
#include "say.h"

namespace dialogue {

namespace {

using control::say;
using options::Settings;

constexpr const char *ask_file = "\r pelmor: enter input file name: ";
constexpr const char *fail_getnum = "\r pelmor:(getnum) fail to obtain parameters from the file\n";
constexpr const char *show_file = "\r pelmor: essential paramters registered in the file %s\n";
constexpr const char *show_populations = "         the number of populations = %u\n";
constexpr const char *show_loci = "         the number of loci = %u\n";
constexpr const char *show_registered = "         the number of registered loci = %u\n";
constexpr const char *show_alleles = "         the maximum number of alleles = %u\n\n";
constexpr const char *ask_ok = "         O.K. ?  { Y)es, N)o } :";
constexpr const char *ask_change =
    "\r pelmor: do you want to change the input file ?  { Y)es, N)o } :";
constexpr const char *abort_run = "\r pelmor: abort the execution.\n";
constexpr const char *ask_seed =
    "\r pelmor: enter nagetive integer(seed for randum number generator): ";
constexpr const char *no_locus = "\r pelmor: no polymorphic locus is registered\n";
constexpr const char *no_population = "\r pelmor: no population is registered\n";
constexpr const char *end_of_answers =
    "\r pelmor: the standard input ended before an answer: abort the execution.\n";
constexpr const char *long_answer =
    "\r pelmor: an answer line of more than 65536 characters: abort the execution.\n";
constexpr const char *endless_answers =
    "\r pelmor: 100 answers in a row refused from a standard input that is no terminal: "
    "abort the execution.\n";

// The longest answer line taken: room for any path as a file name. Answers
// without line ends (/dev/zero) would otherwise be read into one answer
// until the memory runs out.
constexpr std::size_t longest_answer = 65536;

// A question asks again after an answer it does not take: for as long as a
// user at a terminal types, but a file or a pipe of answers (yes | pelmor)
// would be asked for ever. There the 100th refused answer in a row stops.
constexpr unsigned most_refusals = 100;

// The dialogue's way out, caught where it began; its message is told.
struct Stopped {
  Stop stop;
};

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

class Conversation {
 public:
  explicit Conversation(const Streams &streams) : streams_(streams) {}

  // Scan the file and let the user confirm its sizes or choose another file.
  void choose_file(Settings &settings, Sizes &sizes) {
    for (;;) {
      if (settings.binfile == FALSE) ask_file_name(settings);
      scan(settings.infile, sizes);
      if (confirmed(settings.infile, sizes)) return;
      if (wants_another_file()) settings.binfile = FALSE;
    }
  }

  // Only a negative seed is accepted.
  void ask_seed_if_needed(Settings &settings) {
    Refusals refusals(*this);
    while (settings.idum == 0 && settings.number_replications > 0) {
      say(streams_.messages, "%s", ask_seed);
      settings.idum = to_seed(read_answer().c_str());
      if (settings.idum > 0) settings.idum = 0;
      if (settings.idum == 0) refusals.count();
    }
  }

  // A file with nothing to analyse ends the run in the ordinary way.
  void stop_without_data(const Sizes &sizes) {
    if (sizes.number_registered_loci == 0) stop(Stop::no_locus, no_locus);
    if (sizes.number_populations == 0) stop(Stop::no_population, no_population);
  }

 private:
  // The refused answers in a row to one question.
  class Refusals {
   public:
    explicit Refusals(Conversation &conversation) : conversation_(conversation) {}
    void count() {
      if (++count_ < most_refusals || conversation_.streams_.answers_from_a_terminal) return;
      conversation_.stop(Stop::endless_refusals, endless_answers);
    }

   private:
    Conversation &conversation_;
    unsigned count_ = 0;
  };

  [[noreturn]] void stop(Stop why, const char *message) {
    say(streams_.messages, "%s", message);
    throw Stopped{why};
  }

  // One answer line without its newline; the end of the answers stops the
  // dialogue rather than letting a question repeat for ever.
  std::string read_answer() {
    std::string line;
    std::istream &answers = streams_.answers;
    int c;
    while ((c = answers.get()) != std::istream::traits_type::eof() && c != '\n') {
      if (line.size() == longest_answer) stop(Stop::long_answer, long_answer);
      line.push_back(static_cast<char>(c));
    }
    if (c == std::istream::traits_type::eof() && line.empty())
      stop(Stop::end_of_answers, end_of_answers);
    return line;
  }

  // The first character of a Y/N answer, upper-cased; an empty line gives none.
  int read_choice() {
    const std::string line = read_answer();
    return line.empty() ? '\n' : std::toupper(static_cast<unsigned char>(line[0]));
  }

  void ask_file_name(Settings &settings) {
    say(streams_.messages, "%s", ask_file);
    settings.infile = read_answer();
    settings.binfile = TRUE;
  }

  // The scan's own messages, told where the dialogue's go.
  void scan(const std::string &infile, Sizes &sizes) {
    std::string scan_messages;
    int code;
    {
      const diag::Capture capture(scan_messages);
      code = getnum(infile.c_str(), &sizes.max_number_alleles, &sizes.number_loci,
                    &sizes.number_populations, &sizes.number_registered_loci,
                    &sizes.size_population_names);
    }
    streams_.messages << scan_messages;
    if (code != 0) stop(Stop::scan_failed, fail_getnum);
  }

  void show_sizes(const std::string &infile, const Sizes &sizes) {
    std::ostream &messages = streams_.messages;
    say(messages, show_file, infile.c_str());
    say(messages, show_populations, unsigned{sizes.number_populations});
    say(messages, show_loci, unsigned{sizes.number_loci});
    say(messages, show_registered, unsigned{sizes.number_registered_loci});
    say(messages, show_alleles, unsigned{sizes.max_number_alleles});
    say(messages, "%s", ask_ok);
  }

  // Y or N to the sizes shown.
  bool confirmed(const std::string &infile, const Sizes &sizes) {
    Refusals refusals(*this);
    for (;;) {
      show_sizes(infile, sizes);
      const int c = read_choice();
      if (c == 'Y' || c == 'N') return c == 'Y';
      refusals.count();
    }
  }

  // Does the user want another file? N stops the run in the ordinary way.
  bool wants_another_file() {
    Refusals refusals(*this);
    for (;;) {
      say(streams_.messages, "%s", ask_change);
      const int c = read_choice();
      if (c == 'Y') return true;
      if (c == 'N') stop(Stop::declined, abort_run);
      refusals.count();
    }
  }

  const Streams &streams_;
};

}  // namespace

int exit_status(Stop stop) {
  switch (stop) {
    case Stop::none:
    case Stop::declined:
    case Stop::no_locus:
    case Stop::no_population: return 0;
    case Stop::scan_failed:
    case Stop::end_of_answers:
    case Stop::long_answer:
    case Stop::endless_refusals: break;
  }
  return 1;
}

Outcome converse(const Settings &settings, const Streams &streams) {
  Outcome outcome{Stop::none, settings, Sizes{}};
  Conversation conversation(streams);
  try {
    conversation.choose_file(outcome.settings, outcome.sizes);
    conversation.ask_seed_if_needed(outcome.settings);
    conversation.stop_without_data(outcome.sizes);
  } catch (const Stopped &stopped) {
    outcome.stop = stopped.stop;
  }
  return outcome;
}

}  // namespace dialogue
