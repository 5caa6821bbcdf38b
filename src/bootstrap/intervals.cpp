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
  return pairs * (4 + 2 * tail_length(replicates) + std::min<std::size_t>(held, replicates)) *
         sizeof(double);
}

Intervals::Intervals(std::size_t pairs, unsigned replicates, pool::Pool *threads)
    : pairs_(pairs),
      replicates_(replicates),
      tail_(tail_length(replicates)),
      threads_(threads),
      pending_(pairs * std::min<std::size_t>(held, replicates)),
      mean_(pairs),
      squares_(pairs),
      lowest_kept_(pairs),
      highest_kept_(pairs),
      lowest_(pairs * tail_),
      highest_(pairs * tail_) {}

void Intervals::add(const double *values) {
  if (added_ + pending_count_ == replicates_) return;
  std::copy(values, values + pairs_,
            pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_ * pairs_));
  if (++pending_count_ == held) finish();
}

void Intervals::finish() {
  if (pending_count_ == 0) return;
  // Blocks of pairs whose sums stay in a core's cache over the held replicates.
  constexpr std::size_t block = 4096;
  const std::size_t blocks = (pairs_ + block - 1) / block;
  pool::Pool &threads = threads_ != nullptr ? *threads_ : pool::shared();
  if (blocks == 1)
    fold(0, pairs_);
  else
    threads.run(blocks, [&](std::size_t index) {
      fold(index * block, std::min(pairs_, (index + 1) * block));
    });
  added_ += static_cast<unsigned>(pending_count_);
  pending_count_ = 0;
}

// The held replicates, one after the other, into the pairs of one block.
// A replicate's sums first, in a loop the compiler can vectorise; then the
// tails. Once they are full, a value goes into one only when it passes the
// tail's last, which each pair keeps apart: a plain comparison then, as a
// NaN, which passes none, makes the pair's mean NaN anyway.
void Intervals::fold(std::size_t first_pair, std::size_t last_pair) {
  const auto above = [](double a, double b) { return before(b, a); };
  double *mean = mean_.data(), *squares = squares_.data();
  for (std::size_t r = 0; r < pending_count_; ++r) {
    const double *values = pending_.data() + r * pairs_;
    const std::size_t filled = added_ + r;
    const double count = static_cast<double>(filled + 1);
    for (std::size_t pair = first_pair; pair < last_pair; ++pair) {
      const double step = values[pair] - mean[pair];
      mean[pair] += step / count;
      squares[pair] += step * (values[pair] - mean[pair]);
    }
    const bool filling = filled < tail_;
    const std::size_t last = std::min<std::size_t>(filled, tail_ - 1);
    for (std::size_t pair = first_pair; pair < last_pair; ++pair) {
      const double value = values[pair];
      if (filling || value < lowest_kept_[pair]) {
        double *lowest = &lowest_[pair * tail_];
        keep(lowest, filled, tail_, value, before);
        lowest_kept_[pair] = lowest[last];
      }
      if (filling || value > highest_kept_[pair]) {
        double *highest = &highest_[pair * tail_];
        keep(highest, filled, tail_, value, above);
        highest_kept_[pair] = highest[last];
      }
    }
  }
}

// x(k) + f (x(k + 1) - x(k)), k = whole_part and f = thousandths / 1000;
// the upper percentile reads x(k) among the largest values.
double Intervals::percentile(std::size_t pair, unsigned whole_part, unsigned thousandths,
                             bool from_top) const {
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
          percentile(pair, static_cast<unsigned>(lower / 1000), static_cast<unsigned>(lower % 1000),
                     false),
          percentile(pair, static_cast<unsigned>(upper / 1000), static_cast<unsigned>(upper % 1000),
                     true)};
}

}  // namespace bootstrap
