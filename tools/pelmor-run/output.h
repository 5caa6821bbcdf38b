// The output folder. Results are written into a temporary folder and moved
// into place when all are complete, so that a failed run leaves no folder
// and never a half-written one. A new folder is made beside DIR and renamed
// to DIR; into an existing folder (empty, or with --force) the files are
// written in a hidden folder inside it and each renamed over its own name,
// so that no other file of the folder is touched.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace run {

// Is the output folder usable as the settings ask? Throws RunError:
// DIR is not a folder, or not empty and --force was not given.
void check_out_dir(const Settings &settings);

class OutputFolder {
 public:
  explicit OutputFolder(const Settings &settings);  // throws RunError
  ~OutputFolder();  // removes what was written unless the folder was committed
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

  // One whole file, flushed to the disk; throws RunError.
  void write(const std::string &name, const std::string &text);
  // Every file into place; throws RunError.
  void commit();
  const std::vector<std::string> &written() const { return written_; }

 private:
  void remove_temporary();

  std::string dir_;
  std::string temporary_;
  bool into_existing_ = false;
  bool committed_ = false;
  std::vector<std::string> written_;
};

}  // namespace run
