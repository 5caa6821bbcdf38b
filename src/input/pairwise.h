// The pairwise sums of a locus, sum_j x_aj x_bj and sum_j sqrt(x_aj x_bj)
// for every pair of populations, are nearly all the work of loading a data
// file: P (P - 1) / 2 pairs times the alleles, a square root each. They are
// taken here for several pairs at once, with the frequencies laid out allele
// by allele, and the loading pass may hand whole loci to helper threads
// while it reads on. Every pair's two sums still run over the alleles in
// order from 0, with correctly rounded products, roots and additions in
// each lane, so that every stored double is the one the plain loop gives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "diag.h"
#include "memory.h"
#include "pool.h"
#include "records.h"
#include "simd.h"

namespace pairwise {

// The frequencies of a locus allele by allele: column j holds x_0j ...
// x_(P-1)j, then zeros up to the stride, so that a group of lanes may start
// at any population.
std::size_t column_stride(Count number_populations);
std::size_t column_values(Count number_populations, Count number_alleles);
void transpose(const size_r *gf, Count number_populations, Count number_alleles, size_r *columns);

// The pairwise sums of `locus` (and the distance sums a run attached to it,
// estds) from its frequencies as read, population by population (`gf`, a
// row of alleles and the sample size each) ...
void sum_rows(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles);
// ... or from their columns, several pairs at a time: four with the wide
// vectors (AVX2), two with the narrow ones; at simd::chosen() or at `width`
// (which must be available). The distance sums that read the populations'
// sample sizes need estds_populations to have run on the locus first.
void sum_columns(Locdata *locus, const size_r *columns, Count number_populations,
                 Count number_alleles);
void sum_columns(Locdata *locus, const size_r *columns, Count number_populations,
                 Count number_alleles, simd::Width width);

// The pairwise sums of `locus` from its rows, through columns of its own when
// a block for them can be had (and by rows otherwise).
void set_sums(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles);

// A locus with fewer pair-alleles than this is summed where it is read:
// handing it over (its copy and a helper's wake-up) would cost the reading
// thread about as much as the sums themselves, some 5 microseconds.
constexpr std::size_t smallest_handed_over = std::size_t{1} << 14;

// The pairwise sums of the loci of one loading pass. Each locus handed over
// is copied (as columns) into a free slot of a small queue and summed by a
// helper, so that the reading thread may reuse its frequencies at once; with
// every slot taken, or with no helpers, the reading thread sums the locus
// itself. Every locus handed over has its sums when `wait` or the
// destructor returns. Slots and threads that cannot be had mean fewer of
// them, never a failure: the sums are the same wherever they are taken.
class Summing {
 public:
  // `helpers` threads of `threads` (at most all of them; null: the shared
  // pool, started only when a locus can be handed over) beside the reading
  // thread, two slots each; they serve this pass until its end.
  Summing(Count number_populations, Count max_alleles, unsigned helpers,
          std::size_t smallest = smallest_handed_over, pool::Pool *threads = nullptr);
  ~Summing();
  Summing(const Summing &) = delete;
  Summing &operator=(const Summing &) = delete;

  // The pairwise sums of `locus` from its frequencies `gf` as read.
  void sum(Locdata *locus, const size_r *gf, Count number_alleles);
  // Until every locus handed over is summed; then what a helper's stage
  // reported and threw, if one failed, on the reading thread.
  void wait();

  unsigned helpers() const { return helpers_; }
  std::size_t slots() const { return slots_.size(); }

 private:
  struct Slot {
    mem::Block<size_r> columns;
    Locdata *locus = nullptr;
    Count number_alleles = 0;
  };

  void sum_here(Locdata *locus, const size_r *gf, Count number_alleles);
  void serve();
  void sum_slot(const Slot &slot);
  void drain();

  Count number_populations_;
  std::size_t smallest_;
  mem::Block<size_r> own_columns_;  // the reading thread's, for the loci it sums
  std::vector<Slot> slots_;
  std::vector<Slot *> free_;       // slots the reading thread may fill
  std::vector<Slot *> ready_;      // filled slots waiting for a helper
  std::size_t busy_ = 0;           // slots filled and not yet summed
  diag::Collect failure_records_;  // of the first helper's stage that failed
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  pool::Pool *threads_ = nullptr;
  unsigned helpers_ = 0;
};

}  // namespace pairwise
