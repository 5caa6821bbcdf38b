// The warnings of a run, each said once: what the stages printed for the
// observed data, and for the bootstrap the number of replicates each
// message occurred in ("negative distances ... in 372 of 1000 replicates").
#pragma once

#include <string>
#include <vector>

namespace run {

// The messages in what a stage printed in pelmor's forms ("\n Run-Time
// Warning: \r njt: negative distances are detected\n"), each as one line
// without the carriage returns, the form's prefix and the blank lines:
// "njt: negative distances are detected".
std::vector<std::string> stage_messages(const std::string &printed);

struct Warning {
  std::string where;  // "data file", "ds", "ds, nj tree", ...
  std::string text;
  unsigned replicates = 0;  // in how many replicates; 0 for the observed data
  unsigned of = 0;          // of how many
};

class Warnings {
 public:
  // A message of pelmor-run or of a stage on the observed data.
  void add(const std::string &where, const std::string &text);
  // What the stages printed on the observed data.
  void add_printed(const std::string &where, const std::string &printed);
  // What the stages printed in one replicate of `of`.
  void add_replicate(const std::string &where, const std::string &printed, unsigned of);
  const std::vector<Warning> &all() const { return warnings_; }

 private:
  std::vector<Warning> warnings_;
};

// One line for summary.txt and the standard error stream.
std::string warning_line(const Warning &warning);

}  // namespace run
