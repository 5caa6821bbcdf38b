// The output folder. Results are written into a temporary folder and moved
// into place when all are complete, so that a failed run leaves no folder
// and never a half-written one. A new folder is made beside DIR and renamed
// to DIR; into an existing folder (empty, or with --force) the files are
// written in a hidden folder inside it and each renamed over its own name,
// so that no other file of the folder is touched. An earlier run's files
// that this run does not write again (its summary.txt lists them all) are
// removed with the commit: the folder then holds one run's files and the
// user's own.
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
  // The files an earlier pelmor-run wrote into the folder, as its
  // summary.txt lists them (summary.txt itself aside), that are still
  // plain files of the folder; none for a new folder or one without such a
  // summary.
  const std::vector<std::string> &earlier_files() const { return earlier_; }
  // Every file into place, and the earlier run's `leftovers` removed first
  // (plain files only, never anything else in the folder); throws RunError.
  void commit(const std::vector<std::string> &leftovers = {});
  const std::vector<std::string> &written() const { return written_; }

 private:
  void remove_temporary();

  std::string dir_;
  std::string temporary_;
  bool into_existing_ = false;
  bool committed_ = false;
  std::vector<std::string> written_;
  std::vector<std::string> earlier_;
};

// The note of summary.txt that names the files of an earlier run the
// commit removes; empty when there are none.
std::string removed_files_note(const std::vector<std::string> &leftovers);

}  // namespace run
