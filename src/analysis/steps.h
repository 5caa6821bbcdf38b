// The steps of one analysis as its modules take them: each step told to
// the sink before it is taken, what its stages print collected for the
// sink where it collects them, and a stage that fails handed to the sink
// and thrown.
#pragma once

#include <string>
#include <utility>

#include "analysis.h"
#include "diag.h"
#include "store.h"

namespace analysis {

class Steps {
 public:
  Steps(Sink &sink, Records &records) : sink_(sink), records_(records), collects_(sink.collects()) {}

  Sink &sink() { return sink_; }
  Records &records() { return records_; }
  const Where &where() const { return where_; }

  // The step about to be taken, told to the sink.
  void begin(const Where &where) {
    where_ = where;
    printed_.clear();
    sink_.begin(where);
  }

  // A stage of the current step; its messages are kept for `said` where
  // the sink collects them, and go to the standard error stream otherwise.
  template <typename Stage_call>
  auto run(Stage_call &&stage) {
    if (!collects_) return stage();
    const diag::Capture capture(printed_);
    return stage();
  }

  // A stage run again on data whose messages were told already: they are
  // dropped.
  template <typename Stage_call>
  auto again(Stage_call &&stage, std::string &printed) {
    const diag::Capture capture(printed);
    return stage();
  }

  // What the step's stages printed, to the sink, with what they had at hand.
  void said(const Utmtx *distances = nullptr, const Utmtx *errors = nullptr,
            const Htrdata *heterozygosities = nullptr) {
    if (collects_) sink_.said(Said{where_, printed_, distances, errors, heterozygosities});
    printed_.clear();
  }

  // A stage of the current step failed: the sink is told, then the failure
  // is thrown. `printed` stands for what the step's stages printed.
  [[noreturn]] void fail(Stage stage, const char *message = nullptr) { fail(stage, message, printed_); }
  [[noreturn]] void fail(Stage stage, const char *message, std::string printed) {
    Failure failure;
    failure.where = where_;
    failure.stage = stage;
    failure.message = message;
    failure.printed = std::move(printed);
    sink_.failed(failure, records_);
    throw failure;
  }

 private:
  Sink &sink_;
  Records &records_;
  bool collects_;
  Where where_;
  std::string printed_;
};

}  // namespace analysis
