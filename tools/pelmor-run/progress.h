// The progress bar of a run: one bar over the whole run (the data file, the
// summary, every distance and tree and every bootstrap replicate), with the
// step in words and the time left for the whole run, on the standard error
// stream when it is a terminal, and nothing otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace run {

// Where a run stands: its current step and how many of its steps are done.
// Every step counts alike: reading the data file, the summary, a distance,
// a tree, a bootstrap replicate.
struct Step {
  std::string what;         // "reading the data file", "ds, nj tree", ...
  unsigned replicate = 0;   // the step's bootstrap replicate, from 1; 0 for none
  unsigned replicates = 0;  // of how many
  std::uint64_t done = 0;   // steps of the run done before this one
  std::uint64_t total = 0;  // steps of the whole run
};

class ProgressBar {
 public:
  // shown: the bar is drawn at all (not --quiet, standard error a terminal).
  ProgressBar(std::FILE *terminal, bool shown);
  // A bar left unfinished (the run failed) ends its line, so that the
  // error is read on a line of its own.
  ~ProgressBar();
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  void update(const Step &step);
  // The whole run done: the full bar, and the line ends.
  void finish();

  // One line of the bar: width characters of it filled in proportion to
  // the steps done, the share done, the time left when it can be told
  // (seconds_left < 0: not yet), and the step.
  static std::string line(const Step &step, double seconds_left);
  static std::string finished_line();

 private:
  void draw(const std::string &text, bool last);

  std::FILE *terminal_;
  bool shown_;
  bool drawn_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_at_{};
  std::size_t drawn_length_ = 0;
};

}  // namespace run
