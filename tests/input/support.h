// Small helpers of the input tests: data files made from text, streams
// positioned at a given text, and the messages a stage writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "diag.h"
#include "store.h"

// A data file in the test's temporary directory, removed afterwards.
class DataFile {
 public:
  explicit DataFile(const std::string &text) {
    static int serial = 0;
    path_ = testing::TempDir() + "pelmor_input_" + std::to_string(::getpid()) + "_" +
            std::to_string(serial++) + ".dat";
    std::FILE *file = std::fopen(path_.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ~DataFile() { std::filesystem::remove(path_); }
  DataFile(const DataFile &) = delete;
  DataFile &operator=(const DataFile &) = delete;
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A stream that reads `text` from its start.
class Stream {
 public:
  explicit Stream(const std::string &text) : file_(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~Stream() { std::fclose(file_); }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  std::FILE *get() const { return file_; }
  // Everything not read yet: shows what was pushed back.
  std::string rest() const {
    std::string text;
    for (int c = std::getc(file_); c != EOF; c = std::getc(file_))
      text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE *file_;
};

// Collects what the stages write to the standard error stream.
class Messages {
 public:
  Messages() = default;
  Messages(const Messages &) = delete;
  Messages &operator=(const Messages &) = delete;
  const std::string &text() const { return text_; }

 private:
  std::string text_;
  diag::Capture capture_{text_};
};

// The records of a run through their owner, sized by the scan's counts.
struct RunRecords : Records {
  int allocate(Count number_loci, Count number_populations, Count number_registered_loci,
               Count size_population_names) {
    return Records::allocate(
        Sizes::of(number_loci, number_populations, number_registered_loci, size_population_names));
  }
};

// "\n Run-Time Error: File(MODULE) Line(n)\n" and nothing else. Matched by
// hand: GCC 12 warns inside std::regex under the sanitizer build.
inline bool is_file_line_error(const std::string &text, const std::string &module) {
  const std::string start = "\n Run-Time Error: File(" + module + ") Line(";
  const std::string end = ")\n";
  if (text.size() <= start.size() + end.size() || text.compare(0, start.size(), start) != 0 ||
      text.compare(text.size() - end.size(), end.size(), end) != 0)
    return false;
  for (std::size_t i = start.size(); i < text.size() - end.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// A module message as the error and the warning forms print it.
inline std::string error_of(const std::string &message) {
  return "\n Run-Time Error: " + message + "\n";
}
inline std::string warning_of(const std::string &message) {
  return "\n Run-Time Warning: " + message + "\n";
}
