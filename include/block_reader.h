// Kept sites into the sums of their genome blocks, as they come: the one
// reader behind pelmor-run's blocks of a VCF and pelmor-vcf --sums, so that
// a sums file holds the very sums pelmor-run makes of the same sites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "blocks.h"

namespace blocks {

// The bytes one block's sums take: its kept pair terms for every pair, its
// population terms for every population, and its own record.
std::uint64_t bytes_per_block(const Layout &layout);

// Told the layout once, before the first block is opened.
using Announce = std::function<void(const Layout &layout)>;

class Reader {
 public:
  Reader(std::uint32_t pair_terms, Rule rule, Announce announce = {});
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // One kept site: per population its counts of `alleles` alleles and its
  // called alleles. Throws std::runtime_error for sites out of order, more
  // populations than the records count, or a block beyond the memory the
  // run may still have.
  void take(const std::string &contig, std::int64_t position, const std::uint32_t *counts,
            const std::uint32_t *called, std::size_t populations, std::size_t alleles);
  // The record, with the layout of `populations` when no site came.
  Record take_record(std::size_t populations);

 private:
  void start(std::size_t populations);
  void check_room() const;

  std::uint32_t pair_terms_;
  Rule rule_;
  Announce announce_;
  std::uint64_t block_bytes_ = 0;
  std::unique_ptr<Site_terms> site_terms_;
  std::unique_ptr<Builder> builder_;
};

}  // namespace blocks
