// The progress bar of the bootstrap: the replicate count and the time left,
// on the standard error stream when it is a terminal, and nothing otherwise.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "analysis.h"

namespace run {

class ProgressBar {
 public:
  // shown: the bar is drawn at all (not --quiet, standard error a terminal).
  ProgressBar(std::FILE *terminal, bool shown) : terminal_(terminal), shown_(shown) {}
  void update(const DistanceKind &kind, TreeMethod method, unsigned cycle, unsigned replicates);

  // One line of the bar, width characters of it filled in proportion.
  static std::string line(const std::string &what, unsigned cycle, unsigned replicates, double seconds_left);

 private:
  std::FILE *terminal_;
  bool shown_;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point drawn_{};
  std::size_t drawn_length_ = 0;
};

}  // namespace run
