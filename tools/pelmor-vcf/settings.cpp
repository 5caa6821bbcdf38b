// Options of pelmor-vcf: every value is checked here, so that a run never
// starts on a mistyped number.
#include "settings.h"

#include <charconv>
#include <string_view>

namespace vcf_settings {

// Listed by hand: a new option needs a line here besides its place in the parser. The defaults
// quoted (seed 1, blocks of 1000000 bases) repeat the initial values in Settings and must change
// with them. The extern declaration in the header gives this const array its external linkage.
const char usage[] =
    "usage: pelmor-vcf --popmap MAP [options] IN > OUT.dat\n"
    "       pelmor-vcf --popmap MAP --sums OUT.sums [options] IN\n"
    "  Converts the genotypes (GT) of a VCF or BCF file into a pelmor data file:\n"
    "  for every site and population of MAP, the count of each allele among the\n"
    "  called alleles, written as frequencies with that number as the sample size.\n"
    "  IN may be plain, gzip or bgzip VCF or BCF, or - for the standard input.\n"
    "  --popmap MAP        one sample and its population per line\n"
    "  --pop-column NAME   the map's column of populations, named in its header\n"
    "                      (default: the second column)\n"
    "  --skip-empty-populations  leave out populations of MAP with no sample in IN\n"
    "  --pass              only sites whose FILTER is PASS or .\n"
    "  --biallelic         only sites with REF and one ALT\n"
    "  --snps              only sites whose REF and ALT are single bases\n"
    "  --min-maf F         only sites whose minor allele frequency is at least F\n"
    "  --region CHR[:FROM-TO]  only sites there (IN needs an index)\n"
    "  --thin BP           at most one site per BP bases of a chromosome, the first\n"
    "  --max-loci N        a random subset of N loci, in file order\n"
    "  --seed S            the seed of that subset (default 1)\n"
    "  --drop-population   leave out a population with fewer than 2 called alleles\n"
    "                      at some site, instead of the site\n"
    "  --min-call-rate R   leave out the populations whose call rate is below R\n"
    "  --missing FILE      write the table of missing data per population to FILE\n"
    "  --threads N         threads that decompress and decode (default: the usable CPUs)\n"
    "  --sums OUT.sums     write the sums of the sites' genome blocks to OUT.sums, for\n"
    "                      pelmor-run --sums, instead of a data file\n"
    "  --block-bp N        with --sums: blocks of N bases of a contig (default 1000000)\n"
    "  --block-sites N     with --sums: blocks of N sites of a contig instead\n"
    "  --help, --version\n";

namespace {

// Accepts only text that is a number from end to end. from_chars skips no leading blanks and takes
// no "+", and for an unsigned type no "-"; "10k" stops at the k and is refused because `end` is
// short of the text's end. A number too large for the type sets `error`, so it is refused instead
// of wrapping round.
template <typename Number>
Number whole_number(const std::string &option, const std::string &text, Number least) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < least)
    throw Usage_error(option + " takes a whole number of at least " + std::to_string(least) +
                      ", not \"" + text + "\"");
  return value;
}

// The upper bound is 0.5 because the second most common allele cannot be more frequent than the
// most common one. The range test is written as a negation so that "nan", which from_chars
// accepts, is refused: both comparisons are false for it.
double fraction(const std::string &option, const std::string &text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      !(value >= 0 && value <= 0.5))
    throw Usage_error(option + " takes a frequency from 0 to 0.5, not \"" + text + "\"");
  return value;
}

// Parsed like a frequency, NaN refused in the same way, but a rate may reach 1. A value of 0 is
// accepted and leaves the filter off, since the rate is used only when above 0.
double call_rate(const std::string &option, const std::string &text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      !(value >= 0 && value <= 1))
    throw Usage_error(option + " takes a fraction from 0 to 1, not \"" + text + "\"");
  return value;
}

// Each name here needs a branch in set_value, which has no final else: a name without one would be
// accepted and its value dropped. An option missing from this list is reported as unknown.
const char *const valued_options[] = {"--popmap",     "--pop-column", "--min-call-rate",
                                      "--missing",    "--min-maf",    "--region",
                                      "--thin",       "--max-loci",   "--seed",
                                      "--threads",    "--sums",       "--block-bp",
                                      "--block-sites"};

bool takes_value(std::string_view name) {
  for (const char *option : valued_options)
    if (name == option) return true;
  return false;
}

// Stores the value of an option that takes_value has accepted. An option given twice keeps its
// last value. Rules that involve several options wait until the whole command line is read,
// because the options may come in any order.
void set_value(Settings &settings, const std::string &name, const std::string &value) {
  if (name == "--popmap")
    settings.popmap = value;
  else if (name == "--pop-column") {
    // An empty name would mean the default second column, so it is refused rather than taken as if
    // the option had not been given.
    if (value.empty())
      throw Usage_error("--pop-column takes the name of a column of the map's header");
    settings.pop_column = value;
  } else if (name == "--min-call-rate")
    settings.min_call_rate = call_rate(name, value);
  else if (name == "--missing") {
    if (value.empty()) throw Usage_error("--missing takes a file name");
    settings.missing = value;
  } else if (name == "--min-maf")
    settings.min_maf = fraction(name, value);
  else if (name == "--region") {
    // Only emptiness is checked here, since an empty region stands for the whole file; the form of
    // the region is not examined.
    if (value.empty()) throw Usage_error("--region takes CHR or CHR:FROM-TO");
    settings.region = value;
  } else if (name == "--thin")
    settings.thin = whole_number<std::uint64_t>(name, value, 1);
  else if (name == "--max-loci")
    settings.max_loci = whole_number<std::uint64_t>(name, value, 1);
  else if (name == "--seed")
    settings.seed = whole_number<std::uint64_t>(name, value, 0);
  else if (name == "--threads")
    settings.threads = whole_number<unsigned>(name, value, 1);
  else if (name == "--sums") {
    // An empty name is how the program recognises a run that writes a data file, so it cannot be
    // let through as a sums file.
    if (value.empty()) throw Usage_error("--sums takes a file name");
    settings.sums = value;
  } else if (name == "--block-bp") {
    settings.block_bp = whole_number<std::uint64_t>(name, value, 1);
    // block_bp has a non-zero default, so its value cannot show whether the user gave it, not even
    // when 1000000 is typed. block_sites needs no such flag: 0 means not given, and the least
    // value accepted is 1.
    settings.block_bp_given = true;
  } else if (name == "--block-sites")
    settings.block_sites = whole_number<std::uint64_t>(name, value, 1);
}

// The block options belong to a sums file, and a data file's random subset
// of loci to a data file.
void check_sums_options(const Settings &settings) {
  if (settings.sums.empty()) {
    // Without --sums nothing would use these values, so they are refused instead of being ignored.
    // When both were given, the message names --block-bp.
    if (settings.block_bp_given || settings.block_sites != 0)
      throw Usage_error(std::string(settings.block_bp_given ? "--block-bp" : "--block-sites") +
                        " cuts the sites of a sums file into blocks: give --sums OUT.sums as well");
    return;
  }
  // The flag is tested, not block_bp itself, which is never 0 and would make every use of
  // --block-sites look like a conflict.
  if (settings.block_bp_given && settings.block_sites != 0)
    throw Usage_error("--block-bp and --block-sites are two ways to cut blocks: give one");
  if (settings.max_loci != 0)
    throw Usage_error(
        "--max-loci draws the loci of a data file; a sums file keeps every site (use --thin)");
}

// to_chars gives the shortest text that reads back as the same double, so 0.05 is shown as "0.05"
// and not "0.050000". That is far shorter than 64 characters. It writes no terminating zero, hence
// the string is built from the end pointer.
std::string number_text(double value) {
  char text[64];
  auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

}  // namespace

// The order is fixed, whatever the order on the command line, so equal filters give equal text.
// Each option is one entry with its value after a space; filters_of in main.cpp recognises the
// region by the prefix "--region " and depends on that form.
std::vector<std::string> Settings::filter_options() const {
  std::vector<std::string> options;
  if (pass) options.push_back("--pass");
  if (biallelic) options.push_back("--biallelic");
  if (snps) options.push_back("--snps");
  if (min_maf > 0) options.push_back("--min-maf " + number_text(min_maf));
  if (!region.empty()) options.push_back("--region " + region);
  if (thin > 0) options.push_back("--thin " + std::to_string(thin));
  // The seed matters only to the random subset, so it is shown with --max-loci, in the same entry,
  // and never alone.
  if (max_loci > 0)
    options.push_back("--max-loci " + std::to_string(max_loci) + " --seed " + std::to_string(seed));
  if (drop_population) options.push_back("--drop-population");
  if (min_call_rate > 0) options.push_back("--min-call-rate " + number_text(min_call_rate));
  return options;
}

// Goes through the arguments once, the program's name not among them, and checks what depends on
// several options at the end. The first fault found is thrown.
Settings parse_command_line(const std::vector<std::string> &arguments) {
  Settings settings;
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    // A lone "-" is the standard input, not an option, and after "--" every argument is an input,
    // so that a file name may begin with "-". An empty argument is taken here too, which keeps
    // argument[0] within bounds, but it leaves the input unnamed.
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      if (!settings.input.empty())
        throw Usage_error("one VCF file at a time: " + argument + " follows " + settings.input);
      settings.input = argument;
      continue;
    }
    if (argument == "--")
      options_end = true;
    else if (argument == "--help" || argument == "-h")
      settings.help = true;
    else if (argument == "--version")
      settings.version = true;
    else if (argument == "--pass")
      settings.pass = true;
    else if (argument == "--biallelic")
      settings.biallelic = true;
    else if (argument == "--snps")
      settings.snps = true;
    else if (argument == "--skip-empty-populations")
      settings.skip_empty_populations = true;
    else if (argument == "--drop-population")
      settings.drop_population = true;
    else {
      // The split is at the first "=", so "--pop-column=a=b" has the value "a=b". Without "=",
      // substr up to npos yields the whole argument. Switches were compared whole above, so
      // "--pass=1" arrives here and is refused as unknown.
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      if (!takes_value(name)) throw Usage_error("unknown option " + argument);
      // Checked before the call below, which would otherwise read past the last argument.
      if (equals == std::string::npos && i + 1 == arguments.size())
        throw Usage_error(name + " needs a value");
      // ++i takes the next argument as the value and keeps the loop from reading it again. It may
      // begin with "-": "--seed -1" hands "-1" to whole_number, which refuses it.
      set_value(settings, name,
                equals == std::string::npos ? arguments[++i] : argument.substr(equals + 1));
    }
  }
  // Returns before the checks for required options, so that --help and --version work without a
  // map or an input file. A faulty argument anywhere on the line has already been thrown by then.
  if (settings.help || settings.version) return settings;
  if (settings.popmap.empty()) throw Usage_error("no population map named (--popmap MAP)");
  if (settings.input.empty()) throw Usage_error("no VCF file named");
  check_sums_options(settings);
  return settings;
}

}  // namespace vcf_settings
