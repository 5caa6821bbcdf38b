// The pairwise sums of the loci: by rows, by columns with the widest vectors
// the CPU has, and in the helper threads of the loading pass.
#include "pairwise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define PELMOR_X86 1
#endif

#include "input.h"
#include "memory.h"

namespace pairwise {
namespace {

// A group of lanes may start at population P - 1 and read 3 past it.
constexpr std::size_t widest_lanes = 4;

#if PELMOR_X86
// Four pairs per instruction (AVX2), where the CPU has it.
#define PAIRWISE_LANES_TARGET [[gnu::target("avx2")]]
namespace wide {
typedef double Lanes __attribute__((vector_size(32)));
constexpr int lanes = 4;
PAIRWISE_LANES_TARGET [[gnu::always_inline]] inline Lanes root(Lanes x) {
  return _mm256_sqrt_pd(x);
}
#include "pairwise_lanes.h"
}  // namespace wide
PAIRWISE_LANES_TARGET void sum_pairs_wide(const size_r *columns, std::size_t stride,
                                          Count number_populations, Count number_alleles,
                                          const Pairwise<size_r> &products,
                                          const Pairwise<size_r> &roots) {
  wide::sum_pairs(columns, stride, number_populations, number_alleles, products, roots);
}
#undef PAIRWISE_LANES_TARGET

// Two pairs per instruction (SSE2, which every x86-64 CPU has).
#define PAIRWISE_LANES_TARGET
namespace narrow {
typedef double Lanes __attribute__((vector_size(16)));
constexpr int lanes = 2;
[[gnu::always_inline]] inline Lanes root(Lanes x) { return _mm_sqrt_pd(x); }
#include "pairwise_lanes.h"
}  // namespace narrow
#undef PAIRWISE_LANES_TARGET
#else
#define PAIRWISE_LANES_TARGET
namespace narrow {
typedef double Lanes __attribute__((vector_size(16)));
constexpr int lanes = 2;
inline Lanes root(Lanes x) { return Lanes{std::sqrt(x[0]), std::sqrt(x[1])}; }
#include "pairwise_lanes.h"
}  // namespace narrow
#undef PAIRWISE_LANES_TARGET
#endif

void sum_pairs_narrow(const size_r *columns, std::size_t stride, Count number_populations,
                      Count number_alleles, const Pairwise<size_r> &products,
                      const Pairwise<size_r> &roots) {
  narrow::sum_pairs(columns, stride, number_populations, number_alleles, products, roots);
}

using SumPairs = void (*)(const size_r *, std::size_t, Count, Count, const Pairwise<size_r> &,
                          const Pairwise<size_r> &);

SumPairs sum_pairs_of(simd::Width width) {
#if PELMOR_X86
  if (width != simd::Width::narrow) return sum_pairs_wide;  // AVX2 at the wider width too
#else
  static_cast<void>(width);
#endif
  return sum_pairs_narrow;
}

}  // namespace

std::size_t column_stride(Count number_populations) {
  return (std::size_t{number_populations} + widest_lanes - 1 + widest_lanes - 1) / widest_lanes *
         widest_lanes;
}

std::size_t column_values(Count number_populations, Count number_alleles) {
  return column_stride(number_populations) * number_alleles;
}

// Only the populations' places are written: the zeros after each column
// stay as the block was given.
void transpose(const size_r *gf, Count number_populations, Count number_alleles, size_r *columns) {
  const std::size_t stride = column_stride(number_populations);
  const std::size_t row = std::size_t{number_alleles} + 1;
  for (Count population = 0; population < number_populations; ++population)
    for (Count allele = 0; allele < number_alleles; ++allele)
      columns[stride * allele + population] = gf[row * population + allele];
}

// Per pair of populations in packed order: sum_j x_aj x_bj (standard
// distance) and sum_j sqrt(x_aj x_bj) (DA distance), each in allele order.
void sum_rows(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles) {
  const std::size_t row = std::size_t{number_alleles} + 1;
  const Pairwise<size_r> products = pairwise_of(*locus->sum_product);
  const Pairwise<size_r> root_products = pairwise_of(*locus->sum_square_root_product);
  std::size_t pair = 0;
  for (Count a = 0; a + 1 < number_populations; ++a) {
    const size_r *row_a = gf + row * a;
    for (Count b = a + 1; b < number_populations; ++b, ++pair) {
      const size_r *row_b = gf + row * b;
      size_r sum_product = 0.0;
      size_r sum_root = 0.0;
      for (Count allele = 0; allele < number_alleles; ++allele) {
        const size_r product = row_a[allele] * row_b[allele];
        sum_product += product;
        sum_root += std::sqrt(product);
      }
      products[pair] = sum_product;
      root_products[pair] = sum_root;
    }
  }
  estds(locus, gf, number_populations, number_alleles);
}

void sum_columns(Locdata *locus, const size_r *columns, Count number_populations,
                 Count number_alleles) {
  sum_columns(locus, columns, number_populations, number_alleles, simd::chosen());
}

void sum_columns(Locdata *locus, const size_r *columns, Count number_populations,
                 Count number_alleles, simd::Width width) {
  sum_pairs_of(width)(columns, column_stride(number_populations), number_populations,
                      number_alleles, pairwise_of(*locus->sum_product),
                      pairwise_of(*locus->sum_square_root_product));
  estds_columns(locus, columns, column_stride(number_populations), number_populations,
                number_alleles);
}

void set_sums(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles) {
  if (number_populations < 2) return;
  mem::Block<size_r> columns;
  if (!columns.allocate(column_values(number_populations, number_alleles)) ||
      columns.get() == nullptr) {
    sum_rows(locus, gf, number_populations, number_alleles);
    return;
  }
  estds_populations(locus, gf, number_populations, number_alleles);
  transpose(gf, number_populations, number_alleles, columns.get());
  sum_columns(locus, columns.get(), number_populations, number_alleles);
}

// ------------------------------------------------------------ Summing

Summing::Summing(Count number_populations, Count max_alleles, unsigned helpers,
                 std::size_t smallest, pool::Pool *threads)
    : number_populations_(number_populations), smallest_(smallest) {
  if (number_populations < 2) return;
  const std::size_t values = column_values(number_populations, max_alleles);
  // Without its block the reading thread sums by rows.
  static_cast<void>(own_columns_.allocate(values));
  // No locus of the file is large enough to be handed over.
  if (number_of_pairs(number_populations) * max_alleles < smallest || helpers == 0) return;
  threads_ = threads != nullptr ? threads : &pool::shared();
  helpers = std::min(helpers, threads_->size());
  slots_ = std::vector<Slot>(2 * std::size_t{helpers});
  std::size_t had = 0;
  while (had < slots_.size() && slots_[had].columns.allocate(values) &&
         slots_[had].columns.get() != nullptr)
    ++had;
  slots_.resize(had);
  // Without a helper, no slot is ever summed: the reading thread keeps them all.
  if (slots_.empty()) return;
  for (Slot &slot : slots_) free_.push_back(&slot);
  ready_.reserve(slots_.size());
  helpers_ = helpers;
  threads_->start(helpers_, [this](std::size_t) { serve(); });
}

Summing::~Summing() {
  drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  if (helpers_ > 0) threads_->wait();
}

void Summing::sum(Locdata *locus, const size_r *gf, Count number_alleles) {
  if (number_populations_ < 2) return;
  const std::size_t work = number_of_pairs(number_populations_) * number_alleles;
  Slot *slot = nullptr;
  if (work >= smallest_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    }
  }
  if (slot == nullptr) {
    sum_here(locus, gf, number_alleles);
    return;
  }
  // The slot is the reading thread's until it is queued; the columns hold
  // no sample sizes, so the values of the populations are taken here.
  estds_populations(locus, gf, number_populations_, number_alleles);
  transpose(gf, number_populations_, number_alleles, slot->columns.get());
  slot->locus = locus;
  slot->number_alleles = number_alleles;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(slot);
    ++busy_;
  }
  work_.notify_one();
}

void Summing::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void Summing::wait() {
  drain();
  if (failure_ == nullptr) return;
  failure_records_.hand_to(diag::sink());
  std::rethrow_exception(std::exchange(failure_, nullptr));
}

// On a helper: a stage that fails there is kept for the reading thread,
// and the helper goes on serving.
void Summing::sum_slot(const Slot &slot) {
  diag::Collect records;
  try {
    const diag::Reporting reporting(records);
    sum_columns(slot.locus, slot.columns.get(), number_populations_, slot.number_alleles);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_ != nullptr) return;
    failure_ = std::current_exception();
    failure_records_ = std::move(records);
  }
}

void Summing::sum_here(Locdata *locus, const size_r *gf, Count number_alleles) {
  if (own_columns_.get() == nullptr) {
    sum_rows(locus, gf, number_populations_, number_alleles);
    return;
  }
  estds_populations(locus, gf, number_populations_, number_alleles);
  transpose(gf, number_populations_, number_alleles, own_columns_.get());
  sum_columns(locus, own_columns_.get(), number_populations_, number_alleles);
}

void Summing::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;  // stopping, with nothing left to sum
    Slot *slot = ready_.back();
    ready_.pop_back();
    lock.unlock();
    sum_slot(*slot);
    lock.lock();
    free_.push_back(slot);
    if (--busy_ == 0) done_.notify_all();
  }
}

}  // namespace pairwise
