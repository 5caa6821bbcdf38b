// An output file written as a transaction: what a lost write (a full disk,
// a file-size limit) leaves of it is taken back, so that a failed run never
// leaves part of a file behind nor harms the file an earlier run wrote.
//
//   output::File tree = output::File::whole("stdnj.tre");
//   if (!tree.is_open()) ...                 cannot be opened (errno)
//   std::fputs(text, tree.stream());
//   if (!tree.commit()) ...                  lost: nothing of it remains
//
// A file is written by one thread. The fault seam (fault.h) reaches every
// write through it. pelmor writes its tree files whole and its report
// section by section; pelmor-run writes each file of a run whole into its
// temporary folder, on the disk before it takes its name, and the folder
// then goes into place as one (tools/pelmor-run/output.h).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>

namespace output {

// Does `name` lead to the file `input` (the same file, or a link to it)?
// Output written there would destroy the input it came from.
bool is_the_same_file(const std::string &input, const std::string &name);

class File {
 public:
  // A file written whole: under a temporary name beside it
  // ("NAME.PID.partial"), which takes the name only at commit. A name that
  // leads elsewhere than a plain file the user may replace (a link, a
  // device) is written in place, from its start.
  static File whole(const std::string &name);

  // A section of a file that grows section by section: added at its end, or
  // the file begun anew when `anew`. A section that loses a write is cut off
  // again, so that the file ends with the last section written whole; a file
  // the section began is removed.
  static File section(const std::string &name, bool anew);

  File(File &&other) noexcept;
  File &operator=(File &&) = delete;
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  ~File();  // a file open and not committed is taken back

  const std::string &name() const { return name_; }
  bool is_open() const { return stream_ != nullptr; }
  std::FILE *stream() const { return stream_; }

  // What was written, on the disk (fsync) before the file takes its name,
  // for a file that must outlive a crash of the machine; false when a write
  // was lost (errno says why), and commit then takes the file back.
  bool sync();

  // The stream closed; true when every write reached the file and the file
  // has its name. Otherwise what it wrote is taken back.
  bool commit();

 private:
  explicit File(std::string name) : name_(std::move(name)) {}
  void take_back() const;

  std::string name_;
  std::FILE *stream_ = nullptr;
  std::string temporary_;  // empty: written in place
  bool section_ = false;
  bool existed_ = false;  // the section's file was there before it
  off_t section_start_ = 0;
};

}  // namespace output
