// A libFuzzer target over pelmor-vcf's reading of BCF records: the bytes are
// the records of an uncompressed BCF file whose header is fixed (the four
// herds' samples, two contigs, a FILTER, an INFO and two FORMAT tags), so
// that every change lands in the binary records: their lengths, types,
// dictionary indices and GT values. Each file is converted with the map of
// four herds without filters on one thread and on three, and with every
// filter.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but the converter's own errors is thrown, when the data file
// written is one pelmor's own scan and loading pass refuse, or when three
// threads convert the file otherwise than one. htslib allocates what a
// record's lengths announce before it reads the record: inputs whose record
// announces more than a megabyte beyond the bytes left are passed over (a
// file that large is read, and a shorter one cannot be).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vcf_conversion.h"

namespace {

// The header as bcftools view --no-version -Ou writes it for the seeds' VCF
// files, whose records fuzz/corpus/bcf/ holds.
constexpr char header_text[] =
    "##fileformat=VCFv4.2\n"
    "##FILTER=<ID=PASS,Description=\"All filters passed\",IDX=0>\n"
    "##contig=<ID=chr1,length=10000,IDX=0>\n"
    "##contig=<ID=chr2,length=10000,IDX=1>\n"
    "##FILTER=<ID=q10,Description=\"Quality below 10\",IDX=1>\n"
    "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\",IDX=2>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\",IDX=3>\n"
    "##FORMAT=<ID=AD,Number=R,Type=Integer,Description=\"Allele depths\",IDX=4>\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tn1\tn2\ts1\ts2\te1\te2\tw1\tw2\n";

// The magic and the header of the file, before the records.
std::string file_start() {
  const std::uint32_t length = sizeof header_text;  // with its closing NUL
  std::string start("BCF\2\2", 5);
  for (int shift = 0; shift < 32; shift += 8) start += static_cast<char>((length >> shift) & 0xff);
  return start.append(header_text, sizeof header_text);
}

std::uint32_t little_endian(const std::uint8_t *bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Whether no record announces (in its lengths of the shared and the
// per-sample part) more than a megabyte beyond the bytes left.
bool lengths_within_reach(const std::uint8_t *bytes, std::size_t size) {
  constexpr std::uint64_t reach = 1 << 20;
  std::size_t at = 0;
  while (size - at >= 8) {
    const std::uint64_t record =
        8 + std::uint64_t{little_endian(bytes + at)} + little_endian(bytes + at + 4);
    if (record > size - at + reach) return false;
    if (record > size - at) return true;
    at += record;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  vcf_conversion::initialize("input.bcf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (!lengths_within_reach(bytes, size)) return 0;
  static const std::string start = file_start();
  const std::string &path = vcf_conversion::scratch().input;
  fuzz_support::write_file(path, start + std::string(reinterpret_cast<const char *>(bytes), size));
  const auto on_one = vcf_conversion::convert(path, false, 1);
  if (vcf_conversion::convert(path, false, 3) != on_one)
    fuzz_support::finding("three threads convert the file otherwise than one",
                          on_one.value_or("(refused)"));
  if (on_one) vcf_conversion::check_pelmor_loads(*on_one);
  if (const auto filtered = vcf_conversion::convert(path, true))
    vcf_conversion::check_pelmor_loads(*filtered);
  vcf_conversion::remove_scratch();
  return 0;
}
