// pelmor_machine_bounds [--megabytes N] [--repeats N]: the machine's own
// bounds for the bootstrap's batch sums, each on one thread and on every
// usable CPU, the best of five runs:
//   - multiply-adds per second without fused multiply-add (a multiply and
//     then an add, each correctly rounded, on one double lane: what every
//     term of a batch sum costs), at the portable vector width and with
//     AVX2 and AVX-512 where the CPU has them;
//   - read bandwidth, summing an array far larger than the caches
//     (1024 MB unless --megabytes says otherwise).
// One line per figure, "NAME VALUE" (VALUE per second, or "none" for a
// width this CPU lacks), "widest NAME" for the widest width the CPU has,
// then one line for people. bench/run_bench.sh sets
// the batch phase's figures beside these.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// Factors read at run time, so that the compiler can neither fold the
// arithmetic nor move it out of the loops.
volatile double factor = 0.5;
volatile double term = 1.0;
// Where each result goes, so that no loop is left out as dead.
volatile double sink = 0;

// Independent chains s = s * factor + term, each a multiply and then an add
// (no contraction: the build has -ffp-contract=off). Twelve chains of
// registers keep two multiply and two add pipes of 3 to 4 cycles' latency
// busy, and still fit the 16 registers of SSE2 and AVX2 with the factor
// and the term (unrolled, so that every chain stays in its register at
// any optimization level). The chains settle at 2 and stay normal numbers.
constexpr int chains = 12;

template <class V>
[[gnu::always_inline]] inline double multiply_add_chains(long steps) {
  const V m = V{} + factor, c = V{} + term;
  V s[chains];
  for (V &chain : s) chain = V{} + 1.0;
  for (long k = 0; k < steps; ++k)
#pragma GCC unroll 16
    for (V &chain : s) chain = chain * m + c;
  double total = 0;
  for (const V &chain : s)
    for (std::size_t lane = 0; lane < sizeof(V) / sizeof(double); ++lane) total += chain[lane];
  return total;
}

// The sum of count doubles (a multiple of 8 vectors), eight vectors at a
// time into eight sums, so that the adds never wait for one another.
template <class V>
[[gnu::always_inline]] inline double read_sum(const double *data, std::size_t count) {
  constexpr std::size_t lanes = sizeof(V) / sizeof(double);
  V s[8] = {};
  for (std::size_t i = 0; i < count; i += 8 * lanes)
#pragma GCC unroll 8
    for (std::size_t j = 0; j < 8; ++j) {
      V v;
      std::memcpy(&v, data + i + j * lanes, sizeof v);
      s[j] += v;
    }
  double total = 0;
  for (const V &sum : s)
    for (std::size_t lane = 0; lane < lanes; ++lane) total += sum[lane];
  return total;
}

typedef double Portable __attribute__((vector_size(16)));
double portable_multiply_adds(long steps) { return multiply_add_chains<Portable>(steps); }
double portable_read(const double *data, std::size_t count) {
  return read_sum<Portable>(data, count);
}

#if defined(__x86_64__)
typedef double Avx2 __attribute__((vector_size(32)));
typedef double Avx512 __attribute__((vector_size(64)));
[[gnu::target("avx2")]] double avx2_multiply_adds(long steps) {
  return multiply_add_chains<Avx2>(steps);
}
[[gnu::target("avx2")]] double avx2_read(const double *data, std::size_t count) {
  return read_sum<Avx2>(data, count);
}
[[gnu::target("avx512f")]] double avx512_multiply_adds(long steps) {
  return multiply_add_chains<Avx512>(steps);
}
[[gnu::target("avx512f")]] double avx512_read(const double *data, std::size_t count) {
  return read_sum<Avx512>(data, count);
}
bool cpu_has(const char *feature) {
  __builtin_cpu_init();
  if (std::strcmp(feature, "avx2") == 0) return __builtin_cpu_supports("avx2") != 0;
  return __builtin_cpu_supports("avx512f") != 0;
}
#endif

struct Width {
  const char *name;   // in the figures' names
  const char *shown;  // for people
  std::size_t lanes;  // doubles per instruction
  bool available;
  double (*multiply_adds)(long steps);
  double (*read)(const double *data, std::size_t count);
};

std::vector<Width> widths() {
  std::vector<Width> all{{"portable", "portable", 2, true, portable_multiply_adds, portable_read}};
#if defined(__x86_64__)
  all.push_back({"avx2", "AVX2", 4, cpu_has("avx2"), avx2_multiply_adds, avx2_read});
  all.push_back({"avx512", "AVX-512", 8, cpu_has("avx512f"), avx512_multiply_adds, avx512_read});
#else
  all.push_back({"avx2", "AVX2", 4, false, nullptr, nullptr});
  all.push_back({"avx512", "AVX-512", 8, false, nullptr, nullptr});
#endif
  return all;
}

// The wall time of work(0) ... work(threads - 1), each on a thread of its
// own, begun together: from the first start to the last end.
double parallel_seconds(unsigned threads, const std::function<void(unsigned)> &work) {
  std::barrier<> together(threads);
  std::vector<Clock::time_point> starts(threads), ends(threads);
  std::vector<std::thread> team;
  for (unsigned t = 0; t < threads; ++t)
    team.emplace_back([&, t] {
      together.arrive_and_wait();
      starts[t] = Clock::now();
      work(t);
      ends[t] = Clock::now();
    });
  for (std::thread &thread : team) thread.join();
  const std::chrono::duration<double> spent =
      *std::max_element(ends.begin(), ends.end()) - *std::min_element(starts.begin(), starts.end());
  return spent.count();
}

double best_seconds(int repeats, unsigned threads, const std::function<void(unsigned)> &work) {
  double best = parallel_seconds(threads, work);
  for (int k = 1; k < repeats; ++k) best = std::min(best, parallel_seconds(threads, work));
  return best;
}

// Multiply-adds per second of `width` on `threads` threads, each running
// the chains for about a quarter of a second.
double multiply_add_rate(const Width &width, unsigned threads, int repeats) {
  const long steps = 1L << 26;
  const double per_thread = double(steps) * chains * double(width.lanes);
  const double seconds =
      best_seconds(repeats, threads, [&](unsigned) { sink = sink + width.multiply_adds(steps); });
  return per_thread * threads / seconds;
}

// Bytes read per second from `data` (count doubles) on `threads` threads,
// each summing its own share, which it wrote first (the system puts a page
// near the CPU that first touched it).
double read_rate(const Width &width, double *data, std::size_t count, unsigned threads,
                 int repeats) {
  const std::size_t block = 8 * width.lanes;
  const std::size_t share = count / threads / block * block;
  const auto first = [&](unsigned t) { return data + std::size_t{t} * share; };
  parallel_seconds(threads, [&](unsigned t) { std::fill_n(first(t), share, 1.0); });
  const double seconds = best_seconds(repeats, threads, [&](unsigned t) {
    sink = sink + width.read(first(t), share);
  });
  return double(share) * threads * sizeof(double) / seconds;
}

void print_figure(const std::string &name, double value) {
  if (value > 0)
    std::printf("%s %.3e\n", name.c_str(), value);
  else
    std::printf("%s none\n", name.c_str());
}

int usage() {
  std::fputs("usage: pelmor_machine_bounds [--megabytes N] [--repeats N]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  long megabytes = 1024;
  int repeats = 5;
  for (int k = 1; k < argc; ++k) {
    if (k + 1 < argc && std::strcmp(argv[k], "--megabytes") == 0)
      megabytes = std::atol(argv[++k]);
    else if (k + 1 < argc && std::strcmp(argv[k], "--repeats") == 0)
      repeats = std::atoi(argv[++k]);
    else
      return usage();
  }
  if (megabytes < 1 || repeats < 1) return usage();
  const unsigned all = pool::usable_cpus();
  std::printf("threads %u\n", all);

  std::string shown =
      "multiply-adds per second without FMA, 1 and " + std::to_string(all) + " threads:";
  const char *widest = "portable";
  for (const Width &width : widths()) {
    double one = 0, every = 0;
    if (width.available) {
      one = multiply_add_rate(width, 1, repeats);
      every = multiply_add_rate(width, all, repeats);
      widest = width.name;
    }
    print_figure(std::string("madd_") + width.name + "_1", one);
    print_figure(std::string("madd_") + width.name + "_all", every);
    char figures[96];
    if (width.available)
      std::snprintf(figures, sizeof figures, " %s %.1f and %.1f G;", width.shown, one / 1e9,
                    every / 1e9);
    else
      std::snprintf(figures, sizeof figures, " %s not on this CPU;", width.shown);
    shown += figures;
  }
  std::printf("widest %s\n", widest);

  const std::size_t count = std::size_t(megabytes) * (1 << 20) / sizeof(double);
  const std::unique_ptr<double[]> data(new double[count]);
  const Width read_width = widths()[1].available ? widths()[1] : widths()[0];
  const double read_one = read_rate(read_width, data.get(), count, 1, repeats);
  const double read_all = read_rate(read_width, data.get(), count, all, repeats);
  print_figure("read_1", read_one);
  print_figure("read_all", read_all);
  std::printf("%s read bandwidth (%ld MB) %.1f and %.1f GB/s\n", shown.c_str(), megabytes,
              read_one / 1e9, read_all / 1e9);
  return 0;
}
