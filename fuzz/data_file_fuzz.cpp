// A libFuzzer target over the data-file path of pelmor: an arbitrary byte
// string is taken as the data file and goes through what a run does with it
// (the parameter scan, the allocation of the records, the loading pass, the
// summary statistics, both distances, both tree builders on the observed
// weights, one bootstrap replicate with its branch matching, the matrix
// printer and the tree file writer).
//
// Every stage is called as run control calls it, but where run control
// would end the program on a returned code, the target returns: only a
// crash, a sanitizer report, a leak, a hang, an assertion or a fatal error
// (both of which end the process) counts as a finding. An assertion or a
// fatal error reached from a data file is a fault of the stage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "control.h"
#include "diag.h"
#include "fuzz_support.h"
#include "input.h"
#include "stats.h"
#include "store.h"
#include "tree.h"

namespace {


// The fuzzer should spend its time on the reader and the arithmetic, not on
// allocating what a large announced size asks for: a file whose records
// would hold more values than this is passed over. It still allows 362
// populations (65341 pairs) with one registered locus.
constexpr std::size_t largest_announced_values = 300000;

// A seed of the random generator for the replicate: fixed, so that every
// input replays exactly.
constexpr std::int16_t replicate_seed = -7;

std::string data_path;
std::FILE *null_stream = nullptr;

enum class Distance { standard, da };

int distance(Records &r, const Sizes &s, Distance kind, Utmtx *into, Utmtx *standard_errors) {
  if (kind == Distance::standard)
    return stddst(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations,
                  s.number_registered_loci, &r.wgt_loci, into, standard_errors);
  return static_cast<int>(dadst(&r.loci, s.number_loci, s.number_populations,
                                s.number_registered_loci, &r.wgt_loci, into));
}

// The observed tree, one replicate credited to it, and its tree file.
void tree_loop(Records &r, const Sizes &s, Distance kind, Tree_method method, std::int16_t &idum) {
  if (build_tree(method, s.number_populations, &r.brnlist1, &r.dst) != 0) return;
  if (rsmplc(&idum, s.number_loci, s.number_registered_loci, &r.wgt_loci) != 0) return;
  if (kind == Distance::standard &&
      htrzgs(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations, s.number_registered_loci,
             &r.wgt_loci) != 0)
    return;
  if (distance(r, s, kind, &r.dstmtx, nullptr) != 0) return;
  if (build_tree(method, s.number_populations, &r.brnlist2, &r.dstmtx) != 0) return;
  if (brncmp(&r.brnlist1, &r.brnlist2, s.number_branchs, s.size_partition) != 0) return;
  prnbrn(&r.brnlist1, null_stream, &r.poplist, 1, s.number_populations);
}

// Returns false where run control would end the run.
bool distance_run(Records &r, const Sizes &s, Distance kind, std::int16_t &idum) {
  Utmtx *standard_errors = kind == Distance::standard ? &r.dstmtx : nullptr;
  if (distance(r, s, kind, &r.dst, standard_errors) != 0) return false;
  prnutmtx("distances", null_stream, &r.dst);
  if (standard_errors != nullptr && s.number_loci > 1) prnutmtx("errors", null_stream, &r.dstmtx);
  if (s.number_populations <= 2) return true;
  tree_loop(r, s, kind, Tree_method::upgma, idum);
  // The weights and heterozygosities of the replicate stay; the next
  // observed tree is built from dst alone, as in a run.
  tree_loop(r, s, kind, Tree_method::nj, idum);
  return true;
}

void analyse(const char *infile) {
  Sizes s;
  if (getnum(infile, &s.max_number_alleles, &s.number_loci, &s.number_populations,
             &s.number_registered_loci, &s.size_population_names) != 0)
    return;
  if (s.number_registered_loci == 0 || s.number_populations == 0) return;
  s.derive();
  const unsigned np = s.number_populations;
  if (np <= MAX_POPULATIONS &&
      fuzz_support::announced_values(s) > largest_announced_values)
    return;

  Records r;
  if (r.allocate(s) != 0) return;
  if (prepgn(infile, &r.loci, &r.poplist, s.max_number_alleles, s.number_populations,
             s.number_registered_loci, s.size_population_names) != 0)
    return;
  if (stewgt(s.number_registered_loci, &r.wgt_loci) != 0) return;
  if (htrzgs(&r.htrzgsty, &r.loci, s.number_loci, s.number_populations, s.number_registered_loci,
             &r.wgt_loci) != 0)
    return;
  size_r ht = 0;
  size_r hs = 0;
  Count number_polymorphic_loci = 0;
  if (gst(&r.loci, &hs, &ht, s.number_loci, s.number_populations, s.number_registered_loci,
          &number_polymorphic_loci, &r.wgt_loci) != 0)
    return;
  // The names go into the report and the tree files as they stand.
  for (unsigned k = 0; k < np; ++k)
    std::fprintf(null_stream, "%s %f %f\n", r.poplist.name[k], r.htrzgsty.mean->data[k],
                 r.htrzgsty.variance->data[k]);
  if (np == 1) return;

  std::int16_t idum = replicate_seed;
  if (!distance_run(r, s, Distance::standard, idum)) return;
  if (stewgt(s.number_registered_loci, &r.wgt_loci) != 0) return;
  distance_run(r, s, Distance::da, idum);
}

void remove_data_file() {
  if (!data_path.empty()) ::unlink(data_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The loading pass shows every locus title on the standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  null_stream = std::fopen("/dev/null", "w");
  if (null_stream == nullptr) std::abort();
  // One data file per fuzzing process, in memory where there is a tmpfs.
  const char *folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  data_path = std::string(folder) + "/pelmor_fuzz_" + std::to_string(::getpid()) + ".dat";
  std::atexit(remove_data_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::FILE *file = std::fopen(data_path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();

  // The stages' messages are collected and dropped; an assertion or a fatal
  // error still prints them before the process ends.
  std::string messages;
  diag::capture = &messages;
  analyse(data_path.c_str());
  diag::capture = nullptr;
  return 0;
}
