// The built pelmor-vcf run as a user runs it: small VCF fixtures whose
// counts were worked out by hand, the same data as plain, gzip, bgzip and
// BCF files (made with bgzip, gzip and bcftools), every filter, and every
// fault with exit status 1, its position and nothing on the standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The macro comes from the build and names the fixture directory. The hand-made outputs are
// reached through ".." as its sibling, so they are read in place and never copied into a
// workspace, where a command under test could overwrite them.
const std::string fixtures = VCF_FIXTURES;
const std::string expected_dir = std::string(VCF_FIXTURES) + "/../expected";

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives ""
// and no error of its own, so a misspelt expected file shows up as a mismatch with the program's
// output.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


// The status stays -1 unless the shell that ran the program exited normally, so -1 cannot be
// mistaken for an exit status, which lies in 0 to 255.
struct Result {
  int status = -1;
  std::string out, err;
};

// A fresh directory holding copies of the fixtures, where shell commands and
// the converter run.
class Workspace {
 public:
  // mkdtemp writes the generated name over the six X's, so it needs a writable buffer that ends in
  // them, hence pattern.data() on a local string. A directory for each object lets tests run side
  // by side without sharing stdout.txt or the files their setups write.
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "pelmor_vcf_XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data());
    // Copies are needed because setups change the files: `bgzip filters.vcf`, for one, replaces
    // the VCF by filters.vcf.gz. A new file in the fixture directory reaches every test without
    // being listed anywhere.
    for (const auto &entry : fs::directory_iterator(fixtures))
      fs::copy(entry.path(), directory_ / entry.path().filename());
  }
  // Runs on an early return from a failed ASSERT as well. Whatever a test wants from the
  // directory, such as calls.tsv, has to be read while the Workspace is alive.
  ~Workspace() { fs::remove_all(directory_); }

  const fs::path &path() const { return directory_; }

  // Runs a shell command in the directory; fails the test when it fails.
  void shell(const std::string &command) const {
    // The parentheses make the redirection cover a whole chain of commands and not just its last
    // one, and the `&&` after cd keeps a setup from running in the caller's directory. The quotes
    // allow spaces in the temporary path.
    const std::string line =
        "cd '" + directory_.string() + "' && (" + command + ") >/dev/null 2>&1";
    // ASSERT_EQ requires a function returning void, and it returns from shell() alone: the test
    // counts as failed, but its body goes on after the call. When a setup fails, look at this
    // message first and at the later mismatches second.
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }

  // The arguments are pasted unquoted into a shell line, so the shell splits them at spaces. The
  // program starts inside the workspace, which is why messages can be compared with bare names
  // such as "bad.vcf:chr1:120". With /dev/null as the default input, a program that reads standard
  // input by mistake sees its end at once instead of waiting.
  Result run(const std::string &arguments, const std::string &input = "/dev/null") const {
    // PELMOR_VCF_BINARY has to be a string literal, since it is joined to its neighbours by
    // literal concatenation. The single quotes around it belong to the shell line.
    const std::string line = "cd '" + directory_.string() + "' && '" PELMOR_VCF_BINARY "' " +
                             arguments + " <" + input + " >stdout.txt 2>stderr.txt";
    // std::system gives a wait status, not an exit code, so it must be unpacked. A program killed
    // by a signal appears as 128 plus the signal number when the shell reports it, or as -1 when
    // the shell itself was ended; neither equals the 0 or 1 that the tests expect.
    const int status = std::system(line.c_str());
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The next run overwrites both files, so their text is taken into the Result now. That is what
    // lets a test hold the results of several runs and compare them.
    result.out = read_file(directory_ / "stdout.txt");
    result.err = read_file(directory_ / "stderr.txt");
    return result;
  }

 private:
  fs::path directory_;
};

// Drops the line that names the input file, so that outputs from differently named inputs can be
// compared. In text without a newline, find gives npos, npos + 1 wraps to 0, and the whole text
// comes back.
std::string without_first_line(const std::string &text) { return text.substr(text.find('\n') + 1); }

// Collects what follows "@L " in output order, repeats included, so comparing two lists checks
// order as well as membership: "@L chr1_400" gives "chr1_400". The rfind with position 0 tests for
// a prefix without searching the rest of the line.
std::vector<std::string> locus_titles(const std::string &text) {
  std::vector<std::string> titles;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("@L ", 0) == 0) titles.push_back(line.substr(3));
  return titles;
}

// Returns the first line that begins with `start`, without its newline, or "" if there is none.
// The match includes the preceding newline, so `start` is not found in the middle of a line, and
// neither is the very first line of the text. A last line without a newline is returned to its
// end, because substr clips the length.
std::string line_with(const std::string &text, const std::string &start) {
  std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  at += 1;
  return text.substr(at, text.find('\n', at) - at);
}

// `messages` is the entire standard error, compared exactly, so a new note or a changed word in
// the program fails these cases. Failure_case, in contrast, looks at the last line alone.
struct Golden_case {
  const char *name;
  const char *arguments;
  const char *expected;  // in tests/pelmor-vcf/expected
  const char *messages;  // the standard error
};

// The class exists to carry the parameter. Its instances run under the suite name
// Fixtures/VcfConverts, with the prefix of the instantiation, so the plain TEST(VcfConverts, ...)
// further down forms a separate suite. Without that prefix, gtest would reject two fixture classes
// in one suite. VcfFilters is used in the same two ways.
class VcfConverts : public ::testing::TestWithParam<Golden_case> {};

TEST_P(VcfConverts, ToTheFileWorkedOutByHand) {
  const Golden_case &c = GetParam();
  Workspace work;
  // The three checks are EXPECTs so that a failing case reports its status, its data and its
  // messages together; the messages usually explain the other two.
  Result result = work.run(c.arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, read_file(expected_dir + "/" + c.expected));
  EXPECT_EQ(result.err, c.messages);
}

// mixed_ploidy.vcf: VCFv4.0 without ##contig lines and with an INFO field
// the header does not define; haploid, diploid and triploid samples, phased
// and not, with missing alleles, and an ALT no population carries. On
// several threads the contigs the header lacks are named once, in file
// order, in pelmor-vcf's words (not htslib's hint to index the file).
constexpr char mixed_ploidy_messages[] =
    "pelmor-vcf: note: the VCF header defines no contig chr1, chr2 (a VCF of version 4.0 or before "
    "may list none); "
    "their sites are read all the same\n"
    "pelmor-vcf: note: 5 sites read; left out: 1 with fewer than 2 called alleles in some "
    "population (the first at "
    "chr2:5)\n"
    "pelmor-vcf: note: the populations lacking calls at most sites: mixed 1 of 5 sites; --missing "
    "FILE tabulates "
    "every population\n";

// The two mixed-ploidy cases share one data file and one message text and differ in --threads
// alone, so output that depends on the thread count fails one of them. The lambda turns `name`
// into the last part of the test name; gtest demands that it be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, VcfConverts,
    ::testing::Values(
        Golden_case{"diploid_sites", "--popmap two_herds.map diploid.vcf", "diploid.dat",
                    "pelmor-vcf: note: 1 sample of the VCF not in the population map, ignored\n"
                    "pelmor-vcf: warning: 1 sample of the population map not in the VCF: zz\n"
                    "pelmor-vcf: note: 7 sites read; left out: 1 with fewer than 2 called alleles "
                    "in some population "
                    "(the first at chr2:160)\n"
                    "pelmor-vcf: note: the populations lacking calls at most sites: north 1 of 7 "
                    "sites; --missing FILE "
                    "tabulates every population\n"},
        Golden_case{"old_file_of_mixed_ploidy",
                    "--threads 1 --popmap mixed_ploidy.map mixed_ploidy.vcf", "mixed_ploidy.dat",
                    mixed_ploidy_messages},
        Golden_case{"old_file_of_mixed_ploidy_on_four_threads",
                    "--threads 4 --popmap mixed_ploidy.map mixed_ploidy.vcf", "mixed_ploidy.dat",
                    mixed_ploidy_messages}),
    [](const auto &info) { return std::string(info.param.name); });

// Every input is made from diploid.vcf during the test, so the formats cannot drift apart from one
// another or from diploid.dat, which the golden case also checks.
TEST(VcfConverts, PlainGzipBgzipBcfAndStandardInputAlike) {
  Workspace work;
  // Plain gzip and bgzip files both end in .gz, yet only the second is cut into independent
  // blocks, so both are tried. The `&&` chain makes a missing tool fail the setup itself.
  work.shell(
      "gzip -c diploid.vcf > plain_gzip.vcf.gz && bgzip -c diploid.vcf > bgzip.vcf.gz && "
      "bcftools view -Ob -o binary.bcf diploid.vcf");
  // The first line of the data file names the input, so it is cut here and checked by itself for
  // each input below.
  const std::string expected = without_first_line(read_file(expected_dir + "/diploid.dat"));
  for (const char *input : {"plain_gzip.vcf.gz", "bgzip.vcf.gz", "binary.bcf"}) {
    for (const char *threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(input) + " with --threads " + threads);
      Result result =
          work.run(std::string("--threads ") + threads + " --popmap two_herds.map " + input);
      EXPECT_EQ(result.status, 0) << result.err;
      // Taking the line up to its newline and comparing it whole also proves that nothing follows
      // the file name.
      EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
                std::string("/* pelmor data file converted by pelmor-vcf from the VCF file ") +
                    input);
      EXPECT_EQ(without_first_line(result.out), expected);
    }
  }
  // "-" is the standard input, even beside a file of that name.
  work.shell("iconv -f UTF-8 -t UTF-16 diploid.vcf > ./-");
  // The file named "-" holds UTF-16 text, which pelmor-vcf refuses as an input file. If the
  // program opened it instead of the redirected binary.bcf, the status would be 1 and not 0.
  Result piped = work.run("--popmap two_herds.map -", "binary.bcf");
  EXPECT_EQ(piped.status, 0) << piped.err;
  // Standard input has no file name, so the heading carries the words "(standard input)" where it
  // would name the file.
  EXPECT_EQ(piped.out.substr(0, piped.out.find('\n')),
            "/* pelmor data file converted by pelmor-vcf from the VCF file (standard input)");
  EXPECT_EQ(without_first_line(piped.out), expected);
}

// Rounds of 128 lines on two threads: the FORMAT tag DP and the contig chr3,
// which the header lacks, first appear in the third and the fourth round,
// read while the workers parse the round before. The contig is named once,
// in pelmor-vcf's words (htslib's own warnings are silenced), and the sites
// after them are counted as on one thread.
TEST(VcfConverts, DefinitionsTheHeaderLacksAreLearnedOnceOnAnyThreads) {
  Workspace work;
  // The first seven lines of filters.vcf are its header through the #CHROM line. Then follow 400
  // sites on chr1, with DP from site 301 on, and 200 on chr3. In rounds of 128, site 301 falls in
  // the third (257 to 384) and the first chr3 site, the 401st, in the fourth (385 to 512).
  // Changing these counts moves the new definitions to other rounds.
  work.shell(
      "head -7 filters.vcf > late.vcf && "
      "seq 1 400 | awk '{print \"chr1\\t\" $1 \"\\t.\\tA\\tG\\t.\\t.\\t.\\t\" "
      "($1 > 300 ? \"GT:DP\\t0/1:5\\t0/0:5\\t1/1:5\\t0/1:5\" : \"GT\\t0/1\\t0/0\\t1/1\\t0/1\")}' "
      ">> late.vcf && "
      "seq 1 200 | awk '{print \"chr3\\t\" $1 "
      "\"\\t.\\tC\\tT\\t.\\t.\\t.\\tGT\\t0/0\\t0/0\\t0/1\\t1/1\"}' >> late.vcf");
  // This is the whole standard error, the same for each thread count. 400 + 200 sites make the
  // 600, and with none left out the note gives no "the first at".
  const std::string warnings =
      "pelmor-vcf: note: the VCF header defines no contig chr3 (a VCF of version 4.0 or before may "
      "list none); its "
      "sites are read all the same\n"
      "pelmor-vcf: note: 600 sites read; left out: 0 with fewer than 2 called alleles in some "
      "population\n";
  for (const char *threads : {"1", "2", "5"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    Result result =
        work.run(std::string("--threads ") + threads + " --popmap filters.map late.vcf");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, warnings);
    const std::vector<std::string> titles = locus_titles(result.out);
    // An ASSERT, because the lines below index the vector and operator[] does not check its range.
    ASSERT_EQ(titles.size(), 600u);
    // The generated sites have "." as their ID, so their titles are contig and position. Indices
    // 399 and 400 are the last chr1 site and the first chr3 site, where a round processed out of
    // order would show.
    EXPECT_EQ(titles[399], "chr1_400");
    EXPECT_EQ(titles[400], "chr3_1");
    // Each population has two diploid samples, so 4 called alleles. At chr1:400, 0/1 and 0/0 give
    // 3 A and 1 G, hence "0.75 0.25 4", and 1/1 and 0/1 give the reverse. At chr3:1, 0/0 twice
    // gives "1 0 4". The first site also shows that GT is read correctly with DP beside it.
    EXPECT_NE(result.out.find(
                  "\n@L chr1_400\n#A = (A,G)\n0.75 0.25 4\n0.25 0.75 4\n@L chr3_1\n#A = (C,T)\n"
                  "1 0 4\n0.25 0.75 4\n@L chr3_2\n"),
              std::string::npos);
  }
}

// A case states what should disappear, not what should remain; the test derives the remaining
// titles from filter_sites. A site outside --region belongs in left_out, as it is absent from the
// output, and also in outside_region, as it is not counted as read.
struct Filter_case {
  const char *name;
  const char *options;
  std::vector<std::string> left_out;  // of the nine sites of filters.vcf
  const char *summary;                // the comment's summary after "N sites read; left out: "
  int outside_region = 0;             // sites not read
};

// The titles stand in file order, on which both the filter cases and the --max-loci test rely. A
// site added to filters.vcf has to be added here at its place, and the 9 in the filter test has to
// follow.
const std::vector<std::string> filter_sites = {"kept",      "low_quality",       "three_alleles",
                                               "deletion",  "symbolic",          "rare",
                                               "near_rare", "second_chromosome", "far_end"};

class VcfFilters : public ::testing::TestWithParam<Filter_case> {};

TEST_P(VcfFilters, LeaveOutTheSitesTheyName) {
  const Filter_case &c = GetParam();
  Workspace work;
  // --region needs the index beside the compressed file. The cases without a region read the same
  // file, so the options are all that differs between cases.
  work.shell("bgzip -c filters.vcf > filters.vcf.gz && bcftools index filters.vcf.gz");
  Result result = work.run(std::string(c.options) + " --popmap filters.map filters.vcf.gz");
  ASSERT_EQ(result.status, 0) << result.err;
  // Walking filter_sites and skipping the names in left_out keeps file order, so the comparison
  // below catches a site that is missing, extra or out of place.
  std::vector<std::string> expected;
  for (const std::string &site : filter_sites)
    if (std::find(c.left_out.begin(), c.left_out.end(), site) == c.left_out.end())
      expected.push_back(site);
  EXPECT_EQ(locus_titles(result.out), expected);
  // For chr2:1-500, 9 - 8 leaves 1 and the singular "1 site read"; for chr1 alone, 9 - 2 leaves 7.
  // Sites that a filter removes still count as read.
  const int read = 9 - c.outside_region;
  const std::string sites_read =
      "   " + std::to_string(read) + (read == 1 ? " site read" : " sites read");
  // line_with finds the line by its count and the comparison covers all of it, so an additional
  // reason or a different order of reasons fails. If the count itself is wrong, no line is found
  // and "" is compared.
  EXPECT_EQ(line_with(result.out, sites_read), sites_read + "; left out: " + c.summary);
}

// The reasons appear in one fixed order, and the counts for an option appear even when they are 0.
// A site counts under one reason: in all_together, 7 sites are read, 1 + 1 + 2 go, and 3 remain.
// The minor allele of the rare site has frequency 1/8 = 0.125, so a bound of 0.2 removes it and a
// bound of exactly 0.125 keeps it; the latter case also tries the form with "=".
INSTANTIATE_TEST_SUITE_P(
    EachFilter, VcfFilters,
    ::testing::Values(
        Filter_case{"none", "", {}, "0 with fewer than 2 called alleles in some population"},
        Filter_case{"pass",
                    "--pass",
                    {"low_quality"},
                    "1 not PASS, 0 with fewer than 2 called alleles in some population"},
        Filter_case{"biallelic",
                    "--biallelic",
                    {"three_alleles"},
                    "1 not biallelic, 0 with fewer than 2 called alleles in some population"},
        Filter_case{"snps",
                    "--snps",
                    {"deletion", "symbolic"},
                    "2 not SNPs, 0 with fewer than 2 called alleles in some population"},
        // The rare site's minor allele: 1 of 8 called alleles.
        Filter_case{"min_maf",
                    "--min-maf 0.2",
                    {"rare"},
                    "0 with fewer than 2 called alleles in some population, 1 below --min-maf"},
        Filter_case{"min_maf_at_the_frequency",
                    "--min-maf=0.125",
                    {},
                    "0 with fewer than 2 called alleles in some population, 0 below --min-maf"},
        // One site per 100 bases: 150 is within 100 of 100, 550 of 500.
        Filter_case{"thin",
                    "--thin 100",
                    {"low_quality", "near_rare"},
                    "0 with fewer than 2 called alleles in some population, 2 by --thin"},
        // Thinning keeps the first site that the other filters keep: with
        // --min-maf the rare site at 500 is gone and 550 stays.
        Filter_case{"thin_after_the_other_filters",
                    "--min-maf 0.2 --thin 100",
                    {"low_quality", "rare"},
                    "0 with fewer than 2 called alleles in some population, 1 below --min-maf, 1 "
                    "by --thin"},
        Filter_case{"region",
                    "--region chr2:1-500",
                    {"kept", "low_quality", "three_alleles", "deletion", "symbolic", "rare",
                     "near_rare", "far_end"},
                    "0 with fewer than 2 called alleles in some population",
                    8},
        Filter_case{
            "all_together",
            "--pass --biallelic --snps --region chr1",
            {"low_quality", "three_alleles", "deletion", "symbolic", "second_chromosome",
             "far_end"},
            "1 not PASS, 1 not biallelic, 2 not SNPs, 0 with fewer than 2 called alleles in some "
            "population",
            2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VcfFilters, RegionCountsOnlyTheSitesOfTheRegion) {
  Workspace work;
  // The same region as in the parameterized case, but from an indexed BCF instead of a bgzip VCF,
  // as the two formats are looked up through different kinds of index.
  work.shell("bcftools view -Ob -o filters.bcf filters.vcf && bcftools index filters.bcf");
  Result result = work.run("--region chr2:1-500 --popmap filters.map filters.bcf");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(locus_titles(result.out), std::vector<std::string>{"second_chromosome"});
  // One of the nine sites lies in the region. The leading newline and the semicolon pin the
  // singular wording and rule out a number that merely ends in 1.
  EXPECT_NE(result.out.find("\n   1 site read;"), std::string::npos) << result.out;
}

// The deletion at chr1:300 (REF AT) reaches 301: it belongs to the region
// of its POS alone, so that regions one after the other never share a site.
TEST(VcfFilters, ASiteBelongsToTheRegionOfItsPosition) {
  Workspace work;
  work.shell("bcftools view -Ob -o filters.bcf filters.vcf && bcftools index filters.bcf");
  // The first region ends exactly at the deletion's POS and the second begins one base later. An
  // index lookup returns records that overlap the region, so the deletion would turn up in the
  // second one too if POS were not checked as well. --biallelic removes three_alleles, which is
  // why the first list lacks it.
  for (const auto &[region, titles] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"chr1:1-300", {"kept", "low_quality", "deletion"}}, {"chr1:301-400", {"symbolic"}}}) {
    Result result =
        work.run("--region " + region + " --biallelic --popmap filters.map filters.bcf");
    EXPECT_EQ(locus_titles(result.out), titles) << region << ": " << result.err;
  }
}

TEST(VcfFilters, MaxLociDrawsAReproducibleSubsetInFileOrder) {
  Workspace work;
  // Gathers the distinct draws over the seeds, so that the end of the test can tell whether the
  // seed has an effect at all.
  std::set<std::vector<std::string>> subsets;
  for (const char *seed : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(seed);
    Result first =
        work.run(std::string("--max-loci 4 --seed ") + seed + " --popmap filters.map filters.vcf");
    // The same options in the other order and with "=" must give the same bytes, the comment at
    // the top of the data included. The "filters:" line therefore has a fixed order of its own and
    // does not follow the command line.
    Result again =
        work.run(std::string("--seed ") + seed + " --max-loci=4 --popmap filters.map filters.vcf");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    const std::vector<std::string> titles = locus_titles(first.out);
    EXPECT_EQ(titles.size(), 4u);
    // In file order: the titles appear as they do in filter_sites.
    std::size_t next = 0;
    // `next` moves forward only. After "kept" (0) and "rare" (5), a title that stands earlier in
    // the file, such as "deletion", is no longer found: `next` runs on to 9 and the check fails.
    for (const std::string &title : titles) {
      while (next < filter_sites.size() && filter_sites[next] != title) ++next;
      EXPECT_LT(next, filter_sites.size()) << title << " out of order";
    }
    // 9 sites less the 4 drawn leave 5. The newline in the pattern makes this the last reason of
    // the summary.
    EXPECT_NE(first.out.find(", 5 not drawn by --max-loci\n"), std::string::npos);
    // The seed is written into the data file beside the option, so a drawn subset can be produced
    // again from the file alone.
    EXPECT_NE(first.out.find("   filters: --max-loci 4 --seed " + std::string(seed) + "\n"),
              std::string::npos);
    subsets.insert(titles);
  }
  // Two different seeds may draw the same four loci by chance, so the test asks merely for two
  // different subsets among the five seeds.
  EXPECT_GT(subsets.size(), 1u) << "every seed drew the same loci";
  // More loci asked for than there are: all of them.
  Result all = work.run("--max-loci 100 --popmap filters.map filters.vcf");
  EXPECT_EQ(locus_titles(all.out), filter_sites);
}

// `setup` is a std::string because some of the setups are put together at run time by
// bcf_with_last_gt_byte; the other texts are literals. `message` ends with its newline.
struct Failure_case {
  const char *name;
  std::string setup;  // shell commands run first in the workspace, or ""
  const char *arguments;
  const char *message;  // the last line of the standard error
};

class VcfFails : public ::testing::TestWithParam<Failure_case> {};

// Shell commands that write bad.bcf: two sites of filters.vcf's samples as
// uncompressed BCF, the byte `from_end` bytes before its end set to 0xFE.
std::string bcf_with_last_gt_byte(int from_end) {
  // The BCF is left uncompressed so that a byte can be addressed from the end of the file: four
  // samples of two one-byte alleles fill the last 8 bytes, so 8 is the first allele of p1a and 4
  // that of p2a. Octal 376 is 0xFE, and conv=notrunc keeps the bytes after it. The closing grep
  // makes the setup fail if the changed byte does not read as the allele -2, for instance after a
  // change of layout.
  return "head -7 filters.vcf > two.vcf && "
         "printf 'chr1\\t100\\ts1\\tA\\tG\\t.\\tPASS\\t.\\tGT\\t0/1\\t0/0\\t1/1\\t0/1\\n"
         "chr1\\t200\\ts2\\tC\\tT\\t.\\tPASS\\t.\\tGT\\t0/0\\t0/1\\t1/1\\t1/1\\n' >> two.vcf && "
         "bcftools view -Ou two.vcf > bad.bcf && "
         "printf '\\376' | dd of=bad.bcf bs=1 seek=$(( $(wc -c < bad.bcf) - " +
         std::to_string(from_end) +
         " )) conv=notrunc && bcftools view -H bad.bcf | grep -q -- '\t-2/'";
}

TEST_P(VcfFails, WithStatusOneItsPlaceAndNothingWritten) {
  const Failure_case &c = GetParam();
  Workspace work;
  // An empty command would make the shell line contain "()", which is a syntax error and would
  // fail the setup.
  if (!c.setup.empty()) work.shell(c.setup);
  Result result = work.run(c.arguments);
  // The status must be exactly 1, so a program that crashes, which the shell reports as 128 or
  // more, does not pass for one that found the fault.
  EXPECT_EQ(result.status, 1);
  // The output stays empty even when the fault comes after sites that were read without trouble,
  // so a redirected file never holds part of a data set.
  EXPECT_EQ(result.out, "");
  // Takes the last line, since notes and warnings may come before it: "a\nb\n" loses its final
  // newline, is cut after the remaining one to "b", and gets the newline back. With a single line,
  // rfind gives npos, and npos + 1 starts at 0. An empty standard error becomes "\n", which
  // matches none of the messages.
  std::string last = result.err;
  if (!last.empty()) last.pop_back();
  last = last.substr(last.rfind('\n') + 1) + "\n";
  EXPECT_EQ(last, c.message) << result.err;
}


INSTANTIATE_TEST_SUITE_P(
    Faults, VcfFails,
    ::testing::Values(
        Failure_case{
            "allele_the_site_lacks",
            "head -8 filters.vcf > bad.vcf && printf "
            "'chr1\\t120\\t.\\tA\\tG\\t.\\t.\\t.\\tGT\\t0/1\\t0/2\\t1/1\\t0/0\\n' >> bad.vcf",
            "--popmap filters.map bad.vcf",
            "pelmor-vcf: bad.vcf:chr1:120: sample p1b has the allele 2 in GT, and the site has "
            "only 2 (REF "
            "and 1 ALT)\n"},
        Failure_case{
            "record_that_cannot_be_read",
            "head -8 filters.vcf > bad.vcf && printf "
            "'chr1\\t120\\t.\\tA\\tG\\t.\\t.\\t.\\tGT\\t0/1\\t0/x\\t1/1\\t0/1\\n' >> bad.vcf",
            "--popmap filters.map bad.vcf",
            "pelmor-vcf: bad.vcf:chr1:120: the record cannot be read\n"},
        Failure_case{
            "first_record_that_cannot_be_read",
            "head -7 filters.vcf > bad.vcf && printf "
            "'chr1\\t120\\t.\\tA\\tG\\t.\\t.\\t.\\tGT\\t0/1\\t0/x\\t1/1\\t0/1\\n' >> bad.vcf",
            "--popmap filters.map bad.vcf",
            "pelmor-vcf: bad.vcf:chr1:120: the record cannot be read\n"},
        // An uncompressed BCF that ends within its last record.
        Failure_case{"truncated_bcf",
                     "bcftools view -Ou filters.vcf > whole.bcf && head -c $(( $(wc -c < "
                     "whole.bcf) - 20 )) whole.bcf > bad.bcf",
                     "--popmap filters.map bad.bcf",
                     "pelmor-vcf: bad.bcf:chr2:100: the record after this one cannot be read\n"},
        // A two-site BCF with one byte changed: the GT values of its last
        // site are its last 8 bytes, sample by sample; 0xFE decodes to the
        // allele -2. Counted, it lands in population one's REF (for p2a),
        // or before the counts (for p1a).
        Failure_case{"negative_allele_in_a_bcf", bcf_with_last_gt_byte(4),
                     "--popmap filters.map bad.bcf",
                     "pelmor-vcf: bad.bcf:chr1:200: sample p2a has the allele -2 in GT, and the "
                     "alleles of a site "
                     "are numbered from 0 (REF)\n"},
        Failure_case{"negative_allele_of_the_first_sample_in_a_bcf", bcf_with_last_gt_byte(8),
                     "--popmap filters.map bad.bcf",
                     "pelmor-vcf: bad.bcf:chr1:200: sample p1a has the allele -2 in GT, and the "
                     "alleles of a site "
                     "are numbered from 0 (REF)\n"},
        Failure_case{
            "sample_name_with_a_nul_byte",
            "printf "
            "'##fileformat=VCFv4.2\\n#CHROM\\tPOS\\tID\\tREF\\tALT\\tQUAL\\tFILTER\\tINFO\\tFORMAT"
            "\\tp1a\\tp1b\\tp2a\\tp2b\\t\\tM\\0' > bad.vcf",
            "--popmap filters.map bad.vcf",
            "pelmor-vcf: bad.vcf: the VCF header cannot be read: a sample of the #CHROM line has "
            "an empty "
            "name\n"},
        Failure_case{
            "gt_after_an_empty_format_key",
            "head -8 filters.vcf > bad.vcf && printf "
            "'chr1\\t120\\t.\\tA\\tG\\t.\\t.\\t.\\t:GT\\t0/1\\t0/0\\t1/1\\t0/1\\n' >> bad.vcf",
            "--popmap filters.map bad.vcf",
            "pelmor-vcf: bad.vcf:chr1:120: the GT field cannot be read as genotypes\n"},
        Failure_case{
            "position_not_a_number",
            "head -8 filters.vcf > bad.vcf && printf "
            "'chr1\\tnowhere\\t.\\tA\\tG\\t.\\t.\\t.\\tGT\\t0/1\\t0/0\\t1/1\\t0/1\\n' >> bad.vcf",
            "--popmap filters.map bad.vcf",
            "pelmor-vcf: bad.vcf:chr1:0: POS is 0 or not a number; a site lies at position 1 or "
            "later\n"},
        Failure_case{"map_line_without_the_population", "printf 'p1a one\\np1b\\n' > bad.map",
                     "--popmap bad.map filters.vcf",
                     "pelmor-vcf: bad.map:2: the line has 1 field; a line of the population map "
                     "reads: sample "
                     "population\n"},
        Failure_case{"panel_line_without_the_named_column",
                     "printf 'sample pop super_pop\\np1a one EUR\\np1b one\\n' > bad.map",
                     "--pop-column super_pop --popmap bad.map filters.vcf",
                     "pelmor-vcf: bad.map:3: the line has 2 fields, and the population is field 3 "
                     "(super_pop)\n"},
        Failure_case{"column_the_header_lacks",
                     "printf 'sample pop super_pop\\np1a one EUR\\n' > bad.map",
                     "--pop-column population --popmap bad.map filters.vcf",
                     "pelmor-vcf: bad.map:1: the header names no column population after the "
                     "samples' (its columns: "
                     "sample, pop, super_pop)\n"},
        Failure_case{"sample_twice_in_the_map", "printf 'p1a one\\np2a two\\np1a two\\n' > bad.map",
                     "--popmap bad.map filters.vcf",
                     "pelmor-vcf: bad.map:3: sample p1a is already on line 1 (a sample belongs to "
                     "one population)\n"},
        Failure_case{"population_without_a_sample_in_the_vcf",
                     "printf 'p1a one\\np1b one\\nzz ghost\\n' > bad.map",
                     "--popmap bad.map filters.vcf",
                     "pelmor-vcf: bad.map:3: population ghost has no sample in the VCF (none of "
                     "its samples is a "
                     "sample of the VCF); --skip-empty-populations leaves it out\n"},
        Failure_case{
            "populations_without_a_sample_in_the_vcf",
            "printf 'p1a one\\nzz ghost\\nzy ghoul\\np1b one\\n' > bad.map",
            "--popmap bad.map filters.vcf",
            "pelmor-vcf: bad.map:2: 2 populations have no sample in the VCF (ghost, ghoul); "
            "--skip-empty-populations leaves them out\n"},
        Failure_case{
            "every_population_below_the_call_rate",
            "printf 'n1 north\\nn2 north\\ne1 east\\ne2 east\\n' > two.map",
            "--min-call-rate 0.95 --popmap two.map four_herds.vcf",
            "pelmor-vcf: four_herds.vcf: every population is left out (--min-call-rate)\n"},
        Failure_case{"dropping_populations_from_the_standard_input", "",
                     "--drop-population --popmap filters.map -",
                     "pelmor-vcf: --drop-population and --min-call-rate read the VCF twice: give "
                     "it as a file, not "
                     "the standard input\n"},
        Failure_case{"region_without_an_index", "",
                     "--region chr1 --popmap filters.map filters.vcf",
                     "pelmor-vcf: filters.vcf: --region needs an index of the file "
                     "(filters.vcf.csi or .tbi beside "
                     "it), and there is none: make one with `bcftools index filters.vcf` (a plain "
                     "or gzip VCF must "
                     "first be compressed with bgzip)\n"},
        Failure_case{"region_of_a_bgzip_file_without_index", "bgzip filters.vcf",
                     "--region chr1 --popmap filters.map filters.vcf.gz",
                     "pelmor-vcf: filters.vcf.gz: --region needs an index of the file "
                     "(filters.vcf.gz.csi or .tbi "
                     "beside it), and there is none: make one with `bcftools index filters.vcf.gz` "
                     "(a plain or gzip "
                     "VCF must first be compressed with bgzip)\n"},
        Failure_case{"no_site_left", "bgzip filters.vcf && bcftools index filters.vcf.gz",
                     "--region chr1:1-50 --popmap filters.map filters.vcf.gz",
                     "pelmor-vcf: filters.vcf.gz: no site is left to write (0 sites read; left "
                     "out: 0 with fewer "
                     "than 2 called alleles in some population)\n"},
        Failure_case{"unsorted_sites_with_thin",
                     "head -8 filters.vcf > bad.vcf && sed -n 11p filters.vcf >> bad.vcf "
                     "&& sed -n 10p filters.vcf >> bad.vcf",
                     "--thin 10 --popmap filters.map bad.vcf",
                     "pelmor-vcf: bad.vcf:chr1:200: the sites are not sorted by position, and "
                     "--thin needs them "
                     "sorted (sort the file with bcftools sort)\n"},
        Failure_case{"not_a_vcf", "", "--popmap filters.map filters.map",
                     "pelmor-vcf: filters.map: is not a VCF or BCF file (htslib reads it as "
                     "unknown text)\n"},
        Failure_case{
            "genepop_file_for_a_vcf", "printf 'Herds\\nAdh\\nPop\\nn1 , 0101\\n' > herds.gen",
            "--popmap filters.map herds.gen",
            "pelmor-vcf: herds.gen: is not a VCF or BCF file (htslib reads it as unknown text); it "
            "looks like "
            "a GENEPOP file, which pelmor-genepop converts and pelmor-run reads as it is\n"},
        Failure_case{"missing_vcf", "", "--popmap filters.map absent.vcf",
                     "pelmor-vcf: absent.vcf: cannot be opened: No such file or directory\n"},
        Failure_case{"missing_map", "", "--popmap absent.map filters.vcf",
                     "pelmor-vcf: cannot open absent.map: No such file or directory\n"},
        Failure_case{"more_populations_than_pelmor_holds",
                     "for i in $(seq 1 363); do echo \"s$i pop$i\"; done > many.map",
                     "--popmap many.map filters.vcf",
                     "pelmor-vcf: filters.vcf: 363 populations, and pelmor holds at most 362\n"},
        Failure_case{"more_loci_than_pelmor_counts",
                     "head -7 filters.vcf > many.vcf && "
                     "seq 1 65536 | awk '{print \"chr1\\t\" $1 "
                     "\"\\t.\\tA\\tG\\t.\\t.\\t.\\tGT\\t0/1\\t0/0\\t1/1\\t0/1\"}' >> many.vcf",
                     "--popmap filters.map many.vcf",
                     "pelmor-vcf: many.vcf: 65536 loci to write, and pelmor counts at most 65535 "
                     "after filtering: "
                     "keep fewer with --thin BP (one site per BP bases) or --max-loci N (a random "
                     "subset of N)\n"},
        Failure_case{"utf16_vcf_with_a_byte_order_mark",
                     "iconv -f UTF-8 -t UTF-16 filters.vcf > wide.vcf",
                     "--popmap filters.map wide.vcf",
                     "pelmor-vcf: wide.vcf: is UTF-16 text, and pelmor-vcf reads UTF-8: convert it "
                     "first, e.g. with "
                     "iconv -f UTF-16 -t UTF-8 wide.vcf > wide.utf8.vcf\n"},
        Failure_case{"utf16_vcf_without_a_mark",
                     "iconv -f UTF-8 -t UTF-16LE filters.vcf > wide.vcf",
                     "--region chr1 --popmap filters.map wide.vcf",
                     "pelmor-vcf: wide.vcf: is UTF-16 text, and pelmor-vcf reads UTF-8: convert it "
                     "first, e.g. with "
                     "iconv -f UTF-16LE -t UTF-8 wide.vcf > wide.utf8.vcf\n"},
        Failure_case{"utf32_vcf_without_a_mark", "iconv -f UTF-8 -t UTF-32BE filters.vcf > wide",
                     "--popmap filters.map wide",
                     "pelmor-vcf: wide: is UTF-32 text, and pelmor-vcf reads UTF-8: convert it "
                     "first, e.g. with "
                     "iconv -f UTF-32BE -t UTF-8 wide > wide.utf8\n"},
        Failure_case{"utf16_population_map", "iconv -f UTF-8 -t UTF-16 filters.map > wide.map",
                     "--popmap wide.map filters.vcf",
                     "pelmor-vcf: wide.map: is UTF-16 text, and pelmor-vcf reads UTF-8: convert it "
                     "first, e.g. with "
                     "iconv -f UTF-16 -t UTF-8 wide.map > wide.utf8.map\n"},
        Failure_case{"utf16_population_map_without_a_mark",
                     "iconv -f UTF-8 -t UTF-16BE filters.map > wide.map",
                     "--popmap wide.map filters.vcf",
                     "pelmor-vcf: wide.map: is UTF-16 text, and pelmor-vcf reads UTF-8: convert it "
                     "first, e.g. with "
                     "iconv -f UTF-16BE -t UTF-8 wide.map > wide.utf8.map\n"},
        Failure_case{"bad_option", "", "--popmap filters.map --thin x filters.vcf",
                     "Try 'pelmor-vcf --help' for the options.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A comma or parenthesis would break the #P list; the name it then takes
// may be another population's, which is then given a suffix.
TEST(VcfCommand, PopulationNamesAreMadeSafeAndUnique) {
  Workspace work;
  // The map lists "north,east" first. Its comma becomes an underscore, so it takes the name
  // north_east, and the second population, which had that name from the start, is the one renamed.
  work.shell(
      "printf 'p1a north,east\\np1b north,east\\np2a north_east\\np2b north_east\\n' > odd.map");
  Result result = work.run("--popmap odd.map filters.vcf");
  ASSERT_EQ(result.status, 0) << result.err;
  // The order of the names is the order of the map. The comma that separates them here is the
  // reason a name may not contain one.
  EXPECT_EQ(line_with(result.out, "#P"), "#P = (north_east,north_east_2)");
  EXPECT_NE(result.err.find(
                "pelmor-vcf: warning: population north_east renamed north_east_2: its name as #P "
                "writes it is taken by an earlier population\n"),
            std::string::npos)
      << result.err;
  // The comment at the top of the data uses the same names as #P, so its sample counts can be
  // matched to the populations.
  EXPECT_NE(result.out.find("\n   samples per population: north_east 2, north_east_2 2\n"),
            std::string::npos);
}

TEST(VcfCommand, HelpAndVersionGoToStandardOutput) {
  Workspace work;
  Result help = work.run("--help");
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 checks that the text begins with the usage line, without fixing the rest
  // of the help.
  EXPECT_EQ(help.out.rfind("usage: pelmor-vcf --popmap MAP [options] IN > OUT.dat\n", 0), 0u);
  Result version = work.run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pelmor-vcf ", 0), 0u);
  EXPECT_NE(version.out.find("(htslib "), std::string::npos);
  // Here the whole standard error is compared: the reason, then the hint, and nothing else. The
  // bad_option case sees the hint alone.
  Result wrong = work.run("--popmap filters.map --thin x filters.vcf");
  EXPECT_EQ(wrong.err,
            "pelmor-vcf: --thin takes a whole number of at least 1, not \"x\"\n"
            "Try 'pelmor-vcf --help' for the options.\n");
}

TEST(VcfCommand, AsManyLociAsPelmorCountsAreWritten) {
  Workspace work;
  // Makes the same 65536 sites as the failure case more_loci_than_pelmor_counts, one more than can
  // be counted.
  work.shell(
      "head -7 filters.vcf > many.vcf && seq 1 65536 | awk '{print \"chr1\\t\" $1 "
      "\"\\t.\\tA\\tG\\t.\\t.\\t.\\tGT\\t0/1\\t0/0\\t1/1\\t0/1\"}' >> many.vcf");
  // Drawing 65535 of them leaves out a single site and reaches the limit exactly. The limit thus
  // applies to the loci left after filtering, not to the sites read.
  Result result = work.run("--max-loci 65535 --popmap filters.map many.vcf");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(locus_titles(result.out).size(), 65535u);
}

// The command the message of a UTF-16 file gives converts it.
TEST(VcfCommand, TheConversionTheMessageGivesWorks) {
  Workspace work;
  // One input is UTF-16 under the general name and the other UTF-16LE without a mark, so the
  // command is tried for both ways of recognising the encoding, and for the VCF as well as for the
  // map.
  work.shell(
      "iconv -f UTF-8 -t UTF-16 filters.vcf > wide.vcf && iconv -f UTF-8 -t UTF-16LE filters.map > "
      "wide.map");
  // The run on the original files is the standard against which the converted ones are compared at
  // the end.
  const Result plain = work.run("--popmap filters.map filters.vcf");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // What follows this text up to the end of the standard error is run as a command, so the program
  // must print nothing after it.
  const std::string prefix =
      "is UTF-16 text, and pelmor-vcf reads UTF-8: convert it first, e.g. with ";
  // Each run has one wide file and one plain file, so the refusal is known to concern the wide
  // one, and the two runs together produce wide.utf8.vcf and wide.utf8.map.
  for (const char *arguments : {"--popmap filters.map wide.vcf", "--popmap wide.map filters.vcf"}) {
    const Result refused = work.run(arguments);
    const std::size_t at = refused.err.find(prefix);
    // Must be an ASSERT: with npos, the sum below would wrap and pass some other part of the
    // message to the shell.
    ASSERT_NE(at, std::string::npos) << refused.err;
    work.shell(refused.err.substr(at + prefix.size()));
  }
  // Both names come from the commands that the messages gave; if the advice wrote its result
  // elsewhere, this run would not find its inputs.
  const Result converted = work.run("--popmap wide.utf8.map wide.utf8.vcf");
  ASSERT_EQ(converted.status, 0) << converted.err;
  // The comparison begins at #P because the comment before it names the input files, which differ
  // between the two runs.
  EXPECT_EQ(converted.out.substr(converted.out.find("\n#P")),
            plain.out.substr(plain.out.find("\n#P")));
}

// These commands choose their own standard output, which Workspace::run always sends to
// stdout.txt, so the test builds its shell line itself.
struct Write_failure {
  const char *name;
  const char *command;  // run in the workspace, the standard error into stderr.txt
  const char *message;
};

class VcfWrites : public ::testing::TestWithParam<Write_failure> {};

// A write that fails, to a full disk or past the shell's file-size limit
// (which would end the program by SIGXFSZ), ends it with status 1 and why.
TEST_P(VcfWrites, ThatFailAreFailuresInWords) {
  const Write_failure &c = GetParam();
  Workspace work;
  // The redirection is appended to the end, so it belongs to the last command of `command`, which
  // has to be the program. A ulimit set before it holds for this one shell and what it starts, not
  // for the test process.
  const std::string line = "cd '" + work.path().string() + "' && " + c.command + " 2>stderr.txt";
  const int status = std::system(line.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, so that is asserted first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = read_file(work.path() / "stderr.txt");
  // Searching from size - 2 steps over the final newline and finds the one before the last line.
  // If there is one line only, npos + 1 gives 0 and the whole text is compared.
  EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), c.message) << err;
}

// Linux's /dev/full accepts being opened and fails writes with "No space left on device". Help and
// version are short texts that may sit in a buffer until the end, so these cases show that the
// error of the final flush is noticed too.
INSTANTIATE_TEST_SUITE_P(
    Outputs, VcfWrites,
    ::testing::Values(
        Write_failure{"help_to_a_full_disk", "'" PELMOR_VCF_BINARY "' --help >/dev/full",
                      "pelmor-vcf: cannot write the standard output: No space left on device\n"},
        Write_failure{"version_to_a_full_disk", "'" PELMOR_VCF_BINARY "' --version >/dev/full",
                      "pelmor-vcf: cannot write the standard output: No space left on device\n"},
        // One block of 512 bytes (or 1024, as the shell counts) of the
        // 1222 bytes of the data file.
        Write_failure{"data_file_past_the_file_size_limit",
                      "ulimit -f 1 && '" PELMOR_VCF_BINARY
                      "' --popmap filters.map filters.vcf >out.dat",
                      "pelmor-vcf: cannot write the standard output: File too large\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The same failure while a data file is written. The message is searched for anywhere in the
// standard error, since notes about the sites may stand beside it.
TEST(VcfCommand, FullDiskIsAFailure) {
  Workspace work;
  const std::string line = "cd '" + work.path().string() +
                           "' && '" PELMOR_VCF_BINARY
                           "' --popmap filters.map filters.vcf >/dev/full 2>stderr.txt";
  const int status = std::system(line.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = read_file(work.path() / "stderr.txt");
  EXPECT_NE(err.find("pelmor-vcf: cannot write the standard output: No space left on device\n"),
            std::string::npos);
}


// Returns the data without the opening comment, which names files, options and populations left
// out and so differs between runs whose data agree. Text without a #P line makes substr throw
// std::out_of_range, which gtest reports as a failure.
std::string from_populations_on(const std::string &data) {
  return data.substr(data.find("\n#P = "));
}

// four_herds.vcf lacks calls at two sites: n2 and e1 (./.) and e2 (a lone
// ".", one gene) at chr2:4100, w2 (./.) at chr1:3400. Of the 24 genes of
// a herd over the six sites, north and west miss 2, east misses 3 of 23.
constexpr char four_herds_missing[] =
    "population\tsamples\tgenes\tcalled_genes\tcall_rate\tsites_under_2_called\tleft_out\n"
    "north\t2\t24\t22\t0.9166666666666666\t0\tno\n"
    "south\t2\t24\t24\t1\t0\tno\n"
    "east\t2\t23\t20\t0.8695652173913043\t1\tno\n"
    "west\t2\t24\t22\t0.9166666666666666\t0\tno\n";

TEST(VcfMissingData, TabulatedPerPopulationAndTheCostliestNamed) {
  Workspace work;
  Result result = work.run("--missing calls.tsv --popmap four_herds.map four_herds.vcf");
  ASSERT_EQ(result.status, 0) << result.err;
  // The table must match to the last digit: 22/24 is 0.9166666666666666 and 20/23 is
  // 0.8695652173913043. East has 23 genes, not 24, because the lone "." of e2 counts as one gene
  // where a diploid call counts as two.
  EXPECT_EQ(read_file(work.path() / "calls.tsv"), four_herds_missing);
  // The note ends right after "6 sites". In runs without --missing it goes on to recommend that
  // option, which would be pointless here.
  EXPECT_NE(
      result.err.find(
          "pelmor-vcf: note: the populations lacking calls at most sites: east 1 of 6 sites\n"),
      std::string::npos)
      << result.err;
  // The directory "nowhere" does not exist. The VCF itself is good, yet nothing may reach the
  // standard output when the table that was asked for cannot be written.
  Result unwritable =
      work.run("--missing nowhere/calls.tsv --popmap four_herds.map four_herds.vcf");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_NE(unwritable.err.find(
                "pelmor-vcf: cannot write nowhere/calls.tsv: No such file or directory\n"),
            std::string::npos);
}

// East is the one herd below a call rate of 0.9 and the one short of calls
// at a site: leaving it out keeps chr2:4100, which it cost before.
TEST(VcfMissingData, PopulationsLeftOutInsteadOfTheSites) {
  // The two options reach the same choice by different measures: the rate of east, 0.8696, is
  // below 0.9 while the other herds have at least 0.9167, and east alone has a site with fewer
  // than 2 called alleles. Everything but the wording is therefore checked alike for both.
  const struct {
    const char *option;
    const char *warning;
  } cases[] = {
      {"--min-call-rate 0.9",
       "pelmor-vcf: warning: 1 population left out, whose call rate is below --min-call-rate 0.9: "
       "east "
       "0.8695652173913043\n"},
      {"--drop-population",
       "pelmor-vcf: warning: 1 population left out by --drop-population, with the sites where "
       "fewer than 2 alleles "
       "are called: east 1\n"},
  };
  // One workspace serves both cases; the second run writes calls.tsv anew, and each table is read
  // before the next run.
  Workspace work;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    Result result = work.run(std::string(c.option) +
                             " --missing calls.tsv --popmap four_herds.map four_herds.vcf");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(line_with(result.out, "#P"), "#P = (north,south,west)");
    // chr2_4100 at the end is the site regained: without east, no herd that remains is short of
    // calls there.
    EXPECT_EQ(locus_titles(result.out),
              (std::vector<std::string>{"rs101", "chr1_3400", "chr1_5600", "rs205", "chr2_4100"}));
    EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
    // The program gives the bare option as the reason, so the value is cut off: "--min-call-rate
    // 0.9" becomes "--min-call-rate". "--drop-population" has no space, find gives npos, and
    // substr keeps it whole.
    const std::string why = std::string(c.option).substr(0, std::string(c.option).find(' '));
    EXPECT_NE(result.out.find("\n   populations left out: east (" + why + ")\n"), std::string::npos)
        << result.out;
    std::string table = four_herds_missing;
    // "west" in the pattern pins the match to the end of the east row. Four characters, "1", the
    // tab and "no", are replaced, so the newline and the west row stay. A population left out thus
    // keeps its row and its numbers, and only its last column changes.
    table.replace(table.find("1\tno\nwest"), 4, "1\t" + why);
    EXPECT_EQ(read_file(work.path() / "calls.tsv"), table);
  }
  // A rate every herd reaches leaves out none, and chr2:4100 with them.
  Result none = work.run("--min-call-rate 0.5 --popmap four_herds.map four_herds.vcf");
  // The lowest rate is 0.8696, so a bound of 0.5 removes no herd.
  EXPECT_EQ(line_with(none.out, "#P"), "#P = (north,south,east,west)");
}

// The panel holds two populations (marsh, hill) and a super-population (HL)
// of samples that are not in the VCF.
TEST(VcfPopulationMap, PanelWithEmptyPopulationsGivesTheDataOfItsPopulations) {
  Workspace work;
  Result by_map = work.run("--popmap four_herds.map four_herds.vcf");
  Result by_panel = work.run(
      "--pop-column pop --skip-empty-populations --missing calls.tsv "
      "--popmap four_herds.panel four_herds.vcf");
  ASSERT_EQ(by_panel.status, 0) << by_panel.err;
  // The two runs read the populations from different files, and the panel run lists the empty ones
  // in its comment, so the data are compared from #P on.
  EXPECT_EQ(from_populations_on(by_panel.out), from_populations_on(by_map.out));
  EXPECT_NE(
      by_panel.err.find(
          "pelmor-vcf: warning: 2 populations of the population map with no sample in the VCF "
          "left out (--skip-empty-populations): marsh, hill\n"),
      std::string::npos)
      << by_panel.err;
  // Entries after the first go on a line of their own with a deeper indent, and the comma stays at
  // the end of the line before.
  EXPECT_NE(by_panel.out.find("\n   populations left out: marsh (no sample in the VCF),\n"
                              "     hill (no sample in the VCF)\n"),
            std::string::npos)
      << by_panel.out;
  // An empty population still gets a row, at its place in the panel: marsh before east, hill last.
  // With no genes its call rate is 0/0, written as nan, and it has fewer than 2 called alleles at
  // all 6 sites.
  std::string table = four_herds_missing;
  table.insert(table.find("east"), "marsh\t0\t0\t0\tnan\t6\tno sample in the VCF\n");
  table += "hill\t0\t0\t0\tnan\t6\tno sample in the VCF\n";
  EXPECT_EQ(read_file(work.path() / "calls.tsv"), table);

  // The same panel grouped by its other column: HL, whose samples are all absent from the VCF, is
  // skipped, and the two super-populations with samples remain.
  Result by_super = work.run(
      "--pop-column super_pop --skip-empty-populations --popmap four_herds.panel four_herds.vcf");
  ASSERT_EQ(by_super.status, 0) << by_super.err;
  EXPECT_EQ(line_with(by_super.out, "#P"), "#P = (NS,EW)");
}

}  // namespace
