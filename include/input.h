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
