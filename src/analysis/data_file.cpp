// The records of an analysis: the parameter scan of the data file (unless
// the plan brings its sizes), the records allocated for the sizes, the
// further distance sums the plan's distances read attached, then the
// loading pass, or a source of sums made elsewhere in place of the file.
#include "data_file.h"

#include "input.h"

namespace analysis {
namespace {

// The reader notes its positions in the plan's trace while this lives.
class Tracing {
 public:
  explicit Tracing(Input_trace *trace) { input_trace = trace; }
  ~Tracing() { input_trace = nullptr; }
  Tracing(const Tracing &) = delete;
  Tracing &operator=(const Tracing &) = delete;
};

Sizes scanned(const Plan &plan, Steps &steps) {
  if (plan.source != nullptr) return plan.source->sizes();
  if (plan.sizes) return *plan.sizes;
  steps.begin({Step::scan});
  Sizes s;
  const int code = steps.run([&] {
    const Tracing tracing(plan.trace);
    return getnum(plan.data_file.c_str(), &s.max_number_alleles, &s.number_loci,
                  &s.number_populations, &s.number_registered_loci, &s.size_population_names);
  });
  if (code != 0) steps.fail(Stage::getnum);
  // The loading pass notes its own positions; the scan's are not kept.
  if (plan.trace != nullptr) *plan.trace = Input_trace{};
  steps.said();
  return s;
}

int loading_pass(const Plan &plan, Records &r) {
  if (plan.source != nullptr) return plan.source->fill(r);
  const Sizes &s = r.sizes;
  // The pass keeps its progress line to itself when it is quiet, which it
  // learns from a trace.
  Input_trace quiet_trace;
  Input_trace *trace = plan.trace != nullptr ? plan.trace : plan.quiet ? &quiet_trace : nullptr;
  if (trace != nullptr) trace->quiet = plan.quiet;
  const Tracing tracing(trace);
  return prepgn(plan.data_file.c_str(), &r.loci, &r.poplist, s.max_number_alleles,
                s.number_populations, s.number_registered_loci, s.size_population_names);
}

}  // namespace

void load_records(const Plan &plan, Steps &steps) {
  Records &r = steps.records();
  Sizes sizes = scanned(plan, steps);
  steps.sink().scanned(sizes);
  sizes.derive();

  steps.begin({Step::records});
  if (steps.run([&] { return r.allocate(sizes); }) != 0) steps.fail(Stage::prepmm);
  unsigned wanted = 0;
  for (const Distance_stage *kind : plan.distances) wanted |= kind->sums;
  steps.begin({Step::distance_sums});
  if (steps.run([&] {
        return prepds(&r.loci, sizes.number_populations, sizes.number_registered_loci, wanted);
      }) != 0)
    steps.fail(Stage::prepds);

  steps.begin({Step::loading});
  if (steps.run([&] { return loading_pass(plan, r); }) != 0) steps.fail(Stage::prepgn);
  steps.said();
  steps.sink().loaded(r);
}

}  // namespace analysis
