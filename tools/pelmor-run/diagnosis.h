// The faults of a data file in words, at their line: the readers' records
// told from their fields (the position in the file, the locus, the
// population and the value found), with the titles the loading pass noted.
#pragma once

#include <string>
#include <vector>

#include "diag.h"
#include "warnings.h"

namespace run {

// A locus's title as the data file gives it after "@L", without the blanks
// around it.
std::string locus_title(const std::string &written);

// Each locus's title as written after "@L", by its number from 1 (index
// 0 unused), from the notes of the loading pass.
std::vector<std::string> titles_of(const std::vector<diag::Record> &records);

class Diagnosis {
 public:
  explicit Diagnosis(std::string data_file) : data_file_(std::move(data_file)) {}

  // The error of a scan or a loading pass that failed, from what its
  // stages reported: "FILE:LINE: locus 'Adh' (1), population 'Oak Hill' (2):
  // ...". `names` are the populations' names when the pass had read them.
  std::string error(const std::vector<diag::Record> &records,
                    const std::vector<std::string> &names) const;

  // The checks the reader does not make, as warnings: numbers left over
  // after a block (whole rows of them: more rows than populations), empty
  // and repeated population names.
  void check(const std::vector<diag::Record> &records, const std::vector<std::string> &names,
             Warnings &warnings) const;

  // "FILE:LINE" of a byte offset, or "FILE" when there is none.
  std::string place(long offset) const;

 private:
  std::string data_file_;
  mutable std::string text_;
  mutable bool read_ = false;
};

}  // namespace run
