/*
 * Keeps one terminal line up to date by returning to its start and writing over it. update()
 * estimates the time left, line() words the step and draw() puts it out; finish() belongs after
 * the last update(). drawn_ and finished_ tell the destructor whether a line is still open.
 */
#include "progress.h"

#include <cmath>

namespace run {

namespace {

constexpr unsigned bar_width = 30;

std::string duration(double seconds) {
  // Rounding comes before the split, so 59.6 seconds give "1:00" and 3725 give "1:02:05".
  const long whole = std::lround(seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// "[#####     ]  17%": the bar and the share of the run done.
std::string bar(std::uint64_t done, std::uint64_t total) {
  // Counts that make no sense show a full bar; this avoids a division by zero and a negative rest
  // of the bar.
  if (total == 0 || done > total) done = total = 1;
  // Division rounds down, so 17 of 100 fills 5 of 30 places and only the last step fills all.
  const auto filled = static_cast<unsigned>(done * bar_width / total);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3u%%", static_cast<unsigned>(done * 100 / total));
  std::string text(1, '[');
  text.append(filled, '#').append(bar_width - filled, ' ');
  return text + "] " + percent;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE *terminal, bool shown)
    : terminal_(terminal), shown_(shown), started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  if (drawn_ && !finished_) std::fputs("\n", terminal_);
}

std::string ProgressBar::line(const Step &step, double seconds_left) {
  std::string text = "pelmor-run: ";
  text += bar(step.done, step.total);
  if (seconds_left >= 0) text += ", " + duration(seconds_left) + " left";
  text += ": " + step.what;
  if (step.replicate != 0)
    text += ", bootstrap replicate " + std::to_string(step.replicate) + " of " +
            std::to_string(step.replicates);
  return text;
}

std::string ProgressBar::finished_line() {
  std::string text = "pelmor-run: ";
  text += bar(1, 1);
  return text + ": done";
}

void ProgressBar::update(const Step &step) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // A few redraws a second are enough for the eye.
  if (drawn_ && now - drawn_at_ < std::chrono::milliseconds(100)) return;
  drawn_at_ = now;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  // The mean time of a step so far, times the steps left: 10 seconds for 5 of 25 steps leave 40.
  const double left =
      step.done > 0 && step.done < step.total
          ? elapsed / static_cast<double>(step.done) * static_cast<double>(step.total - step.done)
          : -1;
  draw(line(step, left), false);
}

void ProgressBar::finish() {
  if (!shown_ || finished_) return;
  draw(finished_line(), true);
  finished_ = true;
}

void ProgressBar::draw(const std::string &line, bool last) {
  std::string text = line;
  // What is left of a longer line drawn before is blanked out.
  if (text.size() < drawn_length_) text.append(drawn_length_ - text.size(), ' ');
  // The padded length is kept, so it never shrinks.
  drawn_length_ = text.size();
  std::fprintf(terminal_, "\r%s%s", text.c_str(), last ? "\n" : "");
  std::fflush(terminal_);
  drawn_ = true;
}

}  // namespace run
