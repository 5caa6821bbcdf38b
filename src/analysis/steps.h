// The steps of one analysis as its modules take them: each step told to
// the sink before it is taken, what its stages report collected for the
// sink where it collects them, and a stage that fails or ends the run
// handed to the sink and thrown.
#pragma once

#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "analysis.h"
#include "diag.h"
#include "store.h"

namespace analysis {

class Steps {
 public:
  Steps(Sink &sink, Records &records)
      : sink_(sink), records_(records), collects_(sink.collects()) {}

  Sink &sink() { return sink_; }
  Records &records() { return records_; }
  const Where &where() const { return where_; }

  // The step about to be taken, told to the sink.
  void begin(const Where &where) {
    where_ = where;
    said_.clear();
    sink_.begin(where);
  }

  // A stage of the current step; its records are kept for `said` where
  // the sink collects them, and go to pelmor's text sink otherwise. A stage
  // that ends the run is handed to the sink's `ended` first.
  template <typename Stage_call>
  auto run(Stage_call &&stage) {
    if (!collects_) return stage();
    return collected(stage, said_);
  }

  // A stage run again on data whose records were told already: they go to
  // `records`, not to the sink.
  template <typename Stage_call>
  auto again(Stage_call &&stage, std::vector<diag::Record> &records) {
    return collected(stage, records);
  }

  // What the step's stages reported, to the sink, with what they had at hand.
  void said(const Utmtx *distances = nullptr, const Utmtx *errors = nullptr,
            const Htrdata *heterozygosities = nullptr) {
    if (collects_) sink_.said(Said{where_, said_, distances, errors, heterozygosities});
    said_.clear();
  }

  // A stage of the current step failed: the sink is told, then the failure
  // is thrown. `records` stands for what the step's stages reported.
  [[noreturn]] void fail(Stage stage, const char *message = nullptr) {
    fail(stage, message, said_);
  }
  [[noreturn]] void fail(Stage stage, const char *message, std::vector<diag::Record> records) {
    Failure failure;
    failure.where = where_;
    failure.stage = stage;
    failure.message = message;
    failure.records = std::move(records);
    sink_.failed(failure, records_);
    throw failure;
  }

  // The run ended at `where`: the sink is told, with the records so far
  // and that of memory that ran out, and the ending goes on.
  [[noreturn]] void end(const Where &where, std::vector<diag::Record> records, bool out_of_memory) {
    if (out_of_memory)
      records.push_back(
          diag::record_of("ANALYSIS", diag::Code::out_of_memory, diag::Form::memory, {}));
    sink_.ended(where, records);
    if (out_of_memory) throw std::bad_alloc();
    throw diag::Ended();
  }

 private:
  Sink &sink_;
  Records &records_;
  bool collects_;
  Where where_;
  std::vector<diag::Record> said_;

  template <typename Stage_call>
  auto collected(Stage_call &stage, std::vector<diag::Record> &into) {
    diag::Collect collect;
    const auto keep = [&] {
      into.insert(into.end(), std::make_move_iterator(collect.records.begin()),
                  std::make_move_iterator(collect.records.end()));
    };
    bool out_of_memory = false;
    try {
      const diag::Reporting reporting(collect);
      auto code = stage();
      keep();
      return code;
    } catch (const diag::Ended &) {
    } catch (const std::bad_alloc &) {
      out_of_memory = true;
    }
    keep();
    end(where_, into, out_of_memory);
  }
};

}  // namespace analysis
