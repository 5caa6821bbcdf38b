// The spread of every pairwise value over the bootstrap replicates: its
// bootstrap standard error and its 2.5 % and 97.5 % percentiles, taken from
// the replicates' values as they arrive in cycle order, so that the same
// random sequence gives the same bits on any number of threads.
//
// Percentiles follow the linear rule most statistics programs use by
// default (R's quantile type 7, NumPy's "linear"): with the N values sorted,
// x(0) <= ... <= x(N - 1), the p-th percentile is x(k) + f (x(k + 1) - x(k))
// where k + f = (N - 1) p, k whole and 0 <= f < 1. Only the values of the
// two tails can be such an x(k), so a pair keeps no more than the
// floor(0.025 (N - 1)) + 2 smallest and as many largest values: 26 and 26
// at 1000 replicates, and the percentiles are exact.
//
// The standard error is the standard deviation of the N values with N - 1
// in the denominator (Efron's bootstrap standard error), summed in cycle
// order by Welford's updates; NaN for a single replicate.
//
// A pair with a NaN among its values has NaN for all three.
//
// The replicates are gathered in blocks of `held` (a copy of their values)
// and folded in together, the pairs shared out over the threads of a pool,
// each pair's values in cycle order whatever thread takes it: one step of
// the pool for many replicates, and each pair's sums read once for them.
#pragma once

#include <cstddef>
#include <vector>

#include "pool.h"

namespace bootstrap {

struct Interval {
  double standard_error = 0;
  double low = 0;   // 2.5 % percentile
  double high = 0;  // 97.5 % percentile
};

class Intervals {
 public:
  // For `pairs` values per replicate and `replicates` replicates to come;
  // the blocks folded in on the threads of `threads` (null: pool::shared()),
  // which must be idle whenever add or finish is called.
  Intervals(std::size_t pairs, unsigned replicates, pool::Pool *threads = nullptr);

  // One replicate's values of every pair, in pair order; replicates in
  // cycle order.
  void add(const double *values);

  // Folds in the replicates still held; before `of`.
  void finish();

  // The interval of one pair, once every replicate has been added and
  // finish called.
  Interval of(std::size_t pair) const;

  // Replicates held before they are folded in.
  static constexpr std::size_t held = 64;

  unsigned added() const { return added_; }

  // How many of its smallest (and of its largest) values a pair keeps.
  static std::size_t tail_length(unsigned replicates);

  // The bytes the values of a run of `pairs` pairs at `replicates`
  // replicates take, the replicates held included.
  static std::size_t bytes(std::size_t pairs, unsigned replicates);

 private:
  double percentile(std::size_t pair, unsigned whole_part, unsigned thousandths,
                    bool from_top) const;
  void fold(std::size_t first_pair, std::size_t last_pair);

  std::size_t pairs_;
  unsigned replicates_;
  std::size_t tail_;
  pool::Pool *threads_;
  unsigned added_ = 0;           // replicates folded in
  std::vector<double> pending_;  // the values of the replicates held, replicate after replicate
  std::size_t pending_count_ = 0;
  std::vector<double> mean_;
  std::vector<double> squares_;       // sum of squared deviations from the mean
  std::vector<double> lowest_kept_;   // the last of each pair's smallest values
  std::vector<double> highest_kept_;  // the last of its largest
  std::vector<double> lowest_;        // per pair, tail_ values ascending
  std::vector<double> highest_;       // per pair, tail_ values descending
};

}  // namespace bootstrap
