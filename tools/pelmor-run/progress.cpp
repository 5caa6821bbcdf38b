#include "progress.h"

#include <cmath>

namespace run {

namespace {

constexpr unsigned bar_width = 30;

std::string duration(double seconds) {
  const long whole = std::lround(seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string ProgressBar::line(const std::string &what, unsigned cycle, unsigned replicates, double seconds_left) {
  const unsigned filled = replicates == 0 ? bar_width : static_cast<unsigned>(std::uint64_t{cycle} * bar_width / replicates);
  std::string text = "pelmor-run: " + what + " [" + std::string(filled, '#') + std::string(bar_width - filled, ' ') +
                     "] " + std::to_string(cycle) + "/" + std::to_string(replicates);
  if (cycle < replicates && seconds_left >= 0) text += ", " + duration(seconds_left) + " left";
  return text;
}

void ProgressBar::update(const DistanceKind &kind, TreeMethod method, unsigned cycle, unsigned replicates) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (cycle == 1) started_ = now;
  const bool last = cycle == replicates;
  // A few redraws a second are enough for the eye.
  if (!last && cycle != 1 && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double left = cycle > 1 ? elapsed / (cycle - 1) * (replicates - cycle) : -1;
  std::string text = line(std::string(kind.name) + ", " + tree_name(method) + " tree", cycle, replicates, left);
  const std::size_t length = text.size();
  if (length < drawn_length_) text.append(drawn_length_ - length, ' ');
  drawn_length_ = last ? 0 : length;
  std::fprintf(terminal_, "\r%s%s", text.c_str(), last ? "\n" : "");
  std::fflush(terminal_);
}

}  // namespace run
