// The report forms every stage of pelmor uses on the standard error stream:
// the file-and-line error of a missing record, the error and the warning
// with a module message, and the assertion on a size that disagrees with a
// count, which ends the program.
//
// Each module names itself once, as `constexpr char MODULE[] = "GETNUM";`,
// and reports through the macros below so that the line of the check is the
// line printed.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace diag {

// When set, the messages of the calling thread collect here instead of going
// to the standard error stream, so that work done out of order can be
// reported later in its proper order.
inline thread_local std::string *capture = nullptr;

inline void vprint(const char *format, std::va_list args) {
  if (capture == nullptr) {
    std::vfprintf(stderr, format, args);
    return;
  }
  char small[512];
  std::va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    capture->append(small, static_cast<std::size_t>(length));
  } else if (length > 0) {
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    capture->append(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

// A message written as its own format, as estss does with "%u population".
inline void print(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

inline void error_at(const char *module, int line) {
  print("\n Run-Time Error: File(%s) Line(%d)\n", module, line);
}

inline void error(const char *message) { print("\n Run-Time Error: %s\n", message); }

inline void warning(const char *message) { print("\n Run-Time Warning: %s\n", message); }

inline void memory_overflow() { print("\n Run-Time Error: Memory overflow\n"); }

// The messages of the calling thread go to `into` while it lives, and to
// where they went before after it.
class Capture {
 public:
  explicit Capture(std::string &into) : saved_(capture) { capture = &into; }
  ~Capture() { capture = saved_; }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;

 private:
  std::string *saved_;
};

// When set, a failure that ends the program hands over to this first, in
// the thread that failed: a thread that works out of order must not end the
// program before the work ahead of it has been reported. The handler does
// not return.
inline thread_local void (*on_end_program)() = nullptr;

// Every failure of the program ends with exit status 1.
[[noreturn]] inline void end_program() {
  if (on_end_program != nullptr) on_end_program();
  if (capture != nullptr) {
    std::fwrite(capture->data(), 1, capture->size(), stderr);
    capture->clear();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

[[noreturn]] inline void fail_at(const char *module, int line) {
  error_at(module, line);
  end_program();
}

[[noreturn]] inline void assertion_failed(const char *expression, const char *module, int line) {
  print("Assertion failed: %s, file %s, line %d\n", expression, module, line);
  end_program();
}

}  // namespace diag

// "\n Run-Time Error: File(MODULE) Line(n)\n" for a missing record or array.
#define DIAG_ERROR_HERE() diag::error_at(MODULE, __LINE__)

// The same, then the end of the program: a real allocation that failed.
#define DIAG_FAIL_HERE() diag::fail_at(MODULE, __LINE__)

// The asserted expression is printed as written, so write it exactly as the
// message should read.
#define DIAG_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : diag::assertion_failed(#expression, MODULE, __LINE__))
