// The run over merged sums files.
#include "sums_run.h"

#include <cstdio>

#include "blocks_run.h"
#include "room.h"
#include "stats.h"
#include "sums_file.h"

namespace run {
namespace {

std::string listed(const std::vector<std::string> &items) {
  std::string text;
  for (const auto &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Before a file is read: the merged sums must fit the memory the run may
// still have.
void refuse_beyond_the_memory(const Settings &settings) {
  // An empty text means that the sums fit. settings.sums must hold at least one file, since its
  // first name heads the message.
  const std::string short_of =
      room::shortfall(sums_file::bytes_of(settings.sums), room::available());
  if (!short_of.empty())
    throw RunError("pelmor-run: " + settings.sums.front() + ": not enough memory for the sums of " +
                   std::to_string(settings.sums.size()) +
                   (settings.sums.size() == 1 ? " file" : " files") + ": the run " + short_of +
                   "; use larger blocks or fewer populations");
}

// Every distance asked for must have its sums in the files.
void check_distances(const Settings &settings, const sums_file::Sums &sums) {
  const std::uint32_t held = sums.record.layout.pair_terms;
  for (const Distance_stage *kind : settings.distances) {
    // Each distance is tested alone, in an array of one, so that the refusal can name it. A bit it
    // needs and the files lack survives the mask: needing 0b110 where 0b010 is held leaves 0b100,
    // which is refused.
    const Distance_stage *one[] = {kind};
    if ((blocks::pair_terms_of(one) & ~held) != 0)
      throw RunError(settings.sums.front() + ": holds the sums of " +
                     listed(sums.header.distances) + ", and not " + "those of " + kind->name +
                     ": leave out that distance, or sum the VCF again");
  }
}

}  // namespace

Results analyse_sums(const Settings &settings, const Progress &progress) {
  sums_file::Sums sums;
  try {
    refuse_beyond_the_memory(settings);
    if (progress) progress(Step{"merging the sums files", 0, settings.replicates, 0, 1});
    sums = sums_file::read_and_merge(settings.sums);
  } catch (const sums_file::Error &error) {
    // The header promises RunError, so the reader's own error is turned into one with the same
    // text.
    throw RunError(error.what());
  }
  check_distances(settings, sums);
  if (sums.record.blocks.empty())
    throw RunError(settings.sums.front() + ": no site is left in the " +
                   (settings.sums.size() == 1 ? "sums file" : "sums files") + " (" +
                   sums.header.producer + " kept none)");
  // The blocks were cut when the sums were made, so the rule in the files replaces the block
  // options of this command line; the caller's settings stay as they were.
  Settings of_blocks = settings;
  of_blocks.blocks = true;
  of_blocks.block_bp = sums.header.rule.block_bp;
  of_blocks.block_sites = sums.header.rule.block_sites;
  // Only the record is moved out: the header is still read here for the populations and below for
  // the conversion note.
  Results results =
      analyse_block_record(of_blocks, progress, std::move(sums.record), sums.header.populations);
  results.conversion.push_back(
      "the sums were made by " + sums.header.producer + " with " +
      (sums.header.filters.empty() ? "no filters" : "the filters " + sums.header.filters) +
      "; sample sizes: " + sums.header.sample_size_rule);
  return results;
}

}  // namespace run
