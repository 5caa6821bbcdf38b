// The statistics of weighted blocks: every sum over loci of the engine's
// stages taken over blocks instead, block b counted w_b times, with the
// stages' own starts, operations and order, so that blocks of one site
// give the bits the stages give their loci.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "blocks.h"
#include "stats.h"

namespace blocks {
namespace {

// The sums of the sites counted: L, W (the polymorphic ones), and the
// degrees of freedom sum (a - 1) of the chord distance.
struct Counts {
  // Only whether diverse is above zero matters in this file: summary_of takes it as the condition
  // for defining Ht and Hs.
  std::uint64_t sites = 0, registered = 0, degrees = 0, diverse = 0;
};

// The sums are taken in 64-bit integers, so they are exact and become doubles only where a caller
// converts them. Two blocks of 10 and 5 sites with weights 2 and 0 give 20 sites. weights needs an
// entry for each block of the record.
Counts counts_of(const Record &record, std::span<const std::uint32_t> weights) {
  Counts counts;
  for (std::size_t b = 0; b < record.blocks.size(); ++b) {
    const Block &block = record.blocks[b];
    counts.sites += weights[b] * block.sites;
    counts.registered += weights[b] * block.registered;
    counts.degrees += weights[b] * block.degrees;
    counts.diverse += weights[b] * block.diverse;
  }
  return counts;
}

// What a sum over sites holds before its blocks are added. The sites that are not registered enter
// through monomorphic as 1 apiece, so the block sums need not carry them.
enum class Start { zero, drawn, monomorphic };

// The subtraction is done on the unsigned counts before the conversion, so registered must not
// exceed sites. With 10 sites of which 7 are registered, drawn gives 7 and monomorphic gives 3.
double start_of(Start start, const Counts &counts) {
  switch (start) {
    case Start::drawn: return static_cast<double>(counts.registered);
    case Start::monomorphic: return static_cast<double>(counts.sites - counts.registered);
    case Start::zero: break;
  }
  return 0.0;
}

// One sum over blocks per pair that a distance reads.
struct Pair_sum {
  Pair_term term;
  Start start;
  bool subtract;
  // This comparison is how pair_total recognises a sum already taken: the same term with another
  // start or direction is a different sum.
  bool operator==(const Pair_sum &) const = default;
};

// start + sum_b w_b s_b (each step s_b * w_b + sum), or start - sum_b w_b
// s_b (each step sum - s_b * w_b), for the pairs first ... last - 1; a
// block not counted is skipped.
void sum_pairs(const Record &record, std::span<const std::uint32_t> weights, Pair_sum sum,
               std::size_t first, std::size_t last, double *into) {
  // The caller's array is indexed by the pair's own number, not from first, and entries outside
  // first ... last - 1 are left alone.
  const double start = start_of(sum.start, counts_of(record, weights));
  for (std::size_t pair = first; pair < last; ++pair) into[pair] = start;
  for (std::size_t b = 0; b < record.blocks.size(); ++b) {
    // A weight of zero leaves the total untouched, with no product formed from the block's sums.
    if (weights[b] == 0) continue;
    const double factor = weights[b];
    const double *sums = record.pairs_of(b, sum.term);
    // The order of multiplication and addition decides the rounding. The loops in batch_distances
    // repeat these expressions over the blocks in the same order, so a change here must be made
    // there too, or batched and single replicates stop agreeing bit for bit.
    if (sum.subtract)
      for (std::size_t pair = first; pair < last; ++pair)
        into[pair] = into[pair] - sums[pair] * factor;
    else
      for (std::size_t pair = first; pair < last; ++pair)
        into[pair] = sums[pair] * factor + into[pair];
  }
}

// Sums a batch took already for the replicate being finished on this
// thread (batch_distances), which pair_total hands out instead.
struct Taken {
  // The key is compared as a whole. The values are borrowed from the batch's own storage and must
  // hold one double per pair of the layout.
  Pair_sum sum;
  const double *values;
};
// One span per thread, because the replicates of a batch are finished in parallel and each has its
// own sums. While it is empty, pair_total does the summing itself.
thread_local std::span<const Taken> taken;

// The finishing functions get their pair sums through here, so the same code serves a single
// replicate and a batch. A sum not found among those taken is computed from the record, which
// makes a missing entry cost time but not change the result.
void pair_total(const Record &record, std::span<const std::uint32_t> weights, Pair_term term,
                Start start, bool subtract, double *into) {
  const Pair_sum sum{term, start, subtract};
  for (const Taken &batch : taken)
    if (batch.sum == sum) {
      // The values are copied because the finishing functions overwrite their distance array in
      // place while they work on it.
      std::copy_n(batch.values, record.layout.pairs(), into);
      return;
    }
  sum_pairs(record, weights, sum, 0, record.layout.pairs(), into);
}

// For callers that need a sum beside the one they keep in the distance array.
std::vector<double> pair_total(const Record &record, std::span<const std::uint32_t> weights,
                               Pair_term term, Start start, bool subtract) {
  std::vector<double> total(record.layout.pairs());
  pair_total(record, weights, term, start, subtract, total.data());
  return total;
}

// Nei's 1972 distance's Qx = (L - W) + sum w Jx, uncorrected.
std::vector<double> squares_of(const Record &record, std::span<const std::uint32_t> weights) {
  // Here too the sites that are not registered come in through the start, 1 apiece, and the sum is
  // left undivided by L.
  const Counts counts = counts_of(record, weights);
  std::vector<double> squares(record.layout.populations, start_of(Start::monomorphic, counts));
  for (std::size_t b = 0; b < record.blocks.size(); ++b) {
    if (weights[b] == 0) continue;
    const double factor = weights[b];
    const double *sums = record.populations_of(b, Population_term::square);
    for (std::size_t k = 0; k < squares.size(); ++k) squares[k] = sums[k] * factor + squares[k];
  }
  return squares;
}

using Finish = void (*)(const Record &, std::span<const std::uint32_t>, const Summary &, double *,
                        double *);

// -ln(Jxy / sqrt(Jx Jy)) as the standard distance finishes it.
void standard(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
              double *distance, double *errors) {
  const std::size_t pairs = record.layout.pairs();
  const Count populations = static_cast<Count>(record.layout.populations);
  pair_total(record, weights, Pair_term::product, Start::monomorphic, false, distance);
  // The products are kept apart because distance is overwritten with logarithms below, while the
  // standard errors still need the mean products.
  std::vector<double> s1(distance, distance + pairs);
  const double loci = summary.sites;
  if (loci == 0) {
    std::fill_n(distance, pairs, 0.0);
  } else {
    std::size_t pair = 0;
    for (Count k = 0; k < populations; ++k) {
      // The summary's mean is (W - sum w J) / L, so one minus it is ((L - W) + sum w J) / L, the
      // mean J over all L sites. With L = 10, W = 4 and a J sum of 2.5 the mean is 0.15 and jk is
      // 0.85.
      const double jk = 1.0 - summary.mean[k];
      for (Count l = static_cast<Count>(k + 1); l < populations; ++l, ++pair) {
        // With nothing shared the ratio would divide by zero. s1 stays at 0 for such a pair, and
        // the loop over errors below reads that as its mark.
        if (s1[pair] == 0.0) {
          distance[pair] = MAXDISTANCE;
          continue;
        }
        s1[pair] = s1[pair] / loci;
        // Half the logarithm of Jx Jy / Jxy^2 equals -ln(Jxy / sqrt(Jx Jy)) without a square root.
        // For Jx = Jy = 0.8 and Jxy = 0.4 the ratio is 4 and the distance ln(4) / 2, about 0.693.
        const double ratio = ((1.0 - summary.mean[l]) * jk) / (s1[pair] * s1[pair]);
        distance[pair] = std::log(ratio) / 2.0;
      }
    }
  }
  // A null errors means that only distances are wanted, as in batch_distances, and spares the four
  // further sums over pairs.
  if (errors == nullptr) return;
  // Both coefficients below divide by L - 1, so one site has no standard error and gets 0.
  if (loci < 2) {
    std::fill_n(errors, pairs, 0.0);
    return;
  }
  const auto total = [&](Pair_term term) {
    return pair_total(record, weights, term, Start::monomorphic, false);
  };
  const std::vector<double> s2 = total(Pair_term::product_square),
                            sk = total(Pair_term::product_estimate_k),
                            sl = total(Pair_term::product_estimate_l),
                            skl = total(Pair_term::estimate_product);
  const double coef1 = loci * (loci - 1.0);
  // The four sums are not centred on their means. Centring would change the terms t1, t2, t3 and
  // t4, before their division by coef1, by -L, -L/2, +L and +L, together +L/2, and that over L (L
  // - 1) is coef2. For L = 5, coef1 is 20 and coef2 is 0.125.
  const double coef2 = 1.0 / (2.0 * loci - 2.0);
  std::size_t pair = 0;
  for (Count k = 0; k < populations; ++k) {
    const double jk = 1.0 - summary.mean[k];
    // Population k's own share of the variance is the same for its partners l, so it is formed
    // once per k.
    const double p = summary.variance[k] / ((4.0 * jk) * jk);
    for (Count l = static_cast<Count>(k + 1); l < populations; ++l, ++pair) {
      const double jl = 1.0 - summary.mean[l];
      const double jbar = s1[pair];
      if (jbar == 0.0) {
        errors[pair] = MAXDISTANCE;
        continue;
      }
      const double t1 = s2[pair] / (jbar * jbar);
      const double t2 = skl[pair] / ((2.0 * jk) * jl);
      const double t3 = sk[pair] / (jbar * jk);
      const double t4 = sl[pair] / (jbar * jl);
      const double t = (((t1 + t2) - t3) - t4) / coef1;
      const double f = ((summary.variance[l] / ((4.0 * jl) * jl)) + p) + coef2;
      const double square = t + f;
      // The terms nearly cancel when a pair's sites agree closely, and rounding can leave the
      // square slightly below zero, where a root would give NaN.
      errors[pair] = std::sqrt(square < 0.0 ? 0.0 : square);
    }
  }
}

// (W - sum w S) / L.
void da(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
        double *distance, double *) {
  // The sum starts from W and has the root products taken off. With W = 8, root products of 6 and
  // L = 10 the result is 0.2. With no sites the totals are returned without the division by L.
  pair_total(record, weights, Pair_term::root_product, Start::drawn, true, distance);
  if (summary.sites == 0) return;
  for (std::size_t pair = 0; pair < record.layout.pairs(); ++pair)
    distance[pair] = distance[pair] / summary.sites;
}

// ln((Qx Qy) / N^2) / 2.
void nei72(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
           double *distance, double *) {
  // No sum is divided by L, since L cancels in the ratio: Qx = Qy = 8 and N = 4 give ln(64 / 16) /
  // 2. Unlike the standard distance, this one takes the uncorrected squares and not the summary's
  // means.
  const std::vector<double> squares = squares_of(record, weights);
  pair_total(record, weights, Pair_term::product, Start::monomorphic, false, distance);
  std::size_t pair = 0;
  for (Count k = 0; k < record.layout.populations; ++k)
    for (Count l = static_cast<Count>(k + 1); l < record.layout.populations; ++l, ++pair) {
      const double n = distance[pair];
      if (summary.sites == 0)
        distance[pair] = 0.0;
      else if (n == 0.0)
        distance[pair] = MAXDISTANCE;
      else
        distance[pair] = std::log((squares[k] * squares[l]) / (n * n)) / 2.0;
    }
}

// ((1 - Hx) + (1 - Hy)) / 2 - S1 / L.
void minimum(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
             double *distance, double *) {
  // The array holds S1 until the loop replaces it pair by pair. With Hx = 0.2, Hy = 0.4, S1 = 5
  // and L = 10 a pair becomes (0.8 + 0.6) / 2 - 0.5 = 0.2.
  pair_total(record, weights, Pair_term::product, Start::monomorphic, false, distance);
  std::size_t pair = 0;
  for (Count k = 0; k < record.layout.populations; ++k) {
    const double jk = 1.0 - summary.mean[k];
    for (Count l = static_cast<Count>(k + 1); l < record.layout.populations; ++l, ++pair)
      distance[pair] = summary.sites == 0
                           ? 0.0
                           : (jk + (1.0 - summary.mean[l])) / 2.0 - distance[pair] / summary.sites;
  }
}

// (4 U) / sum w (a - 1).
void chord(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
           double *distance, double *) {
  pair_total(record, weights, Pair_term::root_product, Start::drawn, true, distance);
  // The divisor counts degrees of freedom and not sites, so it can be zero on its own and has its
  // own test. U = 1.5 with 12 degrees of freedom gives 6 / 12 = 0.5.
  const std::uint64_t freedom = counts_of(record, weights).degrees;
  for (std::size_t pair = 0; pair < record.layout.pairs(); ++pair)
    distance[pair] = summary.sites == 0 || freedom == 0
                         ? 0.0
                         : (4.0 * distance[pair]) / static_cast<double>(freedom);
}

// N / (2 B).
void reynolds(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
              double *distance, double *) {
  // B needs its own array because N is summed into distance. A pair whose B is exactly zero gets 0
  // instead of a division by zero. N = 0.6 and B = 1.5 give 0.2.
  const std::vector<double> denominators =
      pair_total(record, weights, Pair_term::product, Start::drawn, true);
  pair_total(record, weights, Pair_term::square_difference, Start::zero, false, distance);
  for (std::size_t pair = 0; pair < record.layout.pairs(); ++pair)
    distance[pair] = summary.sites == 0 || denominators[pair] == 0.0
                         ? 0.0
                         : distance[pair] / (2.0 * denominators[pair]);
}

// sqrt(U / L).
void edwards(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
             double *distance, double *) {
  pair_total(record, weights, Pair_term::root_product, Start::drawn, true, distance);
  for (std::size_t pair = 0; pair < record.layout.pairs(); ++pair) {
    if (summary.sites == 0) {
      distance[pair] = 0.0;
      continue;
    }
    const double value = distance[pair] / summary.sites;
    // Root products that add up to nearly W can leave the difference a little below zero through
    // rounding, which must not reach the square root.
    distance[pair] = value < 0.0 ? 0.0 : std::sqrt(value);
  }
}

// A mean over loci of one term: R / (times L).
template <Pair_term term, int times>
void mean_of(const Record &record, std::span<const std::uint32_t> weights, const Summary &summary,
             double *distance, double *) {
  pair_total(record, weights, term, Start::zero, false, distance);
  // For times = 2, a sum of 6 over 10 sites gives 6 / 20 = 0.3. The divisor is zero when no site
  // is counted, so the loop tests the sites before it divides.
  const double divisor = times * summary.sites;
  for (std::size_t pair = 0; pair < record.layout.pairs(); ++pair)
    distance[pair] = summary.sites == 0 ? 0.0 : distance[pair] / divisor;
}

// A distance: how it is finished, and the pair sums a replicate's
// distances read (the standard errors aside).
struct Row {
  std::string_view name;
  Finish finish;
  // Only the first number_sums entries are meaningful. They must equal, in term, start and
  // direction, what finish asks of pair_total, or the batch's work is passed over and the sum is
  // taken again.
  Pair_sum sums[2];
  int number_sums;
};

constexpr Pair_sum shared_alleles{Pair_term::product, Start::monomorphic, false};
constexpr Pair_sum root_numerator{Pair_term::root_product, Start::drawn, true};

// A distance absent from this table is one that computes refuses. The names are matched whole
// against the stage's name.
constexpr Row rows[] = {
    {"ds", standard, {shared_alleles}, 1},
    {"da", da, {root_numerator}, 1},
    {"nei72", nei72, {shared_alleles}, 1},
    {"dm", minimum, {shared_alleles}, 1},
    {"chord", chord, {root_numerator}, 1},
    {"reynolds",
     reynolds,
     {{Pair_term::product, Start::drawn, true}, {Pair_term::square_difference, Start::zero, false}},
     2},
    {"edwards", edwards, {root_numerator}, 1},
    {"rogers",
     mean_of<Pair_term::root_half_square_difference, 1>,
     {{Pair_term::root_half_square_difference, Start::zero, false}},
     1},
    {"provesti",
     mean_of<Pair_term::absolute_difference, 2>,
     {{Pair_term::absolute_difference, Start::zero, false}},
     1},
};

// Returns null for a distance the table does not have, which finish_of passes on and computes
// turns into false.
const Row *row_of(const Distance_stage &kind) {
  for (const Row &row : rows)
    if (row.name == kind.name) return &row;
  return nullptr;
}

Finish finish_of(const Distance_stage &kind) {
  const Row *row = row_of(kind);
  return row != nullptr ? row->finish : nullptr;
}

// Pairs per task of a batch: each block's sums of them stay in the cache
// while every replicate of the batch takes them.
constexpr std::size_t batch_pairs = 2048;

}  // namespace

// A caller must have a true answer from here before calling distances_of or batch_distances,
// because both use the table's row without testing for null.
bool computes(const Distance_stage &kind) { return finish_of(kind) != nullptr; }

Summary summary_of(const Record &record, std::span<const std::uint32_t> weights) {
  const Counts counts = counts_of(record, weights);
  const std::size_t populations = record.layout.populations;
  Summary summary;
  summary.sites = static_cast<double>(counts.sites);
  // The mean starts at W and has the J estimates taken off, which sums 1 - J over the registered
  // sites; the others contribute 0. The variance starts at -W and gathers the squares, to be
  // completed below.
  summary.mean.assign(populations, static_cast<double>(counts.registered));
  summary.variance.assign(populations, -static_cast<double>(counts.registered));
  double ht = 0, hs = 0;
  for (std::size_t b = 0; b < record.blocks.size(); ++b) {
    if (weights[b] == 0) continue;
    const double factor = weights[b];
    const double *estimate = record.populations_of(b, Population_term::estimate);
    const double *square = record.populations_of(b, Population_term::estimate_square);
    for (std::size_t k = 0; k < populations; ++k) {
      summary.variance[k] = square[k] * factor + summary.variance[k];
      summary.mean[k] = summary.mean[k] - estimate[k] * factor;
    }
    ht = record.blocks[b].ht * factor + ht;
    hs = record.blocks[b].hs * factor + hs;
  }
  const double loci = summary.sites;
  // No site counted: the means and variances are set to zero instead of dividing by L, and the
  // remaining members keep the values Summary gives them.
  if (loci == 0) {
    std::fill(summary.mean.begin(), summary.mean.end(), 0.0);
    std::fill(summary.variance.begin(), summary.variance.end(), 0.0);
    return summary;
  }
  const double coef1 = loci * (loci - 1.0);
  for (std::size_t k = 0; k < populations; ++k) {
    const double sum = summary.mean[k];
    // Twice the sum plus (squares - W) is the sum of (1 - J)^2, and taking off sum^2 / L centres
    // it, which gives the variance of the mean. Two sites with J of 0.5 and 0.7 have sum 0.8 and
    // gathered value -1.26: (1.6 - 0.32 - 1.26) / 2 = 0.01. One site would divide by zero and gets
    // 0.
    summary.variance[k] =
        loci == 1 ? 0.0 : ((2.0 * sum - (sum * sum) / loci) + summary.variance[k]) / coef1;
    summary.mean[k] = sum / loci;
  }
  summary.gst_defined = counts.diverse > 0;
  // Without a diverse site in the draw, ht and hs are not assigned, so readers must look at
  // gst_defined first.
  if (summary.gst_defined) {
    summary.ht = ht / loci;
    summary.hs = hs / loci;
  }
  return summary;
}

// summary must come from summary_of with the same record and weights. Of the finishing functions
// only the standard distance writes to errors; the others leave that array as it was.
void distances_of(const Record &record, std::span<const std::uint32_t> weights,
                  const Distance_stage &kind, const Summary &summary, double *distances,
                  double *errors) {
  finish_of(kind)(record, weights, summary, distances, errors);
}

// Two passes list the blocks with registered sites first and the rest after them, each group in
// the record's order. Registered counts of 0, 3, 0, 2 give the order 1, 3, 0, 2.
std::vector<std::size_t> draw_order(const Record &record) {
  std::vector<std::size_t> order;
  order.reserve(record.blocks.size());
  for (bool polymorphic : {true, false})
    for (std::size_t b = 0; b < record.blocks.size(); ++b)
      if ((record.blocks[b].registered > 0) == polymorphic) order.push_back(b);
  return order;
}

void batch_distances(const Record &record, std::span<const std::vector<std::uint32_t>> weights,
                     const Distance_stage &kind, std::span<const Summary> summaries,
                     std::span<double *const> distances, pool::Pool &threads) {
  const Row &row = *row_of(kind);
  const std::size_t pairs = record.layout.pairs(), replicates = weights.size();
  // Laid out by sum, then replicate, then pair. With 10 replicates of 100 pairs, sum 1 of
  // replicate 3 starts at (10 + 3) * 100 = 1300.
  std::vector<double> values(std::size_t(row.number_sums) * replicates * pairs);
  const auto values_of = [&](int sum, std::size_t r) {
    return values.data() + (sum * replicates + r) * pairs;
  };
  // Stretches of pairs, and with few pairs groups of replicates too, so
  // that every thread has a share.
  const std::size_t stretches = (pairs + batch_pairs - 1) / batch_pairs;
  const std::size_t wanted = 2 * std::size_t{std::max(1u, threads.size())};
  // The aim is about two tasks per thread, so many stretches need no groups. With 500 pairs, one
  // sum, 8 threads and 100 replicates there is one stretch and 16 groups of 7. At least one pair
  // and one replicate are needed, as they give the divisor and the upper bound here.
  const std::size_t groups =
      std::clamp<std::size_t>(wanted / (stretches * static_cast<std::size_t>(row.number_sums)), 1,
                              replicates);
  const std::size_t group_size = (replicates + groups - 1) / groups;
  const std::size_t tasks = stretches * groups;
  threads.run(tasks * row.number_sums, [&](std::size_t task) {
    // The task number holds the sum, the stretch and the group, the group changing fastest. With 3
    // stretches and 4 groups, task 17 is sum 1, stretch 1, group 1.
    const int sum = static_cast<int>(task / tasks);
    const std::size_t stretch = task % tasks / groups, group = task % groups;
    const std::size_t first = stretch * batch_pairs, last = std::min(pairs, first + batch_pairs);
    const std::size_t first_replicate = group * group_size;
    // Rounding the group size up can leave the last groups short or empty: with 100 replicates in
    // groups of 7, group 14 has two and group 15 none.
    const std::size_t last_replicate = std::min(replicates, first_replicate + group_size);
    const Pair_sum how = row.sums[sum];
    for (std::size_t r = first_replicate; r < last_replicate; ++r) {
      const double start = start_of(how.start, counts_of(record, weights[r]));
      // A task writes only its own stretch of its own replicates' rows, so the tasks share no
      // element and need no lock.
      std::fill(values_of(sum, r) + first, values_of(sum, r) + last, start);
    }
    for (std::size_t b = 0; b < record.blocks.size(); ++b) {
      // Blocks are the outer loop so that one stretch of a block's sums is read once and used for
      // the whole group of replicates.
      const double *block = record.pairs_of(b, how.term);
      for (std::size_t r = first_replicate; r < last_replicate; ++r) {
        if (weights[r][b] == 0) continue;
        const double factor = weights[r][b];
        double *into = values_of(sum, r);
        if (how.subtract)
          for (std::size_t pair = first; pair < last; ++pair)
            into[pair] = into[pair] - block[pair] * factor;
        else
          for (std::size_t pair = first; pair < last; ++pair)
            into[pair] = block[pair] * factor + into[pair];
      }
    }
  });
  // Finishing needs the complete sums, so it relies on the first run having finished its tasks
  // before this one starts.
  threads.run(replicates, [&](std::size_t r) {
    Taken batch[2];
    for (int sum = 0; sum < row.number_sums; ++sum) batch[sum] = {row.sums[sum], values_of(sum, r)};
    taken = std::span<const Taken>(batch, static_cast<std::size_t>(row.number_sums));
    row.finish(record, weights[r], summaries[r], distances[r], nullptr);
    // The span points into this call's local array, so it must be emptied before the task ends.
    // Otherwise a later pair_total on this thread would read storage that is gone.
    taken = {};
  });
}

// Draws as many blocks as there are, with replacement, so the weights add up to the number of
// blocks. order must have an entry for each weight and turns the drawn number into a block's
// index.
void draw_blocks(std::int16_t *idum, std::span<const std::size_t> order,
                 std::span<std::uint32_t> weights) {
  std::fill(weights.begin(), weights.end(), 0u);
  const std::size_t blocks = weights.size();
  const float total = static_cast<float>(blocks);
  for (std::size_t draw = 0; draw < blocks; ++draw) {
    const double product = static_cast<double>(ran1(idum)) * static_cast<double>(total);
    // With 8 blocks, a random number of 0.4 gives 3.2 and picks order[3]. The remainder keeps the
    // index in range should the product reach the number of blocks, wrapping it to 0.
    ++weights[order[static_cast<std::uint64_t>(product) % blocks]];
  }
}

// The delete-one-block jackknife for blocks of unequal size, where deleted[j] is the statistic
// without block j and sizes[j] that block's weight. Sizes must be above zero, which with two or
// more blocks keeps h above 1. Fewer than two blocks give NaN.
double jackknife_error(double full, std::span<const double> deleted,
                       std::span<const std::uint64_t> sizes) {
  const std::size_t n = deleted.size();
  if (n < 2) return std::nan("");
  double total = 0;
  for (std::uint64_t size : sizes) total += static_cast<double>(size);
  double estimate = static_cast<double>(n) * full;
  for (std::size_t j = 0; j < n; ++j)
    estimate -= (1.0 - static_cast<double>(sizes[j]) / total) * deleted[j];
  double variance = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const double h = total / static_cast<double>(sizes[j]);
    // Pseudovalue j sets the full value against the one without block j. For equal sizes, full = 3
    // and deleted 2 and 4, the estimate is 3, h is 2, the pseudovalues are 4 and 2, and the error
    // is sqrt(2 / 2) = 1.
    const double pseudo = h * full - (h - 1.0) * deleted[j];
    variance += (pseudo - estimate) * (pseudo - estimate) / (h - 1.0);
  }
  return std::sqrt(variance / static_cast<double>(n));
}

}  // namespace blocks
