// The check that a VCF line adds nothing to the header, held against what
// htslib's own parsing of the line then does to a copy of the header, and
// the workers' views of the header.
#include <gtest/gtest.h>
#include <htslib/vcf.h>

#include <cstdlib>
#include <string>

#include "header_view.h"

namespace {

constexpr char header_text[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=chr1,length=1000>\n"
    "##FILTER=<ID=q10,Description=\"Quality below 10\">\n"
    "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "##FORMAT=<ID=AD,Number=R,Type=Integer,Description=\"Allele depths\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\ts2\n";

struct Header {
  explicit Header(const char *text = header_text) {
    header = bcf_hdr_init("r");
    if (bcf_hdr_parse(header, const_cast<char *>(text)) != 0) std::abort();
  }
  ~Header() { bcf_hdr_destroy(header); }
  bcf_hdr_t *header;
};

struct Parsed {
  Parsed(const std::string &text, bcf_hdr_t *header) : record(bcf_init()) {
    kputsn(text.data(), text.size(), &line);
    status = vcf_parse(&line, header, record);
  }
  ~Parsed() {
    bcf_destroy(record);
    std::free(line.s);
  }
  kstring_t line{0, 0, nullptr};
  bcf1_t *record;
  int status;
};

struct Line_case {
  std::string line;
  bool defined;
};

class HeaderCheck : public ::testing::TestWithParam<Line_case> {};

// The check says a line adds nothing exactly when htslib's parsing of it
// leaves the header's dictionaries as they were and flags no tag or contig
// it had to make up.
TEST_P(HeaderCheck, AgreesWithWhatParsingDoesToTheHeader) {
  const Line_case &c = GetParam();
  Header fresh;
  EXPECT_EQ(vcf_header::defines_all_of(fresh.header, c.line), c.defined);
  const int ids = fresh.header->n[BCF_DT_ID], contigs = fresh.header->n[BCF_DT_CTG];
  Parsed parsed(c.line, fresh.header);
  const bool added = fresh.header->n[BCF_DT_ID] != ids || fresh.header->n[BCF_DT_CTG] != contigs ||
                     (parsed.record->errcode & (BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF)) != 0;
  EXPECT_EQ(!added, c.defined) << "vcf_parse returned " << parsed.status;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderCheck,
    ::testing::Values(Line_case{"chr1\t5\t.\tA\tG\t.\tPASS\tDP=3\tGT:AD\t0/1:1,2\t1/1:0,3", true},
                      Line_case{"chr1\t5\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1", true},
                      Line_case{"chr1\t5\t.\tA\tG\t.\tq10;PASS;\tDP=3;;\tGT\t0/1\t1/1", true},
                      // A line that ends early, and the bytes after a NUL, which htslib
                      // does not read.
                      Line_case{"chr1\t5\t.\tA\tG\t.\tq10", true},
                      Line_case{std::string("chr1\t5\t.\tA\tG\t.\t.\tDP=3\0;MQ=4", 24), true},
                      Line_case{"chr9\t5\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1", false},
                      Line_case{"chr1\t5\t.\tA\tG\t.\tq20\t.\tGT\t0/1\t1/1", false},
                      Line_case{"chr1\t5\t.\tA\tG\t.\t.\tDP=3;MQ=40\tGT\t0/1\t1/1", false},
                      Line_case{"chr1\t5\t.\tA\tG\t.\t.\tMQ\tGT\t0/1\t1/1", false},
                      // GT is a FORMAT tag, not an INFO key; DP the other way round.
                      Line_case{"chr1\t5\t.\tA\tG\t.\t.\tGT=1\tGT\t0/1\t1/1", false},
                      Line_case{"chr1\t5\t.\tA\tG\t.\t.\t.\tGT:DP\t0/1:3\t1/1:4", false},
                      Line_case{"chr1\t5\t.\tA\tG\t.\t.\t.\t:GT\t0/1\t1/1", false}));

TEST(HeaderCheck, FormatKeysOfAHeaderWithoutSamplesAddNothing) {
  Header sites_only(
      "##fileformat=VCFv4.2\n##contig=<ID=chr1>\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n");
  EXPECT_TRUE(vcf_header::defines_all_of(sites_only.header, "chr1\t5\t.\tA\tG\t.\t.\t.\tXY\t0/1"));
}

// A worker parses through its view as it would against the header, and its
// FORMAT buffer is its own.
TEST(HeaderView, ParsesAsTheHeaderDoesWithABufferOfItsOwn) {
  Header shared;
  const std::string line = "chr1\t5\trs5\tA\tG,T\t30\tq10\tDP=7\tGT:AD\t0/1:1,2,0\t2|2:0,0,4";
  Parsed direct(line, shared.header);
  ASSERT_EQ(direct.status, 0);
  const kstring_t header_buffer = shared.header->mem;
  vcf_header::View first, second;
  Parsed through_first(line, first.of(shared.header));
  Parsed through_second(line, second.of(shared.header));
  ASSERT_EQ(through_first.status, 0);
  EXPECT_EQ(shared.header->mem.s, header_buffer.s);
  EXPECT_NE(first.of(shared.header)->mem.s, second.of(shared.header)->mem.s);
  kstring_t expected{0, 0, nullptr}, got{0, 0, nullptr};
  ASSERT_EQ(vcf_format(shared.header, direct.record, &expected), 0);
  ASSERT_EQ(vcf_format(shared.header, through_second.record, &got), 0);
  EXPECT_STREQ(got.s, expected.s);
  std::free(expected.s);
  std::free(got.s);
}

}  // namespace
