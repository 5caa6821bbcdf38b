// The data file input: the parameter scan, the loading pass, the
// allele-frequency reader and the population name readers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "records.h"

// GETNUM: the first pass.
int getnum(const char *infile, Count *max_alleles, Count *number_loci, Count *number_populations,
           Count *number_registered_loci, Count *size_population_names);
// The lexical routines all readers share (src/input/lexis.cpp): a
// directive's value and the rest of a comment.
int getn(std::FILE *filein, Count *number);
int endcom(std::FILE *filein);

// PREPGN: the second pass, and the name readers.
int prepgn(const char *infile, Loclist *loci, Otulist *poplist, Count max_alleles,
           Count number_populations, Count number_registered_loci, Count size_population_names);
int getnp(std::FILE *filein, Otulist *poplist, Count size_population_names);
int rgsnp(Otulist *poplist);

// GETGF: one locus's frequency block and its summary sums.
int getgf(std::FILE *filein, Otulist *poplist, size_r *gf, Count number_populations,
          Count number_alleles, Count size_population_names);
int estss(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles);
// ESTDS: the distance sums a run attached to the locus (prepds), if any,
// from its frequencies as read (`gf`) or allele by allele (`columns`, the
// column of allele j at columns + stride j). The columns hold no sample
// sizes: estds_populations takes the per-population values from `gf`
// first, where the locus is read, and estds_columns reads them from the
// record (estds does both).
void estds(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles);
void estds_populations(Locdata *locus, const size_r *gf, Count number_populations,
                       Count number_alleles);
void estds_columns(Locdata *locus, const size_r *columns, std::size_t stride,
                   Count number_populations, Count number_alleles);

// Where things are in the data file, for a front end that names the line of
// a fault (pelmor-run). While `input_trace` points at a record, the scan and
// the loading pass note byte offsets into the file as they read; what they
// read, print and return stays the same, but that with `quiet` the pass
// prints no progress line. One reader at a time, in the thread that set it.
struct Input_trace {
  bool quiet = false;                // no progress line per locus on the standard output
  long failed_at = -1;               // where the scan or the pass stopped on a fault
  long names_at = -1;                // the "#P" whose list named the populations
  std::vector<std::string> titles;   // each locus's title after "@L", as written
  std::vector<long> loci_at;         // where each "@L" is
  std::vector<Count> alleles;        // each locus's "#A"
  // Each population's first number in a block that estss refused: the pass
  // reads that block again with `rows` set to note them.
  bool rows = false;
  std::vector<long> rows_at;
  std::vector<size_r> block;         // the numbers of a block that estss refused
  // Numbers after the end of a locus block, before the next directive:
  // `numbers` of them from `at` on, after locus `locus` (from 0).
  struct Leftover {
    long at;
    unsigned numbers;
    std::size_t locus;
  };
  std::vector<Leftover> leftovers;
};
inline thread_local Input_trace *input_trace = nullptr;
