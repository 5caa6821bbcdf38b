// Interrupts of a run: Ctrl-C, kill, a terminal that closes. The signals are
// held in every thread from before the first of the run's threads starts,
// and one thread waits for them. While the analysis runs, nothing of the run is on the disk, so
// an interrupt ends the program at once, saying that the output folder is
// as it was. Once the results start to go into the folder, that thread is
// stopped and an interrupt waits until the files are all in place or all
// gone; the program then ends by the signal, saying which.
#pragma once

#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace run {

class Interrupts {
 public:
  // Holds the signals in the calling thread and in every thread it starts
  // later, so it must be made before the program starts any other; then
  // waits for an interrupt. `untouched` is the line that tells the user
  // what an interrupt during the analysis leaves. A signal that was ignored
  // when the program began (nohup, a background job) stays ignored.
  explicit Interrupts(std::string untouched);
  ~Interrupts();
  Interrupts(const Interrupts &) = delete;
  Interrupts &operator=(const Interrupts &) = delete;

  // A folder of the program's own that an interrupt removes before the
  // program ends (nothing for an empty path).
  void remove_on_interrupt(const std::string &folder);
  // From here on an interrupt waits for the program to look at it.
  void defer();
  // The signal of an interrupt that came since defer, or 0.
  int arrived();
  // The files are in place: an interrupt from here on ends the program at
  // once, in this thread (the run's other threads still hold the signals).
  void release();
  // Ends the program by `signal` after telling `line` (a whole line) and
  // removing the folders given to remove_on_interrupt, as a program that
  // the signal ended: the shell sees status 128 + signal.
  [[noreturn]] void end_by(int signal, const std::string &line);

 private:
  void watch();

  std::string untouched_;
  std::mutex mutex_;
  bool deferred_ = false;
  int arrived_ = 0;
  std::vector<std::string> removed_;  // on an interrupt
  std::thread watcher_;
};

}  // namespace run
