// The VCF and BCF input through htslib: its own detection of formats and
// compression from the first bytes, and pelmor-vcf's settings and
// conversion.
#include "vcf_input.h"

#include <htslib/hfile.h>
#include <htslib/hts.h>

#include <cstdlib>
#include <memory>

#include "run_analysis.h"
#include "pool.h"
#include "vcf_conversion.h"

namespace run::vcf_input {

namespace {

// pelmor-run's --max-loci-seed is pelmor-vcf's --seed, which in pelmor-run
// seeds the bootstrap.
constexpr char seed_option[] = "--seed";
constexpr char max_loci_seed_option[] = "--max-loci-seed";

// The forwarded options as pelmor-vcf reads them, for the file `input`.
vcf_settings::Settings vcf_settings_of(const Settings &settings, const std::string &input) {
  std::vector<std::string> arguments = settings.genotype_arguments;
  // The "--" ends the options, so a file name that begins with a dash is still taken as the file.
  // Without a population map, "-" fills the place of one.
  if (settings.popmap_given())
    arguments.insert(arguments.end(), {"--", input});
  else
    arguments.insert(arguments.end(),
                     {"--popmap", "-", "--", input});  // only the values are checked
  try {
    return vcf_settings::parse_command_line(arguments);
  } catch (const vcf_settings::Usage_error &error) {
    std::string what = error.what();
    // Only a message that begins with the option is rewritten, so "--seed: ..." becomes
    // "--max-loci-seed: ...", the name pelmor-run knows it by. The sizeof counts the closing zero
    // byte, hence the minus one.
    if (what.rfind(seed_option, 0) == 0)
      what.replace(0, sizeof seed_option - 1, max_loci_seed_option);
    throw OptionError(what);
  }
}

// The data file's blocks, as the converter formats them, in one text.
std::string concatenated(const std::vector<std::string> &pieces) {
  // The sizes are added up first so that the text is allocated once and not copied as it grows.
  std::size_t size = 0;
  for (const std::string &piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string &piece : pieces) text += piece;
  return text;
}

// The order of the tests matters: the format is looked at before the compression, so a
// BGZF-compressed VCF counts as genotypes and a BAM as other data. Compression decides only where
// the content is unknown, text or empty.
Format::Kind kind_of(const htsFormat &format) {
  if (format.format == vcf || format.format == bcf) return Format::Kind::genotypes;
  if (format.format != unknown_format && format.format != text_format &&
      format.format != empty_format)
    return Format::Kind::other_data;
  if (format.compression != no_compression) return Format::Kind::compressed;
  return Format::Kind::text;
}

}  // namespace

const bool available = true;

Format detect(const std::string &path) {
  // A fresh Format has the kind unreadable, so each early return below reports a file that could
  // not be opened, examined or closed.
  Format detected;
  hFILE *file = hopen(path.c_str(), "r");
  if (file == nullptr) return detected;
  htsFormat format{};
  bool opened = hts_detect_format(file, &format) == 0;
  if (hclose(file) != 0) opened = false;
  if (!opened) return detected;
  detected.kind = kind_of(format);
  // htslib allocates the description with malloc and leaves it to the caller, so it is released
  // with free; a null one leaves the text empty.
  const std::unique_ptr<char, decltype(&std::free)> description(hts_format_description(&format),
                                                                &std::free);
  if (description) detected.description = description.get();
  return detected;
}

void check_options(const Settings &settings) {
  // The parsed settings are dropped; only the OptionError of a bad value matters here.
  if (!settings.genotype_arguments.empty()) (void)vcf_settings_of(settings, settings.data_file);
}

Converted convert(const Settings &settings) {
  const vcf_settings::Settings vcf = vcf_settings_of(settings, settings.data_file);
  try {
    // The program's one pool, which the analysis goes on to use.
    vcf_conversion::Result result = vcf_conversion::convert_file(vcf, pool::shared());
    return {concatenated(result.data), std::move(result.missing), std::move(result.messages),
            std::move(result.costliest)};
  } catch (const vcf_conversion::Failure &failure) {
    throw RunError(failure.what());
  }
}

Streamed stream(const Settings &settings, const Site &site) {
  const vcf_settings::Settings vcf = vcf_settings_of(settings, settings.data_file);
  // The pointers handed to the site function point into the locus and hold only during the call,
  // so a receiver must copy what it keeps. Its refusal is passed on with the place, such as
  // "chr2:1500".
  const vcf_convert::Site_sink sink = [&site](const std::string &contig, std::int64_t position,
                                              vcf_site::Locus &&locus) {
    try {
      site(contig, position, locus.counts.data(), locus.called.data(), locus.called.size(),
           locus.alleles.size());
    } catch (const std::runtime_error &error) {
      throw vcf_convert::Input_error(contig + ":" + std::to_string(position), error.what());
    }
  };
  try {
    vcf_conversion::Result result = vcf_conversion::convert_file(vcf, pool::shared(), sink);
    return {std::move(result.names), std::move(result.missing), std::move(result.messages),
            std::move(result.costliest)};
  } catch (const vcf_conversion::Failure &failure) {
    throw RunError(failure.what());
  }
}

}  // namespace run::vcf_input
