// pelmor_generate_data POPULATIONS LOCI SEED FILE: writes a seeded data file
// for the benchmark script (see generator.h for the model).
#include <cstdio>
#include <cstdlib>

#include "generator.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fputs("usage: pelmor_generate_data POPULATIONS LOCI SEED FILE\n", stderr);
    return 2;
  }
  const int populations = std::atoi(argv[1]);
  const int loci = std::atoi(argv[2]);
  if (populations < 1 || populations > 362 || loci < 1 || loci > 65535) {
    std::fputs("pelmor_generate_data: 1 to 362 populations and 1 to 65535 loci\n", stderr);
    return 2;
  }
  if (!bench::write_data_file(argv[4], populations, loci, std::strtoull(argv[3], nullptr, 10))) {
    std::fprintf(stderr, "pelmor_generate_data: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
