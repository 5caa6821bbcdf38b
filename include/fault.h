// Faults injected into the built programs, for the tests that prove a lost
// allocation or a lost write is reported and leaves no file damaged.
//
// Only a build configured with -DPELMOR_FAULT_SEAM=ON reads the environment
// variable PELMOR_FAULT:
//   PELMOR_FAULT=alloc:N  the N-th allocation through mem:: fails (N from 1);
//   PELMOR_FAULT=new:N    the N-th allocation through operator new, on any
//                         thread, throws std::bad_alloc;
//   PELMOR_FAULT=write:N  the N-th write to an output file fails, as on a
//                         full disk;
//   PELMOR_FAULT=count    nothing fails, and the program's end tells how many
//                         allocations, allocations through operator new and
//                         output writes it made (the Ns to try) on the
//                         standard error stream;
//   PELMOR_FAULT=stop:AT  the program stops itself (SIGSTOP) at the point of
//                         its run named AT, so that a test can send it a
//                         signal exactly there and let it go on (SIGCONT).
// Every other build ignores the variable: the seam compiles to nothing.
#pragma once

#include <cstdio>

#ifdef PELMOR_FAULT_SEAM
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/types.h>
#endif

namespace fault {

#ifdef PELMOR_FAULT_SEAM

inline bool counting() {
  const char *setting = std::getenv("PELMOR_FAULT");
  return setting != nullptr && std::strcmp(setting, "count") == 0;
}

// A countdown that never ends: what it went down by is the number counted.
constexpr long never = LONG_MAX;

// The countdown PELMOR_FAULT sets for `kind` ("alloc" or "write"): N - 1
// for "kind:N", so that the N-th event fails; -1 (never) otherwise.
inline long countdown_from_environment(const char *kind) {
  if (counting()) return never;
  const char *setting = std::getenv("PELMOR_FAULT");
  const std::size_t length = std::strlen(kind);
  if (setting == nullptr || std::strncmp(setting, kind, length) != 0 || setting[length] != ':')
    return -1;
  char *end = nullptr;
  const long n = std::strtol(setting + length + 1, &end, 10);
  return n >= 1 && *end == '\0' ? n - 1 : -1;
}

// With PELMOR_FAULT=count, tells at the end of the program how far a
// countdown went.
struct Count_report {
  const char *what;
  const long *countdown;
  ~Count_report() {
    if (counting()) std::fprintf(stderr, "PELMOR_FAULT: %ld %s\n", never - *countdown, what);
  }
};

inline long write_countdown = countdown_from_environment("write");
inline Count_report writes_counted{"writes", &write_countdown};

// operator new is called from every thread, and before main: its countdown
// is read from the environment at its first call (`unread` until then).
constexpr long unread = -2;
inline std::atomic<long> new_countdown{unread};

inline bool new_fails() {
  long countdown = new_countdown.load(std::memory_order_relaxed);
  if (countdown == unread) {
    countdown = countdown_from_environment("new");
    new_countdown.store(countdown, std::memory_order_relaxed);
  }
  if (countdown < 0) return false;
  return new_countdown.fetch_sub(1, std::memory_order_relaxed) == 0;
}

struct New_count_report {
  ~New_count_report() {
    const long countdown = new_countdown.load();
    if (counting())
      std::fprintf(stderr, "PELMOR_FAULT: %ld new_allocations\n",
                   countdown < 0 ? 0 : never - countdown);
  }
};
inline New_count_report new_allocations_counted;

// Output files are written by one thread.
inline bool write_fails() {
  if (write_countdown < 0) return false;
  return write_countdown-- == 0;
}

// An output stream of the seam passes every write to the real file, unless
// it is the one to fail. It is unbuffered, so that every formatted write of
// the program is one write here and each can be made to fail. A write that
// fails has written nothing and returns 0.
inline ssize_t counted_write(void *file, const char *bytes, std::size_t size) {
  if (write_fails()) {
    errno = ENOSPC;
    return 0;
  }
  auto *real = static_cast<std::FILE *>(file);
  if (std::fwrite(bytes, 1, size, real) != size || std::fflush(real) != 0) return 0;
  return static_cast<ssize_t>(size);
}

inline int counted_close(void *file) { return std::fclose(static_cast<std::FILE *>(file)); }

inline std::FILE *open_output(const char *name, const char *mode) {
  std::FILE *real = std::fopen(name, mode);
  if (real == nullptr || write_countdown < 0) return real;
  std::FILE *counted = fopencookie(real, mode, {nullptr, counted_write, nullptr, counted_close});
  if (counted == nullptr) {
    std::fclose(real);
    return nullptr;
  }
  std::setvbuf(counted, nullptr, _IONBF, 0);
  return counted;
}

// The point of the run where PELMOR_FAULT=stop:AT stops the program.
inline void stop_at(const char *point) {
  const char *setting = std::getenv("PELMOR_FAULT");
  if (setting != nullptr && std::strncmp(setting, "stop:", 5) == 0 &&
      std::strcmp(setting + 5, point) == 0)
    ::raise(SIGSTOP);
}

#else

constexpr long countdown_from_environment(const char *) { return -1; }

inline void stop_at(const char *) {}

inline std::FILE *open_output(const char *name, const char *mode) { return std::fopen(name, mode); }

#endif

}  // namespace fault
