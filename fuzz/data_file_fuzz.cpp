// A libFuzzer target over the data-file path of pelmor: an arbitrary byte
// string is taken as the data file and goes through pelmor's analysis
// (analysis::run: the parameter scan, the allocation of the records, the
// loading pass, the summary statistics, both distances, both tree builders
// on the observed weights, one bootstrap replicate with its branch
// matching), with the matrix printer and the tree file writer on what it
// gives.
//
// A stage that fails ends the input's run as it ends pelmor's: only a
// crash, a sanitizer report, a leak, a hang, an assertion or a fatal error
// (both of which end the run with diag::Ended, which nothing here catches,
// so that the process aborts) counts as a finding. An assertion or a fatal
// error reached from a data file is a fault of the stage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "analysis.h"
#include "control.h"
#include "fuzz_support.h"
#include "pool.h"
#include "stats.h"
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

// A file the run passes over.
struct Passed_over {};

// The stages' messages collected and dropped; what pelmor writes of the
// results written to nowhere.
class Written_nowhere : public analysis::Sink {
 public:
  bool collects() const override { return true; }

  void scanned(const Sizes &s) override {
    if (s.number_registered_loci == 0 || s.number_populations == 0) throw Passed_over{};
    if (s.number_populations <= MAX_POPULATIONS &&
        fuzz_support::announced_values(s) > largest_announced_values)
      throw Passed_over{};
  }

  // The names go into the report and the tree files as they stand.
  void summarised(const Records &r, const analysis::Results &) override {
    for (Count k = 0; k < r.sizes.number_populations; ++k)
      std::fprintf(null_stream, "%s %f %f\n", r.poplist.name[k], r.htrzgsty.mean->data[k],
                   r.htrzgsty.variance->data[k]);
  }

  void distances_done(const Records &r, const analysis::Distance_result &distance) override {
    prnutmtx("distances", null_stream, &r.dst);
    if (!distance.errors.empty()) prnutmtx("errors", null_stream, &r.dstmtx);
  }

  void tree_done(const Records &r, const analysis::Tree_result &) override {
    prnbrn(&r.brnlist1, null_stream, &r.poplist, 1, r.sizes.number_populations);
  }
};

void analyse(const char *infile) {
  // One thread: the replicate one after the other, every input alike.
  static pool::Pool calling_thread_only(0);
  analysis::Plan plan;
  plan.data_file = infile;
  plan.distances = {&standard_distance(), &da_distance()};
  plan.trees = {Tree_method::upgma, Tree_method::nj};
  plan.replicates = 1;
  plan.idum = replicate_seed;
  plan.threads = &calling_thread_only;
  Written_nowhere sink;
  try {
    analysis::run(plan, sink);
  } catch (const analysis::Failure &) {
  } catch (const Passed_over &) {
  }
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

  analyse(data_path.c_str());
  return 0;
}
