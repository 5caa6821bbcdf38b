// Sums files: the block sums of part of a genome in a binary file of fixed
// little-endian fields (docs/sums_files.md), written whole under a
// temporary name and checked on reading against the size its header
// promises and the CRC-32 of everything before the checksum.
#include "sums_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "output_file.h"

namespace sums_file {
namespace {

constexpr char magic[8] = {'P', 'L', 'M', 'R', 'S', 'U', 'M', 'S'};
// read_header accepts exactly this number, so a change to the fields or their order needs a new
// one, or old files would be read wrongly.
constexpr std::uint32_t format_version = 1;
// The magic, the version and the header's length.
constexpr std::uint64_t lead_bytes = sizeof magic + 4 + 8;
// Contig, first, last, sites, registered, diverse, degrees, Ht, Hs.
constexpr std::uint64_t block_bytes = 4 + 8 * 8;
constexpr std::uint64_t checksum_bytes = 4;

// Entry n is what eight single-bit steps of the reflected CRC-32 polynomial make of the byte n, so
// crc32 can advance a byte at a time. The local static is built on first use, and the language
// makes that initialisation run once even with several threads.
const std::array<std::uint32_t, 256> &crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  return table;
}

// ------------------------------------------------------------ writing

// The fields of a file in order, little-endian whatever the machine.
class Encoder {
 public:
  void u32(std::uint32_t value) { unsigned_bytes(value, 4); }
  void u64(std::uint64_t value) { unsigned_bytes(value, 8); }
  void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
  // The bit pattern is stored and not a decimal text, so a sum comes back exactly as it was.
  void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
  void raw(const void *from, std::size_t count) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    bytes_.insert(bytes_.end(), bytes, bytes + count);
  }
  // A 4-byte length and then the characters, with no terminator: "chr1" takes 8 bytes.
  void text(const std::string &value) {
    u32(static_cast<std::uint32_t>(value.size()));
    raw(value.data(), value.size());
  }
  void texts(const std::vector<std::string> &values) {
    u32(static_cast<std::uint32_t>(values.size()));
    for (const auto &value : values) text(value);
  }
  // Gives the buffer itself, which header_bytes moves away and Sink empties after writing it.
  std::vector<unsigned char> &bytes() { return bytes_; }

 private:
  // Shifting takes the lowest byte first regardless of how the machine stores integers: 0x0102 in
  // 4 bytes becomes 02 01 00 00.
  void unsigned_bytes(std::uint64_t value, int count) {
    for (int at = 0; at < count; ++at)
      bytes_.push_back(static_cast<unsigned char>(value >> (8 * at)));
  }
  std::vector<unsigned char> bytes_;
};

// The header is built in its own buffer because its length is written before it. The order here
// must match the chain of reads in read_header. The number of populations is not stored
// separately; the reader takes it from the list of names.
std::vector<unsigned char> header_bytes(const Sums &sums) {
  const Header &header = sums.header;
  const blocks::Record &record = sums.record;
  Encoder fields;
  fields.text(header.producer);
  fields.texts(header.populations);
  fields.text(header.sample_size_rule);
  fields.texts(header.distances);
  fields.text(header.filters);
  fields.text(header.region);
  fields.u64(header.rule.block_bp);
  fields.u64(header.rule.block_sites);
  fields.u32(record.layout.pair_terms);
  fields.texts(record.contigs);
  fields.u64(record.blocks.size());
  // bytes() returns a reference, so without the move the return would copy the buffer.
  return std::move(fields.bytes());
}

// The stream of a file being written, keeping the CRC of what it wrote.
class Sink {
 public:
  // The stream is borrowed and is not closed here.
  explicit Sink(std::FILE *stream) : stream_(stream) {}
  Encoder &fields() { return fields_; }
  // The fields gathered so far to the stream, once they grow large.
  void spill() {
    // Gathering about 1 MiB before writing keeps the calls to the stream few and the memory small
    // however many sums the record has.
    if (fields_.bytes().size() >= (std::size_t{1} << 20)) flush();
  }
  void flush() {
    auto &bytes = fields_.bytes();
    crc_ = crc32(crc_, bytes.data(), bytes.size());
    if (!bytes.empty())
      ok_ = std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size() && ok_;
    bytes.clear();
  }
  // Flushing first makes the value cover the fields still waiting in the buffer. It must therefore
  // be taken before the checksum field itself is added.
  std::uint32_t crc() {
    flush();
    return crc_;
  }
  bool ok() const { return ok_; }

 private:
  std::FILE *stream_;
  Encoder fields_;
  std::uint32_t crc_ = 0;
  bool ok_ = true;
};

// A block's fields in the file's order, written by an Encoder or read by a
// Decoder alike, so that the two orders cannot drift apart.
template <class Coder, class Block>
void block_fields(Coder &fields, Block &block) {
  // These fields take 4 + 8 * 8 = 68 bytes, which must stay equal to block_bytes, since both the
  // promised size and the buffer in read_body are computed from it.
  fields.u32(block.contig);
  fields.i64(block.first);
  fields.i64(block.last);
  fields.u64(block.sites);
  fields.u64(block.registered);
  fields.u64(block.diverse);
  fields.u64(block.degrees);
  fields.f64(block.ht);
  fields.f64(block.hs);
}

// The order is all blocks, then all pair sums, then all population sums, the order read_body
// expects. Spilling after each item keeps the buffer near its limit.
void write_body(Sink &sink, const blocks::Record &record) {
  for (const blocks::Block &block : record.blocks) {
    block_fields(sink.fields(), block);
    sink.spill();
  }
  for (const auto *sums : {&record.pair_sums, &record.population_sums})
    for (double value : *sums) {
      sink.fields().f64(value);
      sink.spill();
    }
}

// ------------------------------------------------------------ reading

// Fields read from a stretch of bytes; past its end it answers false.
class Decoder {
 public:
  // The bytes are borrowed and must outlive the decoder.
  Decoder(const unsigned char *bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
  bool u32(std::uint32_t &value) { return unsigned_bytes(value, 4); }
  bool u64(std::uint64_t &value) { return unsigned_bytes(value, 8); }
  bool i64(std::int64_t &value) {
    std::uint64_t bits = 0;
    const bool read = u64(bits);
    value = static_cast<std::int64_t>(bits);
    return read;
  }
  bool f64(double &value) {
    std::uint64_t bits = 0;
    const bool read = u64(bits);
    value = std::bit_cast<double>(bits);
    return read;
  }
  bool text(std::string &value) {
    std::uint32_t size = 0;
    // The length is checked against the bytes left before anything is copied, so a corrupted
    // length ends in false and not in a read past the end.
    if (!u32(size) || size > left()) return false;
    value.assign(reinterpret_cast<const char *>(at_), size);
    at_ += size;
    return true;
  }
  bool texts(std::vector<std::string> &values) {
    std::uint32_t count = 0;
    // Each text takes at least the 4 bytes of its length.
    if (!u32(count) || count > left() / 4) return false;
    // The count has passed the check above, so a corrupted one cannot ask for a huge vector: with
    // 20 bytes left, more than 5 texts are refused.
    values.resize(count);
    return std::all_of(values.begin(), values.end(),
                       [this](std::string &value) { return text(value); });
  }
  bool at_end() const { return at_ == end_; }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
  template <typename Unsigned>
  bool unsigned_bytes(Unsigned &value, std::size_t count) {
    // On too few bytes neither the value nor the position changes.
    if (left() < count) return false;
    value = 0;
    // The byte is widened to the target type before the shift, or the high bytes of a 64-bit value
    // would be lost.
    for (std::size_t at = 0; at < count; ++at) value |= static_cast<Unsigned>(at_[at]) << (8 * at);
    at_ += count;
    return true;
  }
  const unsigned char *at_;
  const unsigned char *end_;
};

struct Closer {
  void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, Closer>;

// The file being read, with the CRC of what has been read and its name in
// every message.
class Source {
 public:
  explicit Source(const std::string &path) : path_(path), stream_(std::fopen(path.c_str(), "rb")) {
    if (!stream_) fail(std::string("cannot be read: ") + std::strerror(errno));
    // Only a regular file has a size known beforehand, and the later checks compare what the
    // header promises with that size before any large allocation. If this throws, the stream
    // member closes the file.
    struct stat status;
    if (::fstat(::fileno(stream_.get()), &status) != 0 || !S_ISREG(status.st_mode))
      fail("is not a file that can be read from its start to its end");
    size_ = static_cast<std::uint64_t>(status.st_size);
  }
  [[noreturn]] void fail(const std::string &what) const { throw Error(path_ + ": " + what); }
  std::uint64_t size() const { return size_; }
  // The CRC takes in exactly the bytes handed out, in reading order, so parts of the file must not
  // be skipped or read twice.
  void bytes(unsigned char *into, std::size_t count) {
    if (std::fread(into, 1, count, stream_.get()) != count)
      fail("is truncated: it ends before its sums do");
    crc_ = crc32(crc_, into, count);
  }
  std::vector<unsigned char> bytes(std::size_t count) {
    std::vector<unsigned char> read(count);
    bytes(read.data(), count);
    return read;
  }
  std::uint32_t crc() const { return crc_; }

 private:
  std::string path_;
  Stream stream_;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
};

// A file's header and the counts of what follows it.
struct Opening {
  // read_header fills the header, layout and contigs; the blocks and sums stay empty until
  // read_body.
  Sums sums;
  std::uint64_t blocks = 0;
  std::uint64_t pair_values = 0;
  std::uint64_t population_values = 0;
  std::uint64_t total_bytes = 0;
};

// The product is written only when it fits in 64 bits. The test for zero keeps the division valid.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t &product) {
  if (a != 0 && b > UINT64_MAX / a) return false;
  product = a * b;
  return true;
}

// The operands are passed by value, so the result may be written to a variable that is also an
// operand, as size_the_body does with its total.
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t &sum) {
  if (b > UINT64_MAX - a) return false;
  sum = a + b;
  return true;
}

// The bytes the header promises, in arithmetic that cannot wrap: a
// corrupted count must not pass for a small file.
bool size_the_body(Opening &opening, std::uint64_t header_length) {
  // The chain stops at the first overflow and answers false. With 10 blocks, 3 kept terms and 6
  // pairs there are 180 pair values, or 1440 bytes, beside 680 bytes of blocks. header_length
  // itself has already been held against the file's size, so adding the fixed lengths to it does
  // not wrap.
  const blocks::Layout &layout = opening.sums.record.layout;
  const std::uint64_t blocks = opening.blocks;
  std::uint64_t values = 0, body = 0, total = 0;
  return multiply(blocks, std::uint64_t{layout.kept()} * layout.pairs(), opening.pair_values) &&
         multiply(blocks, std::uint64_t{blocks::number_population_terms} * layout.populations,
                  opening.population_values) &&
         add(opening.pair_values, opening.population_values, values) && multiply(values, 8, body) &&
         multiply(blocks, block_bytes, total) && add(total, body, total) &&
         add(total, lead_bytes + header_length + checksum_bytes, opening.total_bytes);
}

void read_header(Source &source, Opening &opening) {
  Header &header = opening.sums.header;
  blocks::Record &record = opening.sums.record;
  const char *not_sums = "is not a pelmor sums file (made by pelmor-vcf --sums)";
  // Tested before reading, so a very short file of another kind is reported as not being a sums
  // file and not as truncated.
  if (source.size() < lead_bytes) source.fail(not_sums);
  const auto lead = source.bytes(lead_bytes);
  if (std::memcmp(lead.data(), magic, sizeof magic) != 0) source.fail(not_sums);
  Decoder fields(lead.data() + sizeof magic, lead_bytes - sizeof magic);
  std::uint32_t version = 0;
  std::uint64_t length = 0;
  // The results need no test, because the lead holds exactly the 12 bytes these two fields take.
  fields.u32(version);
  fields.u64(length);
  // The version is judged before the length is used or any header field decoded, as those belong
  // to the format this version names.
  if (version != format_version)
    source.fail("is a sums file of format " + std::to_string(version) +
                ", and this program reads format " + std::to_string(format_version));
  // The file is known to hold at least the lead, so the subtraction cannot wrap, and the bound
  // keeps a corrupted length from causing a large allocation.
  if (length > source.size() - lead_bytes) source.fail("is truncated: it ends within its header");
  const auto bytes = source.bytes(length);
  Decoder decoder(bytes.data(), bytes.size());
  // The fields come in the order of header_bytes, and at_end refuses a header with bytes left
  // over.
  if (!decoder.text(header.producer) || !decoder.texts(header.populations) ||
      !decoder.text(header.sample_size_rule) || !decoder.texts(header.distances) ||
      !decoder.text(header.filters) || !decoder.text(header.region) ||
      !decoder.u64(header.rule.block_bp) || !decoder.u64(header.rule.block_sites) ||
      !decoder.u32(record.layout.pair_terms) || !decoder.texts(record.contigs) ||
      !decoder.u64(opening.blocks) || !decoder.at_end())
    source.fail("is corrupted: its header does not read as a sums file's");
  // This must precede size_the_body, which derives the number of pairs from the number of
  // populations.
  record.layout.populations = static_cast<std::uint32_t>(header.populations.size());
  // A bit above the known pair terms would stand for sums this program has no place for. A rule
  // with neither a length nor a site count is refused as well, which keeps window_of from dividing
  // by zero later.
  if ((record.layout.pair_terms >> blocks::number_pair_terms) != 0 ||
      (header.rule.block_bp == 0 && header.rule.block_sites == 0))
    source.fail("is corrupted: its header does not read as a sums file's");
  if (!size_the_body(opening, length))
    source.fail("is corrupted: its header promises more sums than any file holds");
}

// Run before the body is read, so the sizes given to resize are backed by bytes really in the
// file. Extra bytes are refused as well as missing ones, so two files joined end to end do not
// pass as one.
void check_size(const Source &source, const Opening &opening) {
  if (source.size() < opening.total_bytes)
    source.fail("is truncated: its header promises " + std::to_string(opening.total_bytes) +
                " bytes, and it has " + std::to_string(source.size()));
  if (source.size() > opening.total_bytes)
    source.fail("has " + std::to_string(source.size() - opening.total_bytes) +
                " bytes after the end its header gives: it is not one sums file");
}

void read_values(Source &source, std::vector<double> &values, std::uint64_t count) {
  values.resize(count);
  // Decoding in stretches of 65536 values keeps the raw bytes in memory to 512 KiB. A count of
  // 100000 is read as 65536 and then 34464.
  constexpr std::size_t chunk = 1 << 16;
  std::vector<unsigned char> bytes(chunk * 8);
  for (std::uint64_t done = 0; done < count;) {
    const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, count - done));
    source.bytes(bytes.data(), now * 8);
    Decoder fields(bytes.data(), now * 8);
    for (std::size_t k = 0; k < now; ++k) fields.f64(values[done + k]);
    done += now;
  }
}

void read_body(Source &source, Opening &opening) {
  blocks::Record &record = opening.sums.record;
  record.blocks.resize(opening.blocks);
  // The buffer is exactly as long as the blocks need, so the decoder's answers are not looked at
  // in the loop.
  const auto bytes = source.bytes(opening.blocks * block_bytes);
  Decoder fields(bytes.data(), bytes.size());
  for (blocks::Block &block : record.blocks) {
    block_fields(fields, block);
  }
  read_values(source, record.pair_sums, opening.pair_values);
  read_values(source, record.population_sums, opening.population_values);
}

void check_sum(Source &source) {
  // Taken before the stored checksum is read, because source.bytes would add those four bytes to
  // the CRC too.
  const std::uint32_t computed = source.crc();
  unsigned char bytes[checksum_bytes];
  source.bytes(bytes, checksum_bytes);
  std::uint32_t stored = 0;
  Decoder(bytes, checksum_bytes).u32(stored);
  if (stored != computed) source.fail("is corrupted: its checksum does not match its contents");
}

// What a checksum cannot vouch for, in a file some other program made with
// a checksum of its own: blocks in site order on contigs it names.
void check_blocks(const Source &source, const blocks::Record &record) {
  for (std::size_t b = 0; b < record.blocks.size(); ++b) {
    const blocks::Block &block = record.blocks[b];
    const blocks::Block *before = b == 0 ? nullptr : &record.blocks[b - 1];
    // The contig index is tested first, as merging later uses it to look up a name. On one contig
    // a block must start after the last site of the one before: after 1 to 100, a block may start
    // at 101 but not at 100.
    const bool ordered = block.contig < record.contigs.size() && block.first <= block.last &&
                         (before == nullptr || block.contig > before->contig ||
                          (block.contig == before->contig && block.first > before->last));
    if (!ordered)
      source.fail("is corrupted: block " + std::to_string(b + 1) + " is out of site order");
  }
}

// ------------------------------------------------------------ merging

std::string listed(const std::vector<std::string> &items) {
  if (items.empty()) return "none";
  std::string text;
  for (const auto &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// When both are set, the number of sites is the one reported.
std::string rule_text(const blocks::Rule &rule) {
  return rule.block_sites != 0 ? "--block-sites " + std::to_string(rule.block_sites)
                               : "--block-bp " + std::to_string(rule.block_bp);
}

std::string filters_text(const std::string &filters) {
  return filters.empty() ? "no filters" : "the filters " + filters;
}

std::string other_populations(const std::vector<std::string> &here,
                              const std::vector<std::string> &there,
                              const std::string &first_name) {
  if (here.size() != there.size())
    return "has " + std::to_string(here.size()) + " populations, and " + first_name + " has " +
           std::to_string(there.size());
  // The caller has found the lists unequal, and here they have equal length, so a differing entry
  // exists and both iterators can be read. The number in the message counts from 1.
  const auto differs = std::mismatch(here.begin(), here.end(), there.begin());
  return "has other populations than " + first_name + ": population " +
         std::to_string(differs.first - here.begin() + 1) + " is '" + *differs.first +
         "' here and '" + *differs.second + "' there";
}

// Why `later` cannot follow `first`, in words of both files, or empty.
std::string disagreement(const Sums &first, const Sums &later, const std::string &first_name) {
  // Here a is the later file and b the first. The producer and the region are not compared, so
  // files may differ in them. The tests run in order, and only the first difference is reported.
  const Header &a = later.header;
  const Header &b = first.header;
  if (a.populations != b.populations)
    return other_populations(a.populations, b.populations, first_name);
  if (a.sample_size_rule != b.sample_size_rule)
    return "counts its sample sizes as '" + a.sample_size_rule + "', and " + first_name + " as '" +
           b.sample_size_rule + "'";
  if (a.rule.block_bp != b.rule.block_bp || a.rule.block_sites != b.rule.block_sites)
    return "was cut into blocks with " + rule_text(a.rule) + ", and " + first_name + " with " +
           rule_text(b.rule);
  if (a.filters != b.filters)
    return "was made with " + filters_text(a.filters) + ", and " + first_name + " with " +
           filters_text(b.filters);
  if (later.record.layout.pair_terms != first.record.layout.pair_terms ||
      a.distances != b.distances)
    return "holds the sums of other distances (" + listed(a.distances) + ") than " + first_name +
           " (" + listed(b.distances) + ")";
  return {};
}

// Positions count from 1. With a block_bp of 1000, positions 1 to 1000 are window 0 and 1001 is
// window 1.
std::uint64_t window_of(std::int64_t position, const blocks::Rule &rule) {
  return static_cast<std::uint64_t>(position - 1) / rule.block_bp;
}

// Whether the blocks of `later` can follow those of `merged` in site order:
// every contig of `later` is new, except that its first may go on with the
// last contig so far, from a block of its own.
std::string out_of_order(const blocks::Record &merged, const blocks::Record &later,
                         const blocks::Rule &rule, const std::string &previous) {
  // With no blocks on one side there is no neighbouring pair to compare.
  if (merged.blocks.empty() || later.blocks.empty()) return {};
  const blocks::Block &last = merged.blocks.back();
  const std::string &last_contig = merged.contigs[last.contig];
  const blocks::Block &first = later.blocks.front();
  const std::string &first_contig = later.contigs[first.contig];
  for (const std::string &contig : later.contigs) {
    // Only the contig of the later file's first block may already be known, and only if it is the
    // contig of the last block merged so far.
    const bool goes_on = contig == first_contig && contig == last_contig;
    if (!goes_on &&
        std::find(merged.contigs.begin(), merged.contigs.end(), contig) != merged.contigs.end())
      return "has sites of " + contig +
             ", which the files before it have already ended: give the files in " +
             "site order, each contig in one file or in files that follow each other";
  }
  if (first_contig != last_contig) return {};
  if (rule.block_sites != 0)
    return "goes on with " + last_contig + " of " + previous +
           ": with --block-sites the blocks of a contig are " +
           "counted from its first site, so a contig must be summed in one file (or give "
           "--block-bp)";
  // Comparing windows catches a block split between two files even if no site overlaps. With a
  // block_bp of 1000, a last block starting at 1500 and a next one at 1900 share window 1 and are
  // refused; one at 2001 is accepted.
  if (window_of(first.first, rule) <= window_of(last.first, rule))
    return "starts at " + last_contig + ":" + std::to_string(first.first) + ", in the block of " +
           previous + " that ends at " + std::to_string(last.last) +
           ": the regions of one contig must start at a block's first base (1 more than a multiple "
           "of --block-bp)";
  return {};
}

void append(blocks::Record &merged, const blocks::Record &later) {
  std::vector<std::uint32_t> contig_of(later.contigs.size());
  for (std::size_t c = 0; c < later.contigs.size(); ++c) {
    const auto found = std::find(merged.contigs.begin(), merged.contigs.end(), later.contigs[c]);
    // The index is right in both cases: a contig not found gives the list's present length, which
    // is the place push_back then puts it.
    contig_of[c] = static_cast<std::uint32_t>(found - merged.contigs.begin());
    if (found == merged.contigs.end()) merged.contigs.push_back(later.contigs[c]);
  }
  // Each block is copied so that its contig can be renumbered to the merged list, leaving the
  // later record unchanged.
  for (blocks::Block block : later.blocks) {
    block.contig = contig_of[block.contig];
    merged.blocks.push_back(block);
  }
  // The sums are joined in the same file order as the blocks, so block b's sums stay at block b's
  // place. This needs both records to have the same layout, which disagreement has checked.
  merged.pair_sums.insert(merged.pair_sums.end(), later.pair_sums.begin(), later.pair_sums.end());
  merged.population_sums.insert(merged.population_sums.end(), later.population_sums.begin(),
                                later.population_sums.end());
}

}  // namespace

// Inverting on the way in and out lets calls be chained: starting from 0, the CRC of one stretch
// passed in with the next gives the CRC of both together. An empty stretch returns the value
// unchanged.
std::uint32_t crc32(std::uint32_t crc, const unsigned char *bytes, std::size_t count) {
  const auto &table = crc_table();
  crc = ~crc;
  for (std::size_t k = 0; k < count; ++k) crc = table[(crc ^ bytes[k]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void write(const std::string &path, const Sums &sums) {
  output::File file = output::File::whole(path);
  if (!file.is_open()) throw Error(path + ": cannot be written: " + std::strerror(errno));
  Sink sink(file.stream());
  // Encoded before anything is written, since its size goes into the lead.
  const auto header = header_bytes(sums);
  Encoder &fields = sink.fields();
  fields.raw(magic, sizeof magic);
  fields.u32(format_version);
  fields.u64(header.size());
  fields.raw(header.data(), header.size());
  write_body(sink, sums.record);
  // This covers the lead, the header and the body. The checksum is added afterwards and so is not
  // part of what it covers.
  const std::uint32_t crc = sink.crc();
  sink.fields().u32(crc);
  sink.flush();
  errno = 0;
  const bool written = sink.ok();
  const int cause = errno;
  if (!file.commit() || !written)
    throw Error(path + ": cannot be written: " +
                std::strerror(cause != 0   ? cause
                              : errno != 0 ? errno
                                           : EIO));
}

// The order matters: the header gives the counts, check_size holds them against the file before
// read_body allocates, and the checksum is compared before the block order, so damage in the body
// is reported as damage and not as blocks out of order.
Sums read(const std::string &path) {
  Source source(path);
  Opening opening;
  read_header(source, opening);
  check_size(source, opening);
  read_body(source, opening);
  check_sum(source);
  check_blocks(source, opening.sums.record);
  return std::move(opening.sums);
}

namespace {

// The counts of the sums of every file, from their headers alone.
struct Counts {
  std::uint64_t blocks = 0, pair_values = 0, population_values = 0, largest_file = 0;
  // The size in memory, which differs from the size in the file because a Block is counted as the
  // compiler lays it out.
  std::uint64_t bytes(std::uint64_t blocks_, std::uint64_t values) const {
    return values * sizeof(double) + blocks_ * sizeof(blocks::Block);
  }
};

// Opens each file in turn and reads no further than its header. A file that is truncated or of
// another kind throws here, before any body is read.
Counts counts_of(const std::vector<std::string> &paths) {
  Counts counts;
  for (const auto &path : paths) {
    Source source(path);
    Opening opening;
    read_header(source, opening);
    check_size(source, opening);
    counts.blocks += opening.blocks;
    counts.pair_values += opening.pair_values;
    counts.population_values += opening.population_values;
    counts.largest_file =
        std::max(counts.largest_file,
                 counts.bytes(opening.blocks, opening.pair_values + opening.population_values));
  }
  return counts;
}

}  // namespace

std::uint64_t bytes_of(const std::vector<std::string> &paths) {
  // The merged sums, held at their full size from the first file on, and
  // the largest file as it is read.
  const Counts counts = counts_of(paths);
  // A single file is itself the merge, so only with two or more is a second record held beside the
  // merged one.
  return counts.bytes(counts.blocks, counts.pair_values + counts.population_values) +
         (paths.size() > 1 ? counts.largest_file : 0);
}

namespace {

// Part `k` after the parts before it, whose merge is `merged`.
void merge_into(Sums &merged, const Sums &later, const std::vector<std::string> &names,
                std::size_t k) {
  // merged still carries the first file's header, so the message names names[0], while the site
  // order is judged against the file just before, names[k - 1]. k must therefore be at least 1.
  std::string fault = disagreement(merged, later, names[0]);
  if (fault.empty())
    fault = out_of_order(merged.record, later.record, merged.header.rule, names[k - 1]);
  if (!fault.empty()) throw Error(names[k] + ": " + fault);
  // Reached only after both checks pass, so a refused part leaves the merged record as it was.
  append(merged.record, later.record);
  // Parts of different regions have no common region to state. Once cleared, the text stays empty
  // for the rest of the merge.
  if (merged.header.region != later.header.region) merged.header.region.clear();
}

}  // namespace

// The parts are taken by value so that the first can be moved into the result. They must stand in
// site order, and names must match them one to one.
Sums merge(std::vector<Sums> parts, const std::vector<std::string> &names) {
  if (parts.empty()) throw Error("no sums file to merge");
  Sums merged = std::move(parts.front());
  for (std::size_t k = 1; k < parts.size(); ++k) merge_into(merged, parts[k], names, k);
  return merged;
}

Sums read_and_merge(const std::vector<std::string> &paths) {
  if (paths.empty()) throw Error("no sums file to merge");
  // Going through the headers first finds an unreadable file early and gives the full sizes to
  // reserve, so the vectors do not grow again and again during the merge.
  const Counts counts = counts_of(paths);
  Sums merged = read(paths.front());
  merged.record.blocks.reserve(counts.blocks);
  merged.record.pair_sums.reserve(counts.pair_values);
  merged.record.population_sums.reserve(counts.population_values);
  // The part just read is a temporary that is freed before the next one is read, so one part at a
  // time stands beside the merged sums, as bytes_of reckons.
  for (std::size_t k = 1; k < paths.size(); ++k) merge_into(merged, read(paths[k]), paths, k);
  return merged;
}

}  // namespace sums_file
