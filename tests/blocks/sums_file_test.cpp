/*
 * Tests the sums file module by building small records in memory, writing them out and comparing
 * what comes back. The fixtures fill a header and a record whose sums are simple functions of a
 * seed, so two records built from the same calls match bit for bit. One group of tests reads files
 * back, whole or damaged on purpose; another merges several records without touching the disk.
 * Refusals are compared as complete messages, file name included, so rewording an error in the
 * module means changing the text expected here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sums_file.h"

namespace {

using blocks::Block;
using blocks::Pair_term;
using sums_file::Sums;

// Three populations (three pairs), the products and root products kept:
// per block 2 x 3 pair sums and 3 x 3 population sums.
Sums three_populations() {
  Sums sums;
  sums.header.producer = "pelmor-vcf test";
  sums.header.populations = {"north", "south", "east"};
  sums.header.distances = {"ds", "da"};
  sums.header.filters = "--biallelic";
  // The 3 must agree with the number of names in the header. Together with the two terms it fixes
  // the 6 and 9 sums that add_block appends for a block.
  sums.record.layout = {3, blocks::bit(Pair_term::product) | blocks::bit(Pair_term::root_product)};
  return sums;
}

// A block of `contig` from `first` to `last`, its sums counting up from `seed`.
void add_block(Sums &sums, const std::string &contig, std::int64_t first, std::int64_t last,
               double seed) {
  auto &record = sums.record;
  auto found = std::find(record.contigs.begin(), record.contigs.end(), contig);
  // insert returns an iterator to the new element, so the index taken from it below is right even
  // if the vector moved its storage. A contig already listed is reused, so its name is stored
  // once.
  if (found == record.contigs.end()) found = record.contigs.insert(record.contigs.end(), contig);
  Block block;
  block.contig = static_cast<std::uint32_t>(found - record.contigs.begin());
  block.first = first;
  block.last = last;
  block.sites = block.registered = 2;
  block.diverse = 1;
  block.degrees = 2;
  // Thirds and sevenths mostly have no exact binary form, so a value that lost precision on its
  // way through the file would show in the bit comparison.
  block.ht = seed / 3;
  block.hs = seed / 7;
  record.blocks.push_back(block);
  // Sums are appended in block order without separators: block k's pair sums start at index 6k,
  // its population sums at 9k. Seed 2 gives pair sums 2.0, 2.1 up to 2.5.
  for (int k = 0; k < 6; ++k) record.pair_sums.push_back(seed + k / 10.0);
  for (int k = 0; k < 9; ++k) record.population_sums.push_back(-seed - k / 9.0);
}

// A temporary directory that lives as long as the object. The destructor removes it with its
// contents, so paths from file() must not be used after that.
struct Folder {
  std::string path;
  Folder() {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array.
    char name[] = "/tmp/sums_file_test.XXXXXX";
    path = ::mkdtemp(name);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before a caller reads it.
void put(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the error text, or "read" when the file was accepted, so a missing refusal shows up as a
// text mismatch. Other exception types pass through to the test framework.
std::string refusal(const std::string &path) {
  try {
    sums_file::read(path);
  } catch (const sums_file::Error &error) {
    return error.what();
  }
  return "read";
}

// Doubles are compared as bytes because == would call a NaN different from itself and -0.0 equal
// to 0.0. The size checks are ASSERTs since the indexing and memcmp after them rely on equal
// lengths; they leave only this helper, not the calling test.
void expect_same(const blocks::Record &a, const blocks::Record &b) {
  EXPECT_EQ(a.layout, b.layout);
  EXPECT_EQ(a.contigs, b.contigs);
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (std::size_t k = 0; k < a.blocks.size(); ++k) {
    EXPECT_EQ(a.blocks[k].contig, b.blocks[k].contig);
    EXPECT_EQ(a.blocks[k].first, b.blocks[k].first);
    EXPECT_EQ(a.blocks[k].last, b.blocks[k].last);
    EXPECT_EQ(a.blocks[k].sites, b.blocks[k].sites);
    EXPECT_EQ(a.blocks[k].degrees, b.blocks[k].degrees);
    EXPECT_EQ(std::memcmp(&a.blocks[k].ht, &b.blocks[k].ht, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a.blocks[k].hs, &b.blocks[k].hs, sizeof(double)), 0);
  }
  ASSERT_EQ(a.pair_sums.size(), b.pair_sums.size());
  ASSERT_EQ(a.population_sums.size(), b.population_sums.size());
  EXPECT_EQ(std::memcmp(a.pair_sums.data(), b.pair_sums.data(),
                        a.pair_sums.size() * sizeof(double)),
            0);
  EXPECT_EQ(std::memcmp(a.population_sums.data(), b.population_sums.data(),
                        a.population_sums.size() * sizeof(double)),
            0);
}

TEST(SumsFile, ChecksumIsZlibsCrc32) {
  const char check[] = "123456789";
  // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits. The length 9 leaves
  // out the terminating null.
  EXPECT_EQ(sums_file::crc32(0, reinterpret_cast<const unsigned char *>(check), 9), 0xCBF43926u);
}

TEST(SumsFile, ReadsBackEveryBitWritten) {
  Folder folder;
  Sums sums = three_populations();
  sums.header.region = "chr1:1-2000000";
  sums.header.rule = {500000, 0};
  add_block(sums, "chr1", 10, 400000, 1.0 / 3);
  // The negative zero survives in ht and hs, which only divide the seed; adding 0.0 to it for the
  // first pair sum already gives a positive zero.
  add_block(sums, "chr1", 600000, 999999, -0.0);
  add_block(sums, "chr2", 5, 5, 1e308);
  sums.record.pair_sums[3] = std::nan("");
  sums_file::write(folder.file("a.sums"), sums);
  const Sums read = sums_file::read(folder.file("a.sums"));
  EXPECT_EQ(read.header.producer, "pelmor-vcf test");
  EXPECT_EQ(read.header.populations, sums.header.populations);
  EXPECT_EQ(read.header.sample_size_rule, sums_file::called_alleles_rule);
  EXPECT_EQ(read.header.distances, sums.header.distances);
  EXPECT_EQ(read.header.filters, "--biallelic");
  EXPECT_EQ(read.header.region, "chr1:1-2000000");
  EXPECT_EQ(read.header.rule.block_bp, 500000u);
  expect_same(read.record, sums.record);
  // Only the file: its temporary name is gone.
  EXPECT_EQ(std::system(("test $(ls '" + folder.path + "' | wc -l) = 1").c_str()), 0);
}

TEST(SumsFile, RefusesDamagedFiles) {
  Folder folder;
  Sums sums = three_populations();
  add_block(sums, "chr1", 1, 10, 2.5);
  add_block(sums, "chr2", 1, 10, 3.5);
  const std::string good_path = folder.file("good.sums");
  sums_file::write(good_path, sums);
  const std::string good = bytes_of(good_path);
  std::string flipped = good;
  // The length stays the same, so only the checksum can reveal this change.
  flipped[good.size() - 30] ^= 0x10;  // a bit of the last population sums
  std::string other_version = good;
  // This byte also upsets the checksum, yet the expected message names the format, so the format
  // has to be checked before the checksum.
  other_version[8] = 2;
  const struct {
    const char *name;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"empty", "", "is not a pelmor sums file (made by pelmor-vcf --sums)"},
      {"text", "#P = (a,b)\n@L x\n#A = 2\n0.5 0.5 10\n0.5 0.5 10\n",
       "is not a pelmor sums file (made by pelmor-vcf --sums)"},
      {"other_version", other_version,
       "is a sums file of format 2, and this program reads format 1"},
      {"cut_in_header", good.substr(0, 40), "is truncated: it ends within its header"},
      {"cut_in_sums", good.substr(0, good.size() - 100),
       "is truncated: its header promises " + std::to_string(good.size()) + " bytes, and it has " +
           std::to_string(good.size() - 100)},
      {"no_checksum", good.substr(0, good.size() - 4),
       "is truncated: its header promises " + std::to_string(good.size()) + " bytes, and it has " +
           std::to_string(good.size() - 4)},
      {"bytes_after", good + "x",
       "has 1 bytes after the end its header gives: it is not one sums file"},
      {"flipped_bit", flipped, "is corrupted: its checksum does not match its contents"},
  };
  for (const auto &one : cases) {
    const std::string path = folder.file(std::string(one.name) + ".sums");
    put(path, one.bytes);
    EXPECT_EQ(refusal(path), path + ": " + one.says) << one.name;
  }
  EXPECT_EQ(refusal(folder.file("missing.sums")),
            folder.file("missing.sums") + ": cannot be read: No such file or directory");
}

// Blocks of a genome summed whole, and the same cut into parts at contigs
// or at block boundaries: the merge of the parts is the whole.
TEST(SumsFile, PartsInSiteOrderMergeIntoTheWhole) {
  Sums whole = three_populations();
  whole.header.rule = {1000, 0};
  add_block(whole, "chr1", 5, 900, 1);
  add_block(whole, "chr1", 1001, 1500, 2);
  add_block(whole, "chr2", 7, 7, 3);
  add_block(whole, "chr3", 2000, 2999, 4);
  Sums first = three_populations(), second = three_populations(), third = three_populations();
  for (Sums *part : {&first, &second, &third}) part->header.rule = whole.header.rule;
  first.header.region = "chr1:1-1000";
  add_block(first, "chr1", 5, 900, 1);
  second.header.region = "chr1:1001-";
  add_block(second, "chr1", 1001, 1500, 2);
  add_block(second, "chr2", 7, 7, 3);
  // Contig indices are local to a part: chr3 is 0 here but 2 in the whole, so the merge has to
  // renumber them for the records to match.
  add_block(third, "chr3", 2000, 2999, 4);
  const Sums merged = sums_file::merge({first, second, third}, {"a.sums", "b.sums", "c.sums"});
  expect_same(merged.record, whole.record);
}

TEST(SumsFile, MergeRefusesPartsThatDisagree) {
  const auto part = [](const std::string &contig, std::int64_t first) {
    Sums sums = three_populations();
    add_block(sums, contig, first, first + 10, 1);
    return sums;
  };
  Sums renamed = part("chr2", 1);
  renamed.header.populations[1] = "west";
  Sums fewer = part("chr2", 1);
  fewer.header.populations.pop_back();
  fewer.record.layout.populations = 2;
  Sums by_sites = part("chr2", 1);
  // A nonzero second value makes the message name --block-sites. The other parts keep the default
  // rule, reported as --block-bp 1000000.
  by_sites.header.rule = {1000000, 500};
  Sums filtered = part("chr2", 1);
  filtered.header.filters = "--pass --biallelic";
  Sums other_distances = part("chr2", 1);
  other_distances.header.distances = {"ds", "da", "reynolds"};
  other_distances.record.layout.pair_terms |= blocks::bit(Pair_term::square_difference);
  Sums other_rule = part("chr2", 1);
  other_rule.header.sample_size_rule = "two per sample";
  const struct {
    const char *name;
    Sums later;
    std::string says;
  } cases[] = {
      {"renamed", renamed,
       "has other populations than a.sums: population 2 is 'west' here and 'south' there"},
      {"fewer", fewer, "has 2 populations, and a.sums has 3"},
      {"sample_sizes", other_rule,
       "counts its sample sizes as 'two per sample', and a.sums as 'called alleles, at least 2 in "
       "every population'"},
      {"by_sites", by_sites,
       "was cut into blocks with --block-sites 500, and a.sums with --block-bp 1000000"},
      {"filtered", filtered,
       "was made with the filters --pass --biallelic, and a.sums with the filters --biallelic"},
      {"distances", other_distances,
       "holds the sums of other distances (ds, da, reynolds) than a.sums (ds, da)"},
      {"contig_again", part("chr1", 5000000),
       "has sites of chr1, which the files before it have already ended: give the files in site "
       "order, each "
       "contig in one file or in files that follow each other"},
      {"same_block", part("chr3", 999990),
       "starts at chr3:999990, in the block of a.sums that ends at 11: the regions of one contig "
       "must start "
       "at a block's first base (1 more than a multiple of --block-bp)"},
  };
  for (const auto &one : cases) {
    Sums first = part("chr1", 1);
    // Ending on chr3 closes chr1 but leaves chr3 open to continue. With blocks of 1000000 bases,
    // 11 and 999990 share the first block, so the same_block part is refused; the next block would
    // start at 1000001.
    add_block(first, "chr3", 1, 11, 2);
    try {
      sums_file::merge({first, one.later}, {"a.sums", "b.sums"});
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << one.name << ": merged";
    } catch (const sums_file::Error &error) {
      EXPECT_EQ(std::string(error.what()), "b.sums: " + one.says) << one.name;
    }
  }
}

}  // namespace
