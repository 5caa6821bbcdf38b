// The records of an analysis: the parameter scan of the data file (unless
// the plan brings its sizes), the records allocated for the sizes, the
// further distance sums the plan's distances read attached, then the
// loading pass, or a source of sums made elsewhere in place of the file.
#include "data_file.h"

#include <optional>

#include "diag.h"
#include "input.h"

namespace analysis {
namespace {

Sizes scanned(const Plan &plan, Steps &steps) {
  if (plan.source != nullptr) return plan.source->sizes();
  if (plan.sizes) return *plan.sizes;
  steps.begin({Step::scan});
  Sizes s;
  const int code = steps.run([&] {
    return getnum(plan.data_file.c_str(), &s.max_number_alleles, &s.number_loci,
                  &s.number_populations, &s.number_registered_loci, &s.size_population_names);
  });
  if (code != 0) steps.fail(Stage::getnum);
  steps.said();
  return s;
}

// What the stages report, the progress lines as silent notes.
class Quiet : public diag::Sink {
 public:
  Quiet() : to_(diag::sink()) {}
  void report(diag::Record record) override {
    if (record.form == diag::Form::progress) record.form = diag::Form::silent;
    to_.report(std::move(record));
  }

 private:
  diag::Sink &to_;
};

int loading_pass(const Plan &plan, Records &r) {
  if (plan.source != nullptr) return plan.source->fill(r);
  const Sizes &s = r.sizes;
  // A quiet pass keeps its progress lines to itself: they are silent
  // notes, everything else as the stages report it.
  Quiet quiet;
  std::optional<diag::Reporting> reporting;
  if (plan.quiet) reporting.emplace(quiet);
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
