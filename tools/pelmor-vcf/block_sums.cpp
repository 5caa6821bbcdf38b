// The sites of a pass into the sums of their blocks.
#include "block_sums.h"

#include <stdexcept>

#include "convert.h"

namespace block_sums {

// Feeds each locus from the converter straight into one blocks::Reader, so no list of loci is
// built here.
Summed sum_blocks(const vcf_settings::Settings &settings, pool::Pool &threads,
                  std::uint32_t pair_terms, blocks::Rule rule) {
  blocks::Reader reader(pair_terms, rule);
  Summed summed;
  summed.conversion = vcf_conversion::convert_file(
      settings, threads,
      [&reader](const std::string &contig, std::int64_t position, vcf_site::Locus &&locus) {
        try {
          reader.take(contig, position, locus.counts.data(), locus.called.data(),
                      locus.called.size(), locus.alleles.size());
        } catch (const std::runtime_error &error) {
          // Gives the reader's fault the place CHROM:POS, as the converter's own faults at a site
          // have.
          throw vcf_convert::Input_error(contig + ":" + std::to_string(position), error.what());
        }
      });
  // Taken after the pass, because the number of names comes from its result.
  summed.record = reader.take_record(summed.conversion.names.size());
  return summed;
}

}  // namespace block_sums
