// The data store: every shared record of a run allocated once for the sizes
// the parameter scan found, zero-filled, and released again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

int prepmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Count number_loci, Count number_populations,
           Count number_registered_loci, Count size_population_names, Count size_partition,
           Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx);

void finmm(Btbrnlist *brnlist1, Btbrnlist *brnlist2, Htrdata *htrzgsty, Loclist *loci,
           Otulist *poplist, Tvcdata *wgt_loci, Utmtx *dst, Utmtx *dstmtx);

// PREPDS: the distance sums a run asks for (DSTSUMS_...), attached to every
// registered locus before the loading pass fills them, and their release.
int prepds(Loclist *loci, Count number_populations, Count number_registered_loci, unsigned wanted);
void finds(Loclist *loci);
// The bytes prepds maps for those sums.
std::size_t prepds_bytes(Count number_populations, Count number_registered_loci, unsigned wanted);

// The sizes of a run: the five the parameter scan finds, and the two the
// trees take from the number of populations (see derive).
struct Sizes {
  Count max_number_alleles = 0;
  Count number_loci = 0;
  Count number_populations = 0;
  Count number_registered_loci = 0;
  Count size_population_names = 0;
  Count number_branchs = 0;
  Count size_partition = 0;

  // The branches of an unrooted tree over the populations (2P - 3) and the
  // bytes of one branch's population bit set.
  void derive() {
    const int np = number_populations;  // signed: no population gives one byte
    number_branchs = static_cast<Count>(np > 1 ? 2 * np - 3 : 0);
    size_partition = static_cast<Count>(1 + (np - 1) / CHARBIT);
  }

  // The sizes of the store's counts (the largest number of alleles left 0).
  static Sizes of(Count number_loci, Count number_populations, Count number_registered_loci,
                  Count size_population_names) {
    Sizes sizes;
    sizes.number_loci = number_loci;
    sizes.number_populations = number_populations;
    sizes.number_registered_loci = number_registered_loci;
    sizes.size_population_names = size_population_names;
    sizes.derive();
    return sizes;
  }
};

// The records of one run and their owner: allocated by prepmm for `sizes`
// and released by finmm, once, when the owner goes or release is called.
struct Records {
  Sizes sizes;
  Btbrnlist brnlist1{};  // the observed tree, credited by the bootstrap
  Btbrnlist brnlist2{};  // a replicate's tree
  Htrdata htrzgsty{};
  Loclist loci{};
  Otulist poplist{};
  Tvcdata wgt_loci{};
  Utmtx dst{};
  Utmtx dstmtx{};

  Records() = default;
  ~Records() { release(); }
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;

  // prepmm's code for `sizes` (0 when every record was had); sizes.derive()
  // comes first when number_branchs and size_partition are not set.
  int allocate(const Sizes &run_sizes);
  // The bytes the records of `run_sizes` take with the distance sums
  // `wanted_sums` (DSTSUMS_...) attached: what a run must have before it
  // loads a locus.
  static std::uint64_t bytes_for(const Sizes &run_sizes, unsigned wanted_sums);
  void release();
  // At the program's ordinary end, its pool idle: the pages of large records
  // given back on the pool's threads and the rest left to the system, which
  // takes the whole address space back with the process anyway, except in
  // the builds whose sanitizers or fault seam look at what is released.
  void release_at_exit();
  bool allocated() const { return allocated_; }

 private:
  bool allocated_ = false;
};
