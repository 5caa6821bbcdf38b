// The command line of pelmor-run read into its settings, and every command
// line it refuses, before anything runs.
#include <gtest/gtest.h>

#include "settings.h"

namespace {

using run::parse_settings;
using run::Settings;

// A file name alone is a complete command line; what it leaves out must come from these defaults.
TEST(Settings, DefaultsForADataFileAlone) {
  const Settings s = parse_settings({"data/lakes.dat"});
  EXPECT_EQ(s.data_file, "data/lakes.dat");
  // The stages are compared by address: the list must point at the very object standard_distance()
  // returns, not at an equal one.
  EXPECT_EQ(s.distances, std::vector<const Distance_stage *>{&standard_distance()});
  EXPECT_EQ(s.trees, std::vector<Tree_method>{Tree_method::nj});
  EXPECT_EQ(s.replicates, 0u);
  // The seed has a value even with no replicates to use it, while a seed given by hand without -b
  // is refused.
  EXPECT_EQ(s.seed, 1u);
  // The folder's name comes from the last part of the path: 'data/' and '.dat' go and '-pelmor' is
  // added, so the results do not land beside the data file.
  EXPECT_EQ(s.out_dir, "lakes-pelmor");
  // The flags are joined by 'or', so a single one that starts out true fails the line.
  EXPECT_FALSE(s.per_locus || s.phylip_relaxed || s.force || s.quiet || s.help || s.version);
}

// The three command lines say the same thing in different spellings, so one set of expectations
// serves them all.
TEST(Settings, EveryOptionInItsShortLongAndJoinedForms) {
  const Settings a =
      parse_settings({"-d", "da,ds", "-t", "nj,upgma", "-b", "1000", "-s", "32767", "-o", "out",
                      "-g", "--phylip-relaxed", "--force", "-q", "x.dat"});
  const Settings b = parse_settings({"--distance=ds,da", "--tree", "upgma,nj", "--bootstrap=1000",
                                     "--seed", "32767", "--out=out", "--per-locus",
                                     "--phylip-relaxed", "--force", "--quiet", "x.dat"});
  // A short option that takes a value takes the rest of its argument: '-b1000' is -b with 1000,
  // and '-dda,ds' is -d with 'da,ds'. Flags without a value can share one dash, so '-gq' is -g and
  // -q.
  const Settings c = parse_settings({"-dda,ds", "-tupgma,nj", "-b1000", "-s32767", "-oout", "-gq",
                                     "--phylip-relaxed", "--force", "x.dat"});
  for (const Settings &s : {a, b, c}) {
    // Distances and trees in pelmor's order, whatever the order given.
    EXPECT_EQ(s.distances,
              (std::vector<const Distance_stage *>{&standard_distance(), &da_distance()}));
    EXPECT_EQ(s.trees, (std::vector<Tree_method>{Tree_method::upgma, Tree_method::nj}));
    EXPECT_EQ(s.replicates, 1000u);
    EXPECT_EQ(s.seed, 32767u);
    EXPECT_EQ(s.out_dir, "out");
    EXPECT_TRUE(s.per_locus && s.phylip_relaxed && s.force && s.quiet);
  }
}

// These are the accepted ends of the ranges; the first values beyond them, 65536 for -b and 0 and
// 32768 for -s, are among the refused command lines below.
TEST(Settings, LimitsTreesNoneAndTheEndOfOptions) {
  EXPECT_EQ(parse_settings({"-b", "0", "x.dat"}).replicates, 0u);
  EXPECT_EQ(parse_settings({"-b", "65535", "x.dat"}).replicates, 65535u);
  // -b 1 is there because -s without replicates is refused. The default seed is 1 too, so this
  // line shows that the lowest seed is accepted, not that it is stored.
  EXPECT_EQ(parse_settings({"-b", "1", "-s", "1", "x.dat"}).seed, 1u);
  // 'none' is no tree method of its own: it leaves the list empty, which is why it cannot stand
  // beside another name.
  EXPECT_TRUE(parse_settings({"-t", "none", "x.dat"}).trees.empty());
  // After '--' a leading dash no longer makes an option, so a file with such a name can still be
  // given.
  EXPECT_EQ(parse_settings({"--", "-odd.dat"}).data_file, "-odd.dat");
  // A repeated option is no error and the last one counts, unlike a second data file, which is
  // refused.
  EXPECT_EQ(parse_settings({"-o", "first", "-o", "second", "x.dat"}).out_dir, "second");
  EXPECT_EQ(parse_settings({"x.dat"}).root.kind, exports::RootChoice::Kind::file);
  EXPECT_EQ(parse_settings({"--root", "midpoint", "x.dat"}).root.kind,
            exports::RootChoice::Kind::midpoint);
  // The names are split at commas and nowhere else, so the blank in 'Lake Biwa' stays part of one
  // name.
  const Settings outgroup = parse_settings({"--root=outgroup:Zebu,Lake Biwa", "x.dat"});
  EXPECT_EQ(outgroup.root.outgroup, (std::vector<std::string>{"Zebu", "Lake Biwa"}));
  // The choice is also kept as it was typed, beside the names parsed from it.
  EXPECT_EQ(outgroup.root_text, "outgroup:Zebu,Lake Biwa");
  // Help and version are accepted without a data file, though an otherwise empty command line is
  // refused.
  EXPECT_TRUE(parse_settings({"--help"}).help);
  EXPECT_TRUE(parse_settings({"--version"}).version);
}

// The folders in the path and the known endings are dropped, and any other ending stays, as in
// 'voles.txt-pelmor'.
TEST(Settings, DefaultFolderIsTheDataFilesNameWithoutDat) {
  EXPECT_EQ(run::default_out_dir("lakes.dat"), "lakes-pelmor");
  EXPECT_EQ(run::default_out_dir("/home/me/data/voles.dat"), "voles-pelmor");
  EXPECT_EQ(run::default_out_dir("voles.txt"), "voles.txt-pelmor");
  // A name that is nothing but the ending keeps it; cut off, it would leave the folder as
  // '-pelmor'.
  EXPECT_EQ(run::default_out_dir(".dat"), ".dat-pelmor");
  // The usual endings of genotype files go too.
  EXPECT_EQ(run::default_out_dir("1kg.vcf.gz"), "1kg-pelmor");
  // A compression ending and the '.vcf' before it both go, while 'notes.gz' below loses its one
  // ending.
  EXPECT_EQ(run::default_out_dir("chr2.vcf.bgz"), "chr2-pelmor");
  EXPECT_EQ(run::default_out_dir("herds.bcf"), "herds-pelmor");
  EXPECT_EQ(run::default_out_dir("eHGDP.gen"), "eHGDP-pelmor");
  EXPECT_EQ(run::default_out_dir("notes.gz"), "notes-pelmor");
}

// The options for a genotype file are forwarded in the converters' names,
// --max-loci-seed as pelmor-vcf's --seed, in the order given.
TEST(Settings, GenotypeOptionsForwardedAsTheConvertersName) {
  // -b10 is needed for -s 9 to be accepted. The two seeds must stay apart: 9 is the run's own, and
  // 4 goes to the converter.
  const auto settings = parse_settings({"--popmap", "panel", "--pop-column=pop",
                                        "--skip-empty-populations", "-b10", "-s", "9", "--max-loci",
                                        "100", "--max-loci-seed", "4", "--pass", "1kg.vcf.gz"});
  EXPECT_EQ(settings.seed, 9u);
  // A joined '--pop-column=pop' is forwarded as two arguments. The run's own -b and -s must not
  // appear here.
  EXPECT_EQ(settings.genotype_arguments,
            (std::vector<std::string>{"--popmap", "panel", "--pop-column", "pop",
                                      "--skip-empty-populations", "--max-loci", "100", "--seed",
                                      "4", "--pass"}));
  // This list keeps the options as the user knows them, without their values, so --max-loci-seed
  // has not become --seed here.
  EXPECT_EQ(settings.genotype_options,
            (std::vector<std::string>{"--popmap", "--pop-column", "--skip-empty-populations",
                                      "--max-loci", "--max-loci-seed", "--pass"}));
  // The answer depends on --popmap itself: the next line gives another genotype option and still
  // expects false.
  EXPECT_TRUE(settings.popmap_given());
  EXPECT_FALSE(parse_settings({"--drop-population", "eHGDP.gen"}).popmap_given());
}

// --sums takes no value of its own; it changes what the file names mean, so more than one is
// allowed, even with an option between them.
TEST(Settings, SumsFilesAreEveryFileGiven) {
  const auto settings =
      parse_settings({"-b", "100", "--sums", "chr1.sums", "chr2.sums", "--jackknife", "chr3.sums"});
  EXPECT_EQ(settings.sums, (std::vector<std::string>{"chr1.sums", "chr2.sums", "chr3.sums"}));
  // The first sums file also stands as the data file, so code that needs one name still has it.
  EXPECT_EQ(settings.data_file, "chr1.sums");
  EXPECT_TRUE(settings.jackknife);
  // Without --sums the one file given must not turn up in this list.
  EXPECT_TRUE(parse_settings({"a.dat"}).sums.empty());
}

// A wrong value is told under the option as typed, '--bootstrap' or '-b'. The refusals of options
// without effect use a fixed form: '--seed=7' is told as '-s 7' and '-b100' as '-b 100'.
// '--root=file' is refused with '-t none' although file is the default, so giving it must differ
// from leaving it out.
TEST(Settings, RefusedCommandLines) {
  const struct {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{}, "no data file given"},
      {{""}, "the data file's name is empty"},
      {{"a.dat", "b.dat"}, "one data file at a time ('a.dat' and 'b.dat')"},
      {{"-x", "a.dat"}, "unknown option '-x' in '-x'"},
      {{"-gx", "a.dat"}, "unknown option '-x' in '-gx'"},
      {{"--distances=ds", "a.dat"}, "unknown option '--distances=ds'"},
      {{"--force=yes", "a.dat"}, "--force takes no value"},
      {{"a.dat", "-b"}, "-b needs a value"},
      {{"a.dat", "--out"}, "--out needs a value"},
      {{"-o", "", "a.dat"}, "-o needs a folder name"},
      {{"-b", "65536", "a.dat"}, "-b takes a whole number from 0 to 65535, not '65536'"},
      {{"-b", "-1", "a.dat"}, "-b takes a whole number from 0 to 65535, not '-1'"},
      {{"-b", "+5", "a.dat"}, "-b takes a whole number from 0 to 65535, not '+5'"},
      {{"-b", "10x", "a.dat"}, "-b takes a whole number from 0 to 65535, not '10x'"},
      {{"-b", "", "a.dat"}, "-b takes a whole number from 0 to 65535, not ''"},
      {{"--bootstrap=99999999999999999999", "a.dat"},
       "--bootstrap takes a whole number from 0 to 65535, not '99999999999999999999'"},
      {{"-s", "0", "a.dat"}, "-s takes a whole number from 1 to 32767, not '0'"},
      {{"-s", "32768", "a.dat"}, "-s takes a whole number from 1 to 32767, not '32768'"},
      {{"-s", "-5", "a.dat"}, "-s takes a whole number from 1 to 32767, not '-5'"},
      {{"-d", "nei", "a.dat"},
       "-d: unknown distance 'nei' (available: ds, da, nei72, dm, chord, reynolds, edwards, "
       "rogers, provesti, hudson_fst, nei_gst, hedrick_gst, jost_d)"},
      {{"-d", "ds,", "a.dat"}, "-d has an empty name in 'ds,'"},
      {{"-d", "ds,ds", "a.dat"}, "-d names 'ds' twice"},
      {{"-t", "ml", "a.dat"}, "-t: unknown tree 'ml' (available: upgma, nj, none)"},
      {{"-t", "nj,none", "a.dat"}, "-t: none goes alone, not with other trees"},
      {{"--tree=", "a.dat"}, "--tree has an empty name in ''"},
      {{"--root", "middle", "a.dat"},
       "--root: a root is file, midpoint or outgroup:NAME[,NAME...], not 'middle'"},
      {{"--root", "outgroup:A,", "a.dat"},
       "--root: an outgroup is outgroup:NAME[,NAME...] with no empty name, not 'outgroup:A,'"},
      // Options that would change nothing in the run.
      {{"--root", "outgroup:YRI", "-t", "upgma", "a.dat"},
       "--root outgroup:YRI roots neighbor-joining trees, and -t upgma builds none (a UPGMA tree "
       "is rooted by its "
       "own method): give -t nj or leave out --root"},
      {{"-t", "none", "--root=file", "a.dat"},
       "--root file roots neighbor-joining trees, and -t none builds no tree: give -t nj or leave "
       "out --root"},
      {{"-b100", "-tnone", "a.dat"},
       "-b 100 gives trees their bootstrap support, and -t none builds no tree: give -t or leave "
       "out -b"},
      {{"--seed=7", "a.dat"},
       "-s 7 seeds the bootstrap replicates, and there are none: give -b N or leave out -s"},
      {{"--sums"}, "--sums needs the sums files to merge (--sums A.sums B.sums ...)"},
      {{"--sums", "a.sums", ""}, "--sums: a sums file's name is empty"},
      {{"--sums", "--block-bp", "5000", "a.sums"},
       "--block-bp cuts a VCF into blocks, and the sums files of --sums were cut by pelmor-vcf "
       "--sums: leave it out"},
      {{"--sums", "--pass", "a.sums"},
       "--pass reads a VCF or GENEPOP file, and the sums files of --sums were read by pelmor-vcf "
       "--sums with its "
       "own: leave it out"},
      {{"--write-replicates", "a.dat"},
       "--write-replicates writes the trees of the bootstrap replicates, and there are none: give "
       "-b N or leave out "
       "--write-replicates"},
  };
  for (const auto &c : cases) {
    try {
      parse_settings(c.arguments);
      // This is reached when nothing was thrown. It records a failure without ending the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const run::OptionError &error) {
      // The text is turned into a std::string so that the contents are compared, not two pointers.
      // The whole message must match, so a change of wording has to be made here too.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
