// A libFuzzer target over pelmor-vcf's reading of a VCF file: an arbitrary
// byte string is written as a VCF file and converted with the map of four
// herds, once without filters and once with all of them, into a pelmor data
// file.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but the converter's own errors is thrown, or when the data
// file written is one pelmor's own scan and loading pass refuse.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vcf_conversion.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  vcf_conversion::initialize("input.vcf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string &path = vcf_conversion::scratch().input;
  fuzz_support::write_file(path, std::string_view(reinterpret_cast<const char *>(bytes), size));
  for (const bool filtered : {false, true})
    if (const auto text = vcf_conversion::convert(path, filtered))
      vcf_conversion::check_pelmor_loads(*text);
  // A process that fork mode ends leaves no file behind; a finding keeps them.
  vcf_conversion::remove_scratch();
  return 0;
}
