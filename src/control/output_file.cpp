// Output files as transactions: a whole file under a temporary name renamed
// over its own when complete, a section of a growing file cut back to where
// it began.
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "fault.h"

namespace output {

namespace {

// A name nothing answers to, or a plain file the user may write: replacing
// it by a rename changes nothing else. A link would be replaced by a file
// of its own instead of writing where it leads, and a device cannot be
// renamed over.
bool is_a_plain_file_we_may_replace(const char *name) {
  struct stat status;
  if (::lstat(name, &status) != 0) return true;
  return S_ISREG(status.st_mode) && ::access(name, W_OK) == 0;
}

}  // namespace

bool is_the_same_file(const std::string &input, const std::string &name) {
  struct stat data;
  struct stat output;
  return ::stat(input.c_str(), &data) == 0 && ::stat(name.c_str(), &output) == 0 &&
         data.st_dev == output.st_dev && data.st_ino == output.st_ino;
}

File File::whole(const std::string &name) {
  File file(name);
  if (is_a_plain_file_we_may_replace(name.c_str())) {
    file.temporary_ = name + "." + std::to_string(::getpid()) + ".partial";
    file.stream_ = fault::open_output(file.temporary_.c_str(), "wx");
  } else {
    file.stream_ = fault::open_output(name.c_str(), "w");
  }
  return file;
}

File File::section(const std::string &name, bool anew) {
  File file(name);
  struct stat status;
  file.section_ = true;
  file.existed_ = ::stat(name.c_str(), &status) == 0;
  file.section_start_ = file.existed_ && !anew ? status.st_size : 0;
  file.stream_ = fault::open_output(name.c_str(), anew ? "w" : "a");
  return file;
}

File::File(File &&other) noexcept
    : name_(std::move(other.name_)),
      stream_(std::exchange(other.stream_, nullptr)),
      temporary_(std::move(other.temporary_)),
      section_(other.section_),
      existed_(other.existed_),
      section_start_(other.section_start_) {}

File::~File() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  take_back();
}

bool File::sync() {
  if (stream_ == nullptr || std::fflush(stream_) != 0) return false;
  // A stream of the fault seam has no descriptor of its own to flush.
  const int descriptor = ::fileno(stream_);
  return descriptor < 0 || ::fsync(descriptor) == 0;
}

bool File::commit() {
  std::FILE *stream = std::exchange(stream_, nullptr);
  if (stream == nullptr) return false;
  const bool lost = std::ferror(stream) != 0;
  const bool closed = std::fclose(stream) == 0;
  bool written = closed && !lost;
  if (written && !temporary_.empty()) written = std::rename(temporary_.c_str(), name_.c_str()) == 0;
  if (!written) take_back();
  return written;
}

// The temporary file, or the section (the whole file when the section began
// it). A device, or a link to one, has nothing to cut off.
void File::take_back() const {
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
  } else if (section_ && !existed_) {
    ::unlink(name_.c_str());
  } else if (section_ && ::truncate(name_.c_str(), section_start_) != 0) {
    // nothing to cut off
  }
}

}  // namespace output
