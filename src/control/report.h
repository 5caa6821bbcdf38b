// The report pelmor.dst, section by section: the summary statistics of a
// data file, then the matrix of each distance asked for.
#pragma once

#include <cstdio>
#include <string>

#include "records.h"
#include "store.h"

namespace report {

// Ht and Hs over all loci, as gst gives them.
struct Diversity {
  size_r ht = 0;
  size_r hs = 0;
};

// The data file and the time of the run, the average heterozygosity of each
// population with its standard error, Gst over all loci and, when
// `per_locus`, for each registered locus.
void write_summary(std::FILE *report, const Records &run, const std::string &infile,
                   const Diversity &all_loci, bool per_locus);

// The standard genetic distances, with their standard errors where there is
// more than one locus to estimate them from.
void write_standard_distances(std::FILE *report, const Records &run);

void write_da_distances(std::FILE *report, const Records &run);

}  // namespace report
