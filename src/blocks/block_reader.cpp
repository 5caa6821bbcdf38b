// Kept sites into the sums of their blocks.
#include "block_reader.h"

#include <stdexcept>

#include "room.h"

namespace blocks {

// The counts are widened to 64 bits before they are multiplied, so a large layout cannot wrap.
// check_room takes sizeof(Block) off again to get back to the number of doubles.
std::uint64_t bytes_per_block(const Layout &layout) {
  return (std::uint64_t{layout.kept()} * layout.pairs() +
          std::uint64_t{number_population_terms} * layout.populations) *
             sizeof(double) +
         sizeof(Block);
}

Reader::Reader(std::uint32_t pair_terms, Rule rule, Announce announce)
    : pair_terms_(pair_terms), rule_(rule), announce_(std::move(announce)) {}

Reader::~Reader() = default;

// Runs at the first site, when the number of populations is known. The limit is checked before the
// count is narrowed, and builder_ is set last, since take reads it as the sign that all else is
// ready.
void Reader::start(std::size_t populations) {
  if (populations > MAX_POPULATIONS)
    throw std::runtime_error(std::to_string(populations) + " populations, more than the " +
                             std::to_string(MAX_POPULATIONS) + " the block sums can hold");
  const Layout layout{static_cast<std::uint32_t>(populations), pair_terms_};
  block_bytes_ = bytes_per_block(layout);
  if (announce_) announce_(layout);
  site_terms_ =
      std::make_unique<Site_terms>(static_cast<Count>(populations), distance_sums_of(pair_terms_));
  builder_ = std::make_unique<Builder>(layout, rule_);
}

// The sums grow a block at a time and their arrays by doubling: before an
// array would move to room twice its size, that room must be there.
void Reader::check_room() const {
  const Record &record = builder_->record();
  const std::vector<double> &sums = record.pair_sums;
  // Doubles of one block, those of the populations included, so the test against pair_sums alone
  // can ask for room a little before that array is full.
  const std::uint64_t per_block = (block_bytes_ - sizeof(Block)) / sizeof(double);
  if (sums.size() + per_block <= sums.capacity()) return;
  // With 3 blocks held, this asks for the room of 2 * (3 + 1) = 8.
  const std::uint64_t grown = 2 * (record.blocks.size() + 1) * block_bytes_;
  const std::string short_of = room::shortfall(grown, room::available());
  if (!short_of.empty())
    throw std::runtime_error("not enough memory for the sums of " +
                             std::to_string(record.blocks.size() + 1) + " blocks: the run " +
                             short_of + "; use larger blocks or fewer populations");
}

void Reader::take(const std::string &contig, std::int64_t position, const std::uint32_t *counts,
                  const std::uint32_t *called, std::size_t populations, std::size_t alleles) {
  if (!builder_) start(populations);
  check_room();
  // A site with one allele has no terms, but still counts towards the length and extent of its
  // block.
  if (alleles == 1) {
    builder_->add(contig, position, nullptr, 1);
    return;
  }
  const auto count = static_cast<Count>(alleles);
  builder_->add(contig, position, &site_terms_->locus(counts, called, count), count);
}

Record Reader::take_record(std::size_t populations) {
  // Without a single site there is no builder; the empty record still carries its layout, which
  // Record::append compares.
  if (builder_) return builder_->take();
  Record empty;
  empty.layout = {static_cast<std::uint32_t>(populations), pair_terms_};
  return empty;
}

}  // namespace blocks
