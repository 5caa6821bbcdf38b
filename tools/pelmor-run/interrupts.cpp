#include "interrupts.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <utility>

namespace run {

namespace {

// The signals of an interrupt that the program takes over, fixed before
// any other thread starts; with them, the signal that ends the wait for
// them, held as well.
sigset_t held;
sigset_t awaited;
int wake_signal() { return SIGRTMIN; }
constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signals held from here on in this thread and in the threads it starts.
void hold_in_every_thread() {
  sigemptyset(&held);
  for (int signal : interrupts) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&held, signal);
  }
  awaited = held;
  sigaddset(&awaited, wake_signal());
  ::pthread_sigmask(SIG_BLOCK, &awaited, nullptr);
}

}  // namespace

Interrupts::Interrupts(std::string untouched) : untouched_(std::move(untouched)) {
  hold_in_every_thread();
  watcher_ = std::thread([this] { watch(); });
}

Interrupts::~Interrupts() { defer(); }

void Interrupts::watch() {
  for (;;) {
    int signal = 0;
    if (::sigwait(&awaited, &signal) != 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (deferred_) {
      // defer's call to end the wait, or an interrupt that came at the same
      // moment, which the program looks at later.
      if (signal != wake_signal()) arrived_ = signal;
      return;
    }
    if (signal != wake_signal()) end_by(signal, untouched_);
  }
}

void Interrupts::remove_on_interrupt(const std::string &folder) {
  if (folder.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  removed_.push_back(folder);
}

void Interrupts::defer() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deferred_ = true;
  }
  ::pthread_kill(watcher_.native_handle(), wake_signal());
  watcher_.join();
}

int Interrupts::arrived() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (arrived_ != 0) return arrived_;
  }
  // No thread takes the signals now: one that came is pending.
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  for (int signal : interrupts)
    if (sigismember(&held, signal) == 1 && sigismember(&pending, signal) == 1) return signal;
  return 0;
}

void Interrupts::release() { ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr); }

void Interrupts::end_by(int signal, const std::string &line) {
  // The watcher calls this holding the lock; the program's own thread once
  // the watcher has ended.
  for (const auto &folder : removed_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Said unless the standard error stream is a pipe that nobody reads: an
  // interrupt must end the program all the same.
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&error, 1, 1000) == 1 && (error.revents & POLLOUT) != 0) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);
  }
  std::signal(signal, SIG_DFL);
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // The signal's default action ends the program before this.
  std::_Exit(128 + signal);
}

}  // namespace run
