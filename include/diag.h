// Diagnostics: what a stage found, as a record handed to a sink.
//
// A stage never prints a message and never ends the program. It reports a
// Record (its module, a code, how pelmor writes it, the message text as
// pelmor prints it, the line of the check, and where known the locus, the
// population, the pair, the value and the position in the data file) to
// the sink of the calling thread. A failure that cannot be gone on from (a
// size that disagrees with a count, a block that cannot be had) is reported
// the same way and then unwinds as diag::Ended to the front end, which
// alone ends the process.
//
// pelmor's sink, the one in place when no other is, writes each record at
// once in pelmor's own forms ("\n Run-Time Warning: ...\n" on the standard
// error stream, a progress line on the standard output); other front ends
// set a sink of their own for the time a stage runs (Reporting) and tell
// the records in their words from their fields.
//
// Each module names itself once, as `constexpr char MODULE[] = "GETNUM";`,
// gives each of its messages a code (`constexpr diag::Message no_locus{
// diag::Code::no_locus, "\r gst: no locus available\n"};`) and reports
// through the functions and macros below, so that the line of a check is
// the line its record holds.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace diag {

// What a record tells, for a front end to tell it in its own words. The
// module (Record::stage) and the code together name one check.
enum class Code : unsigned short {
  message,            // a front end's own text
  missing_record,     // a record or array that is not there
  assertion_failed,   // a size that disagrees with a count
  allocation_failed,  // a block that cannot be had, once a trial said it could
  out_of_memory,      // the trial allocation of a stage, or operator new

  // The data file.
  open_failed,
  read_failed,
  allele_count_unreadable,
  locus_title_missing,
  monomorphic_count_unreadable,
  population_count_unreadable,
  locus_without_alleles,  // an "@L" followed by another before its "#A"
  number_too_large,       // above 65535 in a directive
  list_too_long,
  too_many_loci,
  lowercase_directive,
  comment_unended,
  block_incomplete,       // a locus block ends before every population's numbers
  block_comment_unended,  // a comment inside a locus block never ends
  number_too_long,
  block_names_unreadable,  // a "#P" inside a locus block
  alleles_above_scan,
  names_unreadable,
  locus_incomplete,  // a locus with no complete block
  more_loci_than_scanned,
  frequencies_unreadable,
  summary_failed,
  populations_unnamed,
  small_sample_locus,
  negative_frequency,
  frequencies_below_one,
  frequencies_above_one,
  negative_sample_size,
  sample_size_below_two,
  too_many_populations,
  // Notes of the loading pass: no message of pelmor's, progress at most.
  locus_read,         // an "@L": its title (name), its number (locus)
  locus_alleles,      // a "#A": the locus's number of alleles (value)
  population_names,   // the "#P" whose list names the populations
  numbers_left_over,  // numbers after a locus block (value: how many)

  // The statistics.
  no_locus,
  no_registered_locus,
  no_population,
  no_polymorphic_locus,
  random_failed,
  ht_out_of_range,
  hs_out_of_range,
  heterozygosity_out_of_range,
  heterozygosity_variance_out_of_range,
  negative_heterozygosity_variance,  // the run control's finding
  negative_ht,
  estimates_out_of_range,  // unbiased estimates of the sum of squares
  no_variance,             // one locus: no sampling variance of a distance
  no_heterozygosity_variance,
  negative_variance,
  complete_differentiation,         // the largest distance set
  complete_differentiation_errors,  // the largest standard error set
  no_shared_allele,
  negative_da,
  no_second_allele,
  no_diversity,
  all_diverse,  // a pair whose Hs is 1

  // The trees.
  negative_distances,
  negative_distance_zeroed,
  distances_too_large,
  no_branch,
  no_otu,
};

enum class Severity : unsigned char { error, warning, note };

// How pelmor writes a record.
enum class Form : unsigned char {
  error,      // "\n Run-Time Error: TEXT\n"
  warning,    // "\n Run-Time Warning: TEXT\n"
  missing,    // "\n Run-Time Error: File(STAGE) Line(LINE)\n"
  memory,     // "\n Run-Time Error: Memory overflow\n"
  assertion,  // "Assertion failed: TEXT, file STAGE, line LINE\n"
  plain,      // TEXT as it stands, on the standard error stream
  progress,   // TEXT as it stands, on the standard output (a note)
  silent,     // nothing (a note)
};

// A message of a module: its code and its text as pelmor prints it, a
// format where it names a number.
struct Message {
  Code code;
  const char *text;
};

struct Record {
  const char *stage = "";  // the module: "GETNUM", "STDDST", or a front end's name
  Code code = Code::message;
  Form form = Form::plain;
  std::string text;  // the message as pelmor prints it, without the form around it
  int line = 0;      // of the check, in the module's source
  // Where known (0 and -1: not known): the locus and the population from 1,
  // the pair as the index of a packed matrix, the value found, the byte
  // offset in the data file, and a name (a locus's title as written).
  unsigned locus = 0;
  unsigned population = 0;
  long pair = -1;
  double value = std::nan("");
  long position = -1;
  std::string name;

  Severity severity() const {
    switch (form) {
      case Form::warning: return Severity::warning;
      case Form::progress:
      case Form::silent: return Severity::note;
      default: return Severity::error;
    }
  }
  bool has_value() const { return !std::isnan(value); }
};

inline std::string formatted(const char *format, std::va_list args) {
  char small[512];
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else if (length > 0) {
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

inline std::string formatted(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  return text;
}

// The bytes pelmor writes for a record, and on which stream.
inline std::string text_of(const Record &record) {
  switch (record.form) {
    case Form::error: return "\n Run-Time Error: " + record.text + "\n";
    case Form::warning: return "\n Run-Time Warning: " + record.text + "\n";
    case Form::missing:
      return formatted("\n Run-Time Error: File(%s) Line(%d)\n", record.stage, record.line);
    case Form::memory: return "\n Run-Time Error: Memory overflow\n";
    case Form::assertion:
      return formatted("Assertion failed: %s, file %s, line %d\n", record.text.c_str(),
                       record.stage, record.line);
    case Form::plain:
    case Form::progress: return record.text;
    case Form::silent: break;
  }
  return {};
}

inline std::string text_of(const std::vector<Record> &records) {
  std::string text;
  for (const Record &record : records) text += text_of(record);
  return text;
}

inline std::FILE *stream_of(const Record &record) {
  return record.form == Form::progress ? stdout : stderr;
}

// The message of a record in one line, as a front end quotes it: the text
// without its carriage returns, line feeds and blanks around it.
inline std::string message_of(const Record &record) {
  std::string line;
  for (char c :
       record.form == Form::silent || record.form == Form::progress ? record.text : text_of(record))
    if (c != '\r') line += c == '\n' ? ' ' : c;
  for (const char *prefix : {"Run-Time Warning:", "Run-Time Error:"}) {
    const auto at = line.find(prefix);
    if (at != std::string::npos) line.erase(0, at + std::char_traits<char>::length(prefix));
  }
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void report(Record record) = 0;
};

// pelmor's: each record written at once, in pelmor's forms.
class Text_sink : public Sink {
 public:
  void report(Record record) override {
    const std::string text = text_of(record);
    if (text.empty()) return;
    std::FILE *stream = stream_of(record);
    std::fwrite(text.data(), 1, text.size(), stream);
    if (stream == stdout) std::fflush(stdout);
  }
};

// The records of work done out of order, kept to be handed on later in
// their proper order.
class Collect : public Sink {
 public:
  void report(Record record) override { records.push_back(std::move(record)); }
  void hand_to(Sink &sink) const {
    for (const Record &record : records) sink.report(record);
  }
  std::vector<Record> records;
};

// The sink of the calling thread: pelmor's text unless a Reporting has set
// another.
inline Sink *&current_sink() {
  thread_local Sink *sink = nullptr;
  return sink;
}

inline Sink &sink() {
  static Text_sink text;
  Sink *set = current_sink();
  return set != nullptr ? *set : text;
}

// The records of the calling thread go to `into` while it lives, and to
// where they went before after it.
class Reporting {
 public:
  explicit Reporting(Sink &into) : saved_(current_sink()) { current_sink() = &into; }
  ~Reporting() { current_sink() = saved_; }
  Reporting(const Reporting &) = delete;
  Reporting &operator=(const Reporting &) = delete;

 private:
  Sink *saved_;
};

// pelmor's text of the records of the calling thread while it lives: what
// would go to the standard error stream into a string, progress lines to
// the standard output as ever (the tests read the messages so).
class Capture : public Sink {
 public:
  explicit Capture(std::string &into) : into_(into), reporting_(*this) {}
  void report(Record record) override {
    if (stream_of(record) == stdout)
      Text_sink().report(std::move(record));
    else
      into_ += text_of(record);
  }

 private:
  std::string &into_;
  Reporting reporting_;
};

inline void report(Record record) { sink().report(std::move(record)); }

inline Record record_of(const char *module, Code code, Form form, std::string text, int line = 0) {
  Record record;
  record.stage = module;
  record.code = code;
  record.form = form;
  record.text = std::move(text);
  record.line = line;
  return record;
}

// A failure that ends the run: its record has been reported; the front end
// that catches it ends the process with status 1.
struct Ended : std::exception {
  const char *what() const noexcept override { return "the run ended on a failed check"; }
};

[[noreturn]] inline void end_run() { throw Ended{}; }

// The forms of a module's messages. A message's text may be a format with
// one number in it, given after it.
inline void error(const char *module, const Message &message, unsigned number = 0) {
  report(record_of(module, message.code, Form::error, formatted(message.text, number)));
}

inline void warning(const char *module, const Message &message) {
  report(record_of(module, message.code, Form::warning, message.text));
}

inline void memory_overflow(const char *module) {
  report(record_of(module, Code::out_of_memory, Form::memory, {}));
}

inline void error_at(const char *module, int line) {
  report(record_of(module, Code::missing_record, Form::missing, {}, line));
}

[[noreturn]] inline void fail_at(const char *module, int line) {
  report(record_of(module, Code::allocation_failed, Form::missing, {}, line));
  end_run();
}

[[noreturn]] inline void assertion_failed(const char *expression, const char *module, int line) {
  report(record_of(module, Code::assertion_failed, Form::assertion, expression, line));
  end_run();
}

// A front end's own message, written as its own format.
inline void print(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  report(record_of("pelmor", Code::message, Form::plain, formatted(format, args)));
  va_end(args);
}

// Every failure of the program ends with exit status 1: a front end's end.
[[noreturn]] inline void end_program() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

// A front end's whole run: what `run` returns, or the end of the program
// with status 1 when a stage ended the run (its record told already) or
// memory ran out, told as pelmor tells a block it cannot have, without
// asking for more.
template <typename F>
int ending_on_failure(F &&run) {
  try {
    return run();
  } catch (const Ended &) {
  } catch (const std::bad_alloc &) {
    std::fputs("\n Run-Time Error: Memory overflow\n", stderr);
  }
  end_program();
}

}  // namespace diag

// The module's message `m`: "\n Run-Time Error: TEXT\n" and the forms
// beside it, reported as the module's.
#define DIAG_WARNING(message) diag::warning(MODULE, message)
#define DIAG_ERROR(...) diag::error(MODULE, __VA_ARGS__)
#define DIAG_MEMORY() diag::memory_overflow(MODULE)

// "\n Run-Time Error: File(MODULE) Line(n)\n" for a missing record or array.
#define DIAG_ERROR_HERE() diag::error_at(MODULE, __LINE__)

// The same, then the end of the run: a real allocation that failed.
#define DIAG_FAIL_HERE() diag::fail_at(MODULE, __LINE__)

// The asserted expression is printed as written, so write it exactly as the
// message should read; a failed one ends the run.
#define DIAG_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : diag::assertion_failed(#expression, MODULE, __LINE__))
