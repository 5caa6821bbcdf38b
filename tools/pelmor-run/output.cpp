/*
 * Checks the output folder, builds a run's files in a temporary folder and renames them into
 * place. The constructor picks where that folder goes and reads the names an earlier run left;
 * write() then adds files one by one and commit() moves them. A name enters written_ only once its
 * file is complete, and both the commit and the clean-up go by that list. Until committed_ is set,
 * the destructor clears the temporary folder.
 */
#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output_file.h"
#include "run_analysis.h"

namespace run {

namespace {

std::string reason() { return std::strerror(errno); }

bool is_empty_folder(const std::string &path) {
  DIR *folder = ::opendir(path.c_str());
  // A folder that cannot be read counts as not empty, so without --force it is refused.
  if (folder == nullptr) return false;
  bool empty = true;
  while (const dirent *entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(folder);
  return empty;
}

// Trailing slashes go first, so "out/run1/" gives "out"; a bare "run1" gives "." and "/run1" gives
// "/".
std::string parent_of(const std::string &path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string base_of(const std::string &path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The folder's entries reach the disk with it.
void sync_folder(const std::string &path) {
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

mode_t current_umask() {
  // The mask can only be read by setting it, so a second call puts the old one back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A name that an earlier summary may list: a plain file of the folder
// itself, never a path out of it nor a hidden file.
bool plain_name(const std::string &name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

bool is_plain_file(const std::string &path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A summary's text; a file far larger than any summary is the user's, and
// only its start is read.
std::string summary_of(const std::string &path) {
  constexpr std::size_t largest = std::size_t{16} << 20;
  std::string text;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[4096];
  std::size_t got;
  // The size is tested before each read, so the text stops at 16 MiB, 4096 full chunks.
  while (text.size() < largest && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    text.append(chunk, got);
  std::fclose(file);
  return text;
}

// The "Files" section of the folder's summary.txt when an earlier run of
// pelmor-run wrote it: one name a line, indented by two spaces.
std::vector<std::string> files_in_summary(const std::string &dir) {
  std::vector<std::string> names;
  const std::string path = dir + "/summary.txt";
  if (!is_plain_file(path)) return names;
  const std::string text = summary_of(path);
  if (text.compare(0, 11, "pelmor-run ") != 0) return names;
  const std::size_t section = text.find("\nFiles\n");
  if (section == std::string::npos) return names;
  std::size_t at = section + 7;
  // The list ends at the first line without the indent, and a last line with no line end is
  // dropped. For "  ds.tsv" at 0 the line end is at 8, and the name is the 6 characters from 2.
  while (text.compare(at, 2, "  ") == 0) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string name = text.substr(at + 2, end - at - 2);
    // commit() may be told to delete these names, so a path, a link or a folder is passed over.
    if (plain_name(name) && name != "summary.txt" && is_plain_file(dir + "/" + name))
      names.push_back(name);
    at = end + 1;
  }
  return names;
}

// An earlier run's file that is still the plain file it wrote.
void remove_earlier_file(const std::string &path) {
  if (is_plain_file(path) && ::unlink(path.c_str()) != 0)
    throw RunError("cannot remove " + path + ", a file of an earlier run: " + reason());
}

}  // namespace

std::string removed_files_note(const std::vector<std::string> &leftovers) {
  if (leftovers.empty()) return {};
  std::string text = "\nFiles of an earlier run removed (this run does not write them)\n";
  for (const auto &name : leftovers) text += "  " + name + "\n";
  return text;
}

void check_out_dir(const Settings &settings) {
  struct stat status;
  const std::string &dir = settings.out_dir;
  if (::stat(dir.c_str(), &status) != 0) {
    // A missing folder is no error: the constructor then builds it beside its final place.
    if (errno == ENOENT) return;
    throw RunError(dir + ": " + reason());
  }
  if (!S_ISDIR(status.st_mode)) throw RunError(dir + ": exists and is not a folder");
  if (!settings.force && !is_empty_folder(dir))
    throw RunError(
        dir +
        ": the folder exists and is not empty (give --force to replace pelmor-run's files in it)");
}

OutputFolder::OutputFolder(const Settings &settings) : dir_(settings.out_dir) {
  check_out_dir(settings);
  struct stat status;
  into_existing_ = ::stat(dir_.c_str(), &status) == 0;
  // Either place is chosen so that the later rename() stays within one file system, which it
  // cannot leave. For a new "out/run1/" the pattern is "out/.run1.pelmor-run-XXXXXX".
  std::string pattern = into_existing_
                            ? dir_ + "/.pelmor-run-XXXXXX"
                            : parent_of(dir_) + "/." + base_of(dir_) + ".pelmor-run-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw RunError((into_existing_ ? dir_ : parent_of(dir_)) +
                   ": cannot make a folder there: " + reason());
  temporary_ = pattern;
  if (into_existing_) earlier_ = files_in_summary(dir_);
}

OutputFolder::~OutputFolder() {
  if (!committed_) remove_temporary();
}

void OutputFolder::remove_temporary() {
  for (const auto &name : written_) ::unlink((temporary_ + "/" + name).c_str());
  ::rmdir(temporary_.c_str());
}

void OutputFolder::write(const std::string &name, const std::string &text) {
  const std::string shown = dir_ + "/" + name;
  output::File file = output::File::whole(temporary_ + "/" + name);
  if (!file.is_open()) throw RunError("cannot write " + shown + ": " + reason());
  const bool complete =
      std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size() && file.sync();
  // commit() runs even after a failed write and may change errno, so the write's own error is kept
  // for the message.
  const int error = errno;
  if (!file.commit() || !complete) {
    errno = complete ? errno : error;
    throw RunError("cannot write " + shown + ": " + reason());
  }
  written_.push_back(name);
}

void OutputFolder::commit(const std::vector<std::string> &leftovers) {
  // The entries must be on the disk before the folder takes its final name, or a crash could leave
  // dir_ with files missing.
  sync_folder(temporary_);
  if (!into_existing_) {
    // mkdtemp made the folder for its owner alone; the results are for
    // whoever may read the files.
    ::chmod(temporary_.c_str(), 0777 & ~current_umask());
    if (::rename(temporary_.c_str(), dir_.c_str()) != 0)
      throw RunError("cannot move the results into " + dir_ + ": " + reason());
    committed_ = true;
    sync_folder(parent_of(dir_));
    return;
  }
  // Removing comes before moving, so a leftover that cannot be removed ends the commit with none
  // of the new files moved.
  for (const auto &name : leftovers) remove_earlier_file(dir_ + "/" + name);
  for (const auto &name : written_)
    if (::rename((temporary_ + "/" + name).c_str(), (dir_ + "/" + name).c_str()) != 0)
      throw RunError("cannot move " + name + " into " + dir_ + ": " + reason());
  // From here the destructor leaves things alone. Had a rename above failed, it would unlink the
  // files not yet moved, while those already in dir_ stay.
  committed_ = true;
  ::rmdir(temporary_.c_str());
  sync_folder(dir_);
}

}  // namespace run
