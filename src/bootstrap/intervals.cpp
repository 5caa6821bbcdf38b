#include "intervals.h"

#include <algorithm>
#include <cmath>

namespace bootstrap {

namespace {

// Ascending order with NaN above everything, so that a tail stays sorted
// whatever a replicate gives.
bool before(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// Puts `value` into the sorted `tail` of `filled` values (at most `length`),
// dropping its last when full; `in_order(a, b)` says a goes first.
template <typename Order>
void keep(double *tail, std::size_t filled, std::size_t length, double value, Order in_order) {
  std::size_t at = filled < length ? filled : length - 1;
  if (filled >= length && !in_order(value, tail[at])) return;
  while (at > 0 && in_order(value, tail[at - 1])) {
    tail[at] = tail[at - 1];
    --at;
  }
  tail[at] = value;
}

}  // namespace

std::size_t Intervals::tail_length(unsigned replicates) {
  if (replicates == 0) return 0;
  const std::size_t needed = std::size_t{replicates - 1} * 25 / 1000 + 2;
  return std::min<std::size_t>(needed, replicates);
}

std::size_t Intervals::bytes(std::size_t pairs, unsigned replicates) {
  return pairs * (2 + 2 * tail_length(replicates)) * sizeof(double);
}

Intervals::Intervals(std::size_t pairs, unsigned replicates)
    : pairs_(pairs),
      replicates_(replicates),
      tail_(tail_length(replicates)),
      mean_(pairs),
      squares_(pairs),
      lowest_(pairs * tail_),
      highest_(pairs * tail_) {}

void Intervals::add(const double *values) {
  if (added_ == replicates_) return;
  const double count = static_cast<double>(added_ + 1);
  for (std::size_t pair = 0; pair < pairs_; ++pair) {
    const double value = values[pair];
    const double step = value - mean_[pair];
    mean_[pair] += step / count;
    squares_[pair] += step * (value - mean_[pair]);
    keep(&lowest_[pair * tail_], added_, tail_, value, before);
    keep(&highest_[pair * tail_], added_, tail_, value, [](double a, double b) { return before(b, a); });
  }
  ++added_;
}

// x(k) + f (x(k + 1) - x(k)), k = whole_part and f = thousandths / 1000;
// the upper percentile reads x(k) among the largest values.
double Intervals::percentile(std::size_t pair, unsigned whole_part, unsigned thousandths, bool from_top) const {
  const std::size_t last = added_ - 1;
  const auto value_at = [&](std::size_t k) {
    return from_top ? highest_[pair * tail_ + (last - k)] : lowest_[pair * tail_ + k];
  };
  const double low = value_at(whole_part);
  if (thousandths == 0) return low;
  const double fraction = thousandths / 1000.0;
  return low + fraction * (value_at(whole_part + 1) - low);
}

Interval Intervals::of(std::size_t pair) const {
  const double nan = std::nan("");
  if (added_ == 0 || std::isnan(mean_[pair])) return {nan, nan, nan};
  const double error = added_ > 1 ? std::sqrt(squares_[pair] / (added_ - 1)) : nan;
  // (N - 1) p in thousandths, exactly: p is 25 or 975 thousandths.
  const std::size_t lower = std::size_t{added_ - 1} * 25, upper = std::size_t{added_ - 1} * 975;
  return {error,
          percentile(pair, static_cast<unsigned>(lower / 1000), static_cast<unsigned>(lower % 1000), false),
          percentile(pair, static_cast<unsigned>(upper / 1000), static_cast<unsigned>(upper % 1000), true)};
}

}  // namespace bootstrap
