// The data file input: the parameter scan, the loading pass, the
// allele-frequency reader and the population name readers.
#pragma once

#include <cstdio>

#include "records.h"

// GETNUM: the first pass and the lexical routines all readers share.
int getnum(const char *infile, Count *max_alleles, Count *number_loci, Count *number_populations,
           Count *number_registered_loci, Count *size_population_names);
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
// ESTDS: the distance sums a run attached to the locus (prepds), if any.
void estds(Locdata *locus, const size_r *gf, Count number_populations, Count number_alleles);
