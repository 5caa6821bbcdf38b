// What the fuzzing targets share: a scratch file of the fuzzing process for
// readers that take a file name, and the check that a data file a converter
// wrote is one pelmor loads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "analysis.h"
#include "store.h"

namespace fuzz_support {

// A file of this process, in memory where there is a tmpfs, removed when the
// process ends.
inline std::string scratch_path(const std::string &name) {
  const char *folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(folder) + "/pelmor_fuzz_" + std::to_string(::getpid()) + "_" + name;
}

inline void write_file(const std::string &path, std::string_view bytes) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// A fault the target found: what it is, and the end of the process, which
// libFuzzer takes as a finding.
[[noreturn]] inline void finding(const std::string &what, std::string_view detail = {}) {
  std::fprintf(stderr, "FINDING: %s\n%.*s\n", what.c_str(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The values the records and the loading pass's work array will hold.
inline std::size_t announced_values(const Sizes &s) {
  const std::size_t np = s.number_populations;
  const std::size_t nr = s.number_registered_loci;
  const std::size_t pairs = np * (np - 1) / 2;
  return nr * (np + 2 * pairs) + (std::size_t{s.max_number_alleles} + 1) * np + 2 * pairs +
         s.size_population_names;
}

// Does pelmor's parameter scan and loading pass take the data file at
// `path`? The analysis's first steps, stopped once the records are loaded;
// their messages are collected and dropped; `why` gets them.
inline bool pelmor_loads(const char *path, std::string &why) {
  struct Loaded {};
  class Up_to_the_records : public analysis::Sink {
   public:
    explicit Up_to_the_records(std::string &why) : why_(why) {}
    bool collects() const override { return true; }
    void said(const analysis::Said &said) override { why_ += diag::text_of(said.records); }
    void scanned(const Sizes &s) override {
      if (s.number_registered_loci == 0 || s.number_populations == 0) throw Loaded{};
    }
    void loaded(const Records &) override { throw Loaded{}; }
    void failed(const analysis::Failure &failure, const Records &) override {
      why_ += diag::text_of(failure.records);
    }

   private:
    std::string &why_;
  } sink(why);
  analysis::Plan plan;
  plan.data_file = path;
  plan.quiet = true;
  try {
    analysis::run(plan, sink);
  } catch (const Loaded &) {
    return true;
  } catch (const analysis::Failure &) {
  }
  return false;
}

}  // namespace fuzz_support
