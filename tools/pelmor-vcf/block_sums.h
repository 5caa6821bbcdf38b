// The sites of a VCF or BCF file into the sums of their genome blocks, in
// one pass through the converter's own filters (block_reader.h).
#pragma once

#include <cstdint>

#include "block_reader.h"
#include "pool.h"
#include "settings.h"
#include "vcf_conversion.h"

namespace block_sums {

struct Summed {
  blocks::Record record;
  vcf_conversion::Result conversion;  // its messages, map and populations; no data file
};

// The whole pass over settings.input; throws vcf_conversion::Failure.
Summed sum_blocks(const vcf_settings::Settings &settings, pool::Pool &threads,
                  std::uint32_t pair_terms, blocks::Rule rule);

}  // namespace block_sums
