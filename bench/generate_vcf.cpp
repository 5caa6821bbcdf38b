// A seeded synthetic VCF for pelmor-vcf's benchmark: diploid samples in
// populations of equal size, each site biallelic with an allele frequency
// drawn for every population, and about one genotype in a hundred missing.
// With CONTIGS, the sites are spread evenly over that many contigs of 100 Mb
// (chr1, chr2, ...); without, they lie 20 bases apart on chr1.
//
//   pelmor_generate_vcf SAMPLES POPULATIONS SITES SEED OUT.vcf OUT.map [CONTIGS]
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
  if (argc != 7 && argc != 8) {
    std::fputs(
        "usage: pelmor_generate_vcf SAMPLES POPULATIONS SITES SEED OUT.vcf OUT.map [CONTIGS]\n",
        stderr);
    return 1;
  }
  const int contigs = argc == 8 ? std::atoi(argv[7]) : 0;
  const int samples = std::atoi(argv[1]), populations = std::atoi(argv[2]),
            sites = std::atoi(argv[3]);
  Random random{static_cast<std::uint64_t>(std::atoll(argv[4])) * 2654435761u + 1};
  std::FILE *vcf = std::fopen(argv[5], "w");
  std::FILE *map = std::fopen(argv[6], "w");
  if (!vcf || !map || samples < 1 || populations < 1 || sites < 1 || contigs < 0) return 1;

  constexpr long contig_length = 100000000;
  std::fputs("##fileformat=VCFv4.2\n", vcf);
  if (contigs == 0) std::fputs("##contig=<ID=chr1,length=1000000000>\n", vcf);
  for (int c = 1; c <= contigs; ++c)
    std::fprintf(vcf, "##contig=<ID=chr%d,length=%ld>\n", c, contig_length);
  std::fputs(
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT",
      vcf);
  const long per_contig = contigs == 0 ? sites : (sites + contigs - 1) / contigs;
  for (int s = 0; s < samples; ++s) {
    std::fprintf(vcf, "\ts%d", s);
    std::fprintf(map, "s%d\tpop%d\n", s, s % populations);
  }
  std::fputc('\n', vcf);
  std::vector<double> frequency(static_cast<std::size_t>(populations));
  std::string line;
  for (int site = 0; site < sites; ++site) {
    for (double &p : frequency) p = random.uniform();
    const long contig = site / per_contig, place = site % per_contig;
    const long position =
        contigs == 0 ? 100 + 20L * site : 1 + place * (contig_length / per_contig);
    line = "chr" + std::to_string(contig + 1) + "\t" + std::to_string(position) +
           "\t.\tA\tG\t50\tPASS\t.\tGT";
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
