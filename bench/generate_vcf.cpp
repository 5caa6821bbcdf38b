// A seeded synthetic VCF for pelmor-vcf's benchmark: diploid samples in
// populations of equal size, each site biallelic with an allele frequency
// drawn for every population, and about one genotype in a hundred missing.
//
//   pelmor_generate_vcf SAMPLES POPULATIONS SITES SEED OUT.vcf OUT.map
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// xorshift64*: the same file from the same seed on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Du;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    std::fputs("usage: pelmor_generate_vcf SAMPLES POPULATIONS SITES SEED OUT.vcf OUT.map\n", stderr);
    return 1;
  }
  const int samples = std::atoi(argv[1]), populations = std::atoi(argv[2]), sites = std::atoi(argv[3]);
  Random random{static_cast<std::uint64_t>(std::atoll(argv[4])) * 2654435761u + 1};
  std::FILE *vcf = std::fopen(argv[5], "w");
  std::FILE *map = std::fopen(argv[6], "w");
  if (!vcf || !map || samples < 1 || populations < 1 || sites < 1) return 1;

  std::fputs("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=1000000000>\n"
             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT", vcf);
  for (int s = 0; s < samples; ++s) {
    std::fprintf(vcf, "\ts%d", s);
    std::fprintf(map, "s%d\tpop%d\n", s, s % populations);
  }
  std::fputc('\n', vcf);
  std::vector<double> frequency(static_cast<std::size_t>(populations));
  std::string line;
  for (int site = 0; site < sites; ++site) {
    for (double &p : frequency) p = random.uniform();
    line = "chr1\t" + std::to_string(100 + 20 * site) + "\t.\tA\tG\t50\tPASS\t.\tGT";
    for (int s = 0; s < samples; ++s) {
      const double p = frequency[static_cast<std::size_t>(s % populations)];
      if (random.uniform() < 0.01) {
        line += "\t./.";
        continue;
      }
      line += '\t';
      line += random.uniform() < p ? '1' : '0';
      line += random.uniform() < 0.5 ? '/' : '|';
      line += random.uniform() < p ? '1' : '0';
    }
    line += '\n';
    std::fputs(line.c_str(), vcf);
  }
  return std::fclose(vcf) == 0 && std::fclose(map) == 0 ? 0 : 1;
}
