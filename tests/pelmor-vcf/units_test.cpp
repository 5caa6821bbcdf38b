// The parts of pelmor-vcf that need no file: the population map, the
// command line and the allele counts of one site.
#include <gtest/gtest.h>
#include <htslib/vcf.h>

#include <string>
#include <vector>

#include "popmap.h"
#include "settings.h"
#include "site.h"

namespace {

using popmap::read_population_map;

TEST(VcfPopulationMap, ReadsSamplesInOrderOfFirstAppearance) {
  // The text mixes the line endings the reader has to take: CRLF, and the lone CR after "s3
  // north", which also ends a line. The header is recognised whatever its case, and the last line
  // needs no newline.
  const auto map = read_population_map(
      "# sampled in 2019\r\nSample\tPOP\r\ns1 north\r\n\r\n s2\t south  # late\r\ns3 north\rs4 "
      "east");
  EXPECT_EQ(map.populations, (std::vector<std::string>{"north", "south", "east"}));
  ASSERT_EQ(map.samples.size(), 4u);
  // Populations are indices into map.populations, so s3 goes back to 0. Lines are counted in the
  // text as written: the comment, the header and the blank line take 1, 2 and 4, which leaves 3,
  // 5, 6 and 7 for the samples.
  const std::size_t populations[] = {0, 1, 0, 2}, lines[] = {3, 5, 6, 7};
  const char *const names[] = {"s1", "s2", "s3", "s4"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(map.samples[i].name, names[i]);
    EXPECT_EQ(map.samples[i].population, populations[i]);
    EXPECT_EQ(map.samples[i].line, lines[i]);
  }
  // Only the first line may be the header; later it is a sample.
  EXPECT_EQ(read_population_map("s1 a\nsample pop\n").samples[1].name, "sample");
}

// The 1000 Genomes panel: a header, four tab-separated columns, the
// populations taken from the column named or from the second.
TEST(VcfPopulationMap, ReadsAPanelByTheNameOfItsColumn) {
  // The header ends in two empty fields that no data line has. They must neither hide the named
  // columns nor make the shorter lines faulty.
  const char panel[] =
      "sample\tpop\tsuper_pop\tgender\t\t\nHG1\tGBR\tEUR\tmale\nNA2\tYRI\tAFR\tfemale\n"
      "HG3\tCEU\tEUR\tfemale\n";
  EXPECT_EQ(read_population_map(panel).populations,
            (std::vector<std::string>{"GBR", "YRI", "CEU"}));
  EXPECT_EQ(read_population_map(panel, "pop").populations,
            (std::vector<std::string>{"GBR", "YRI", "CEU"}));
  const auto by_super = read_population_map(panel, "super_pop");
  EXPECT_EQ(by_super.populations, (std::vector<std::string>{"EUR", "AFR"}));
  EXPECT_EQ(by_super.samples[2].population, 0u);
  EXPECT_EQ(by_super.samples[2].line, 4u);
  // A named column takes the first line as the header, whatever its first
  // field; further fields of a line are ignored.
  EXPECT_EQ(read_population_map("id group\ns1 a extra\n", "group").samples[0].name, "s1");
}

TEST(VcfPopulationMap, FaultsNameTheirLine) {
  // Each row gives a map, the column asked for (empty for none), and the line and text of the
  // fault. A map without samples is reported at its last line: 2 for a comment and a header, since
  // the final newline starts no third line, and 1 for an empty text. A repeated sample is a fault
  // even when both lines give the same population.
  const struct {
    const char *text;
    const char *column;
    std::size_t line;
    const char *what;
  } cases[] = {
      {"s1 a\ns2\n", "", 2,
       "the line has 1 field; a line of the population map reads: sample population"},
      {"s1 a\ns2 b\ns1 b\n", "", 3,
       "sample s1 is already on line 1 (a sample belongs to one population)"},
      {"s1 a\ns1 a\n", "", 2,
       "sample s1 is already on line 1 (a sample belongs to one population)"},
      {"# nothing\nsample pop\n", "", 2, "the population map names no sample"},
      {"", "", 1, "the population map names no sample"},
      {"sample pop super_pop\ns1 a A\n\ns2 b\n", "super_pop", 4,
       "the line has 2 fields, and the population is field 3 (super_pop)"},
      {"sample pop\ns1 a\n", "sample", 1,
       "the header names no column sample after the samples' (its columns: sample, pop)"},
      {"# panel\nsample pop\n", "pop", 2, "the population map names no sample"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_population_map(c.text, c.column);
      // Reached only when the call above returns, so a map that is wrongly accepted fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << "read without a fault";
    } catch (const popmap::Map_error &error) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_STREQ(error.what(), c.what);
    }
  }
}

// Taking the vector by value lets a case write its arguments as a braced list and hands the parser
// a named object. The program's own name is not among the arguments.
vcf_settings::Settings parsed(std::vector<std::string> arguments) {
  return vcf_settings::parse_command_line(arguments);
}

TEST(VcfCommandLine, OptionsAndTheirValues) {
  // Values come in both forms, as the next argument and after an equals sign, and the input
  // follows the options.
  const auto settings = parsed({"--popmap", "m.txt", "--pass", "--biallelic", "--snps",
                                "--min-maf=0.05", "--region", "chr2:10-20", "--thin", "1000",
                                "--max-loci=50", "--seed", "7", "--threads", "3", "in.vcf.gz"});
  EXPECT_EQ(settings.popmap, "m.txt");
  EXPECT_EQ(settings.input, "in.vcf.gz");
  EXPECT_TRUE(settings.pass && settings.biallelic && settings.snps);
  // The comparison is exact, so the parser must arrive at the same double as the literal, not
  // merely one close to it.
  EXPECT_EQ(settings.min_maf, 0.05);
  EXPECT_EQ(settings.region, "chr2:10-20");
  EXPECT_EQ(settings.thin, 1000u);
  EXPECT_EQ(settings.max_loci, 50u);
  EXPECT_EQ(settings.seed, 7u);
  EXPECT_EQ(settings.threads, 3u);
  // The options are written out in one form however they were given: --min-maf=0.05 comes back
  // with a space. The seed shares an entry with --max-loci, and the map, the thread count and the
  // input are left out.
  EXPECT_EQ(settings.filter_options(),
            (std::vector<std::string>{"--pass", "--biallelic", "--snps", "--min-maf 0.05",
                                      "--region chr2:10-20", "--thin 1000",
                                      "--max-loci 50 --seed 7"}));
  const auto by_population =
      parsed({"--popmap", "panel", "--pop-column", "super_pop", "--skip-empty-populations",
              "--drop-population", "--min-call-rate=0.8", "--missing", "m.tsv", "in.vcf"});
  EXPECT_EQ(by_population.pop_column, "super_pop");
  EXPECT_TRUE(by_population.skip_empty_populations && by_population.drop_population);
  EXPECT_EQ(by_population.min_call_rate, 0.8);
  EXPECT_EQ(by_population.missing, "m.tsv");
  // Of these options only the two that filter are listed. The column choice,
  // --skip-empty-populations and the --missing file do not appear.
  EXPECT_EQ(by_population.filter_options(),
            (std::vector<std::string>{"--drop-population", "--min-call-rate 0.8"}));
  // A lone dash is taken as the input's name, not as an option. After a double dash, as in the
  // next check, even a name that begins with dashes is the input.
  EXPECT_EQ(parsed({"--popmap", "m", "-"}).input, "-");
  EXPECT_EQ(parsed({"--popmap", "m", "--", "--odd name"}).input, "--odd name");
  // Asking for the version must succeed without a map or an input, both of which are otherwise
  // required.
  EXPECT_TRUE(parsed({"--version"}).version);
  const auto sums = parsed({"--popmap", "m", "--sums", "chr1.sums", "--block-sites=500", "in.bcf"});
  EXPECT_EQ(sums.sums, "chr1.sums");
  EXPECT_EQ(sums.block_sites, 500u);
  // With --sums and no block option, blocks are 1000000 long by default.
  EXPECT_EQ(parsed({"--popmap", "m", "--sums", "s", "in.bcf"}).block_bp, 1000000u);
  EXPECT_EQ(parsed({"--popmap", "m", "--sums", "s", "--block-bp", "20000", "in.bcf"}).block_bp,
            20000u);
}

TEST(VcfCommandLine, BadUseIsRefusedWithTheReason) {
  // Numbers must be read to their end and lie in range: "5%" and "1e3" are refused whole, not cut
  // to 5 and 1. A minor allele frequency cannot pass 0.5, as the second most common allele never
  // has more than half the copies. An option with nothing after it needs a value, whereas
  // "--threads=" has one that is empty and fails as a number.
  const struct {
    std::vector<std::string> arguments;
    const char *what;
  } cases[] = {
      {{"in.vcf"}, "no population map named (--popmap MAP)"},
      {{"--popmap", "m"}, "no VCF file named"},
      {{"--popmap", "m", "a.vcf", "b.vcf"}, "one VCF file at a time: b.vcf follows a.vcf"},
      {{"--popmap"}, "--popmap needs a value"},
      {{"--popmap", "m", "--frobnicate", "a.vcf"}, "unknown option --frobnicate"},
      {{"--popmap", "m", "--pass=1", "a.vcf"}, "unknown option --pass=1"},
      {{"--popmap", "m", "--min-maf", "0.6", "a.vcf"},
       "--min-maf takes a frequency from 0 to 0.5, not \"0.6\""},
      {{"--popmap", "m", "--min-maf", "5%", "a.vcf"},
       "--min-maf takes a frequency from 0 to 0.5, not \"5%\""},
      {{"--popmap", "m", "--thin", "0", "a.vcf"},
       "--thin takes a whole number of at least 1, not \"0\""},
      {{"--popmap", "m", "--thin", "-5", "a.vcf"},
       "--thin takes a whole number of at least 1, not \"-5\""},
      {{"--popmap", "m", "--max-loci", "1e3", "a.vcf"},
       "--max-loci takes a whole number of at least 1, not \"1e3\""},
      {{"--popmap", "m", "--threads=", "a.vcf"},
       "--threads takes a whole number of at least 1, not \"\""},
      {{"--popmap", "m", "--region=", "a.vcf"}, "--region takes CHR or CHR:FROM-TO"},
      {{"--popmap", "m", "--min-call-rate", "1.5", "a.vcf"},
       "--min-call-rate takes a fraction from 0 to 1, not \"1.5\""},
      {{"--popmap", "m", "--pop-column=", "a.vcf"},
       "--pop-column takes the name of a column of the map's header"},
      {{"--popmap", "m", "--missing=", "a.vcf"}, "--missing takes a file name"},
      {{"--popmap", "m", "--sums=", "a.vcf"}, "--sums takes a file name"},
      {{"--popmap", "m", "--block-bp", "0", "--sums", "s", "a.vcf"},
       "--block-bp takes a whole number of at least 1, not \"0\""},
      {{"--popmap", "m", "--block-bp", "1000", "a.vcf"},
       "--block-bp cuts the sites of a sums file into blocks: give --sums OUT.sums as well"},
      {{"--popmap", "m", "--block-sites", "10", "a.vcf"},
       "--block-sites cuts the sites of a sums file into blocks: give --sums OUT.sums as well"},
      {{"--popmap", "m", "--sums", "s", "--block-bp", "1000", "--block-sites", "10", "a.vcf"},
       "--block-bp and --block-sites are two ways to cut blocks: give one"},
      {{"--popmap", "m", "--sums", "s", "--max-loci", "10", "a.vcf"},
       "--max-loci draws the loci of a data file; a sums file keeps every site (use --thin)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      parsed(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const vcf_settings::Usage_error &error) {
      EXPECT_STREQ(error.what(), c.what);
    }
  }
}

// Fills the unused places of a sample whose ploidy is below the width of the genotype array.
constexpr std::int32_t end_ = bcf_int32_vector_end;
constexpr std::int32_t missing = bcf_gt_missing;
// BCF stores an allele as (index + 1) * 2, plus 1 when phased: u(0) is 2, u(1) is 4 and p(2) is 7.
// Zero is thus left for the missing allele.
std::int32_t u(int allele) { return bcf_gt_unphased(allele); }
std::int32_t p(int allele) { return bcf_gt_phased(allele); }

TEST(VcfSiteCounts, AnyPloidyPhasedOrNotMissingAllelesNotCounted) {
  // Three values per sample: the triploid 0/1/2, the haploid 1, the diploid
  // 0|. with one missing allele, the fully missing ./.; the diploid 2|2 of a
  // sample in no population; the triploid 1/1/1.
  const std::vector<std::int32_t> gt = {u(0), u(1),    u(2), u(1),    end_,    end_,
                                        p(0), missing, end_, missing, missing, end_,
                                        p(2), p(2),    end_, u(1),    u(1),    u(1)};
  // One entry per sample, in the order of the genotypes; -1 marks a sample that belongs to no
  // population, whose alleles must not be counted.
  const std::vector<int> population_of = {0, 0, 1, 1, -1, 1};
  vcf_site::Tally tally;
  tally.reset(2, 3);
  vcf_site::Bad_allele bad{};
  ASSERT_TRUE(vcf_site::count_genotypes(gt.data(), 6, 3, population_of, tally, bad));
  // Counts run population by population, three alleles each. Samples 0 and 1 give 1, 2, 1; samples
  // 2, 3 and 5 give 1, 3, 0, and the 2|2 of sample 4 appears nowhere.
  EXPECT_EQ(tally.counts, (std::vector<std::uint32_t>{1, 2, 1, 1, 3, 0}));
  // These are called allele copies, not samples: 3 + 1 in the first population, 1 + 0 + 3 in the
  // second. The thresholds below, 2 and 5, are held against them.
  EXPECT_EQ(tally.called, (std::vector<std::uint32_t>{4, 4}));
  EXPECT_TRUE(vcf_site::every_population_called(tally, 2));
  EXPECT_FALSE(vcf_site::every_population_called(tally, 5));
  // Pooled 2, 5, 1 of 8: the second most common allele is REF.
  EXPECT_EQ(vcf_site::minor_allele_frequency(tally), 0.25);

  // The ALT allele 2 carried only by the sample in no population is left out.
  const vcf_site::Locus locus = vcf_site::make_locus(tally, {"A", "C", "<DEL>"}, "chr1_5");
  // Allele 2 stays because sample 0 carries one copy of it, even though the second population has
  // none.
  EXPECT_EQ(locus.alleles, (std::vector<std::string>{"A", "C", "<DEL>"}));
  // The tally is used again for another site, so the reset must clear the counts of the first.
  tally.reset(2, 3);
  const std::vector<std::int32_t> no_third = {u(0), u(1), end_, u(1), u(1), end_};
  ASSERT_TRUE(vcf_site::count_genotypes(no_third.data(), 2, 3, {0, 1}, tally, bad));
  const vcf_site::Locus two = vcf_site::make_locus(tally, {"A", "C", "<DEL>"}, "chr1_5");
  EXPECT_EQ(two.alleles, (std::vector<std::string>{"A", "C"}));
  // Dropping the uncarried third allele also closes up the counts: 1, 1, 0 and 0, 2, 0 become two
  // per population, so they stay in step with the list of alleles.
  EXPECT_EQ(two.counts, (std::vector<std::uint32_t>{1, 1, 0, 2}));
  EXPECT_FALSE(two.monomorphic());
}

TEST(VcfSiteCounts, MonomorphicAndUncalledSites) {
  vcf_site::Tally tally;
  tally.reset(1, 2);
  // A diploid 1/1 and a haploid 1 make three copies of ALT and none of REF. The site does not
  // vary, and the one allele it keeps is ALT.
  const std::vector<std::int32_t> gt = {u(1), u(1), u(1), end_};
  vcf_site::Bad_allele bad{};
  ASSERT_TRUE(vcf_site::count_genotypes(gt.data(), 2, 2, {0, 0}, tally, bad));
  EXPECT_EQ(vcf_site::minor_allele_frequency(tally), 0.0);
  const vcf_site::Locus locus = vcf_site::make_locus(tally, {"G", "T"}, "x");
  EXPECT_TRUE(locus.monomorphic());
  EXPECT_EQ(locus.alleles, (std::vector<std::string>{"T"}));
  tally.reset(1, 2);
  // Nothing has been counted since the reset, so the total is zero. The result must be 0 and not
  // 0/0, which would be NaN and equal to nothing.
  EXPECT_EQ(vcf_site::minor_allele_frequency(tally), 0.0);
}

TEST(VcfSiteCounts, AGenotypeHtslibCouldNotFillIsNotCounted) {
  vcf_site::Tally tally;
  tally.reset(1, 2);
  // bcf_int32_missing is the smallest 32-bit integer, not the zero of a missing allele. It must be
  // recognised before decoding, which would turn it into a large negative index; here it is
  // skipped without an error.
  const std::vector<std::int32_t> gt = {bcf_int32_missing, end_, u(0), u(1)};
  vcf_site::Bad_allele bad{};
  ASSERT_TRUE(vcf_site::count_genotypes(gt.data(), 2, 2, {0, 0}, tally, bad));
  EXPECT_EQ(tally.counts, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(tally.called, (std::vector<std::uint32_t>{2}));
}

// Beside an index past the ALTs, BCF values below the missing and end
// markers decode to negative indices (bcftools shows "-2/1"); counted, they
// would land in the previous population's alleles or before the counts.
TEST(VcfSiteCounts, AnAlleleTheSiteLacksIsFound) {
  // An allele is decoded as (value >> 1) - 1. So -2 and -1 both give -2, -126 gives -63 - 1 = -64,
  // and the value just above the end marker gives -(1 << 30).
  const struct {
    std::int32_t value;
    int allele;
  } cases[] = {{u(2), 2}, {-2, -2}, {-1, -2}, {-126, -64}, {bcf_int32_vector_end + 1, -(1 << 30)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    vcf_site::Tally tally;
    tally.reset(2, 2);
    // The faulty value is the first allele of sample 1, which is alone in the second population.
    // With two alleles per population, index -2 there would fall on 2 - 2 = 0, the first
    // population's REF.
    const std::vector<std::int32_t> gt = {u(0), u(1), c.value, u(1)};
    vcf_site::Bad_allele bad{};
    EXPECT_FALSE(vcf_site::count_genotypes(gt.data(), 2, 2, {0, 1}, tally, bad));
    EXPECT_EQ(bad.sample, 1u);
    EXPECT_EQ(bad.allele, c.allele);
    EXPECT_EQ(tally.count(0, 0) + tally.count(0, 1),
              2u);  // nothing counted into the first population
  }
}

}  // namespace
