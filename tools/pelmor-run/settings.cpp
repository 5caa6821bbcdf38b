// The command line of pelmor-run, read into its settings. Short options take
// their value as the next argument or joined (-b100), long ones as the next
// argument or after "=" (--bootstrap=100); flags may be grouped (-gq); "--"
// ends the options.
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>

#include "stats.h"
#include "genotypes.h"

namespace run {

namespace {

// This is a printf format, not finished text: usage_text() puts the list of distances where %s
// stands. That must remain the only conversion, and a percent sign meant for the reader has to be
// written as %%.
const char usage_format[] =
    "usage: pelmor-run [options] DATA.dat\n"
    "       pelmor-run [options] --popmap MAP [VCF options] IN.vcf\n"
    "       pelmor-run [options] [--drop-population] IN.gen\n"
    "       pelmor-run [options] --sums A.sums [B.sums ...]\n"
    "Runs pelmor's whole analysis of DATA.dat and writes its results as tables,\n"
    "PHYLIP matrices, Newick trees and SVG drawings into one folder. A VCF or BCF\n"
    "file (plain or compressed) or a GENEPOP file, told by its content, is first\n"
    "converted as pelmor-vcf and pelmor-genepop convert it; the data file\n"
    "(data.dat) and the table of missing data (missing.tsv) go into the folder.\n"
    "  -d, --distance LIST   comma-separated distances (default ds): %s\n"
    "  -t, --tree LIST       upgma, nj (default nj), or none\n"
    "  -b, --bootstrap N     bootstrap replicates, 0..65535 (default 0: trees without support)\n"
    "  -s, --seed N          seed of the replicates (needs -b), 1..32767 (default 1);\n"
    "                        pelmor's -sN\n"
    "  -o, --out DIR         output folder (default: DATA's name without .dat, plus -pelmor)\n"
    "  -g, --per-locus       Ht, Hs and Gst of every locus as well\n"
    "      --root R          root of the neighbor-joining trees: file (default), midpoint\n"
    "                        or outgroup:NAME[,NAME...]; UPGMA trees keep their root\n"
    "                        (so --root needs -t nj)\n"
    "      --phylip-relaxed  also PHYLIP matrices with the full names (D_relaxed.phy)\n"
    "      --jackknife       delete-one-locus jackknife standard errors in pairs.tsv\n"
    "                        (with blocks: delete-one-block, weighted by block size)\n"
    "      --write-replicates  every bootstrap replicate's tree, a Newick line each\n"
    "                        (D_T_replicates.nwk; needs -b)\n"
    "      --font-size PX    the names' font in the tree drawings, 6 to 72 (default 12)\n"
    "      --width PX        the tree drawings' width, 200 to 20000 pixels\n"
    "      --layout L        phylogram (default) or cladogram (tips at one depth)\n"
    "      --pcoa-correction C  none (default), lingoes or cailliez: the correction\n"
    "                        of a matrix that is not Euclidean\n"
    "      --force           write into an existing non-empty folder\n"
    "  -q, --quiet           no progress bar (drawn only on a terminal)\n"
    "      --help            show this text\n"
    "      --version         show the version\n"
    "Options for a VCF or BCF file, as pelmor-vcf takes them:\n"
    "      --popmap MAP      the population of each sample, a sample a line\n"
    "      --pop-column NAME the map's column of populations, named in its header\n"
    "      --skip-empty-populations\n"
    "                        leave out the populations of MAP with no sample in IN\n"
    "      --pass, --biallelic, --snps, --min-maf F, --region CHR[:FROM-TO],\n"
    "      --thin BP, --max-loci N   the filters of pelmor-vcf\n"
    "      --max-loci-seed S the seed of --max-loci (pelmor-vcf's --seed; default 1)\n"
    "      --min-call-rate R leave out the populations whose call rate is below R\n"
    "      --drop-population leave out a population short of calls, not the sites\n"
    "                        (of a GENEPOP file: of the loci)\n"
    "Genome blocks of a VCF or BCF file, read in one pass without a data file or a\n"
    "limit on sites; -b resamples the blocks and --jackknife leaves one out:\n"
    "      --block-bp N      blocks of N bases of a contig (default 1000000)\n"
    "      --block-sites N   blocks of N sites of a contig\n"
    "      --sums            the files given are sums files of pelmor-vcf --sums, merged\n"
    "                        in the order given into the blocks of one genome\n";

std::string quoted(const std::string &text) { return "'" + text + "'"; }

// A decimal number from `smallest` to `largest`, nothing else.
unsigned number_in_range(const std::string &option, const std::string &text, unsigned smallest,
                         unsigned largest) {
  // from_chars stops at the first character that is no digit, so "12x" leaves stop short of end,
  // and a number too large for unsigned sets error instead of wrapping round. With the range 0 to
  // 65535, "70000" is read without error and then fails the comparison with largest.
  unsigned value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  // One message serves every way of failing, so the user sees the permitted range whether the text
  // was empty, not a number, or out of bounds.
  if (!digits_only || stop != end || error != std::errc() || value < smallest || value > largest)
    throw OptionError(option + " takes a whole number from " + std::to_string(smallest) + " to " +
                      std::to_string(largest) + ", not " + quoted(text));
  return value;
}

// The size of a genome block: a whole number from 1.
std::uint64_t block_size(const std::string &option, const std::string &text) {
  // Read in 64 bits, so that only a number beyond 18446744073709551615 overflows; that comes back
  // as an error and is refused like "0" or "1e6".
  std::uint64_t value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!digits_only || stop != end || error != std::errc() || value == 0)
    throw OptionError(option + " takes a whole number from 1, not " + quoted(text));
  return value;
}

// Cuts a list at its commas and keeps the order given. No item of the result is empty and none
// appears twice, which distance_list and tree_list rely on.
std::vector<std::string> split_list(const std::string &option, const std::string &text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // This catches an empty text, a doubled comma and a comma at either end. For "ds," the second
    // round starts at 3, the end of the text, where substr still gives an empty string rather than
    // throwing.
    if (items.back().empty()) throw OptionError(option + " has an empty name in " + quoted(text));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Each item is counted among those before it, so the second of a pair is the one reported:
  // "nj,upgma,nj" fails at k = 2. The lists are a few names long, so the quadratic search costs
  // nothing.
  for (std::size_t k = 0; k < items.size(); ++k)
    if (std::count(items.begin(), items.begin() + static_cast<long>(k), items[k]) != 0)
      throw OptionError(option + " names " + quoted(items[k]) + " twice");
  return items;
}

// Joins the names in the table's order with ", ". Both the usage text and the message about an
// unknown distance take their list from here, so a distance added to the table shows up in both.
std::string available_distances() {
  std::string list;
  for (const auto &distance : distance_stages())
    list += (list.empty() ? "" : ", ") + std::string(distance.name);
  return list;
}

// The distances in the table's order, which is the order pelmor runs them.
std::vector<const Distance_stage *> distance_list(const std::string &option,
                                                  const std::string &text) {
  const auto items = split_list(option, text);
  // Every name is checked before any is chosen, because the selection below goes through the table
  // and would silently pass over a name the table lacks.
  for (const auto &item : items)
    if (distance_stage(item) == nullptr)
      throw OptionError(option + ": unknown distance " + quoted(item) +
                        " (available: " + available_distances() + ")");
  // The result holds pointers to the table's own entries, so the table must outlive the settings
  // that keep them.
  std::vector<const Distance_stage *> chosen;
  for (const auto &distance : distance_stages())
    if (std::find(items.begin(), items.end(), distance.name) != items.end())
      chosen.push_back(&distance);
  return chosen;
}

// The trees come out in the order of tree_methods whatever order was typed: "nj,upgma" and
// "upgma,nj" give the same settings. An empty result means that no tree is to be built, and
// refuse_what_cannot_apply() reads it so.
std::vector<Tree_method> tree_list(const std::string &option, const std::string &text) {
  const auto items = split_list(option, text);
  if (items.size() == 1 && items[0] == "none") return {};
  const auto named = [&](Tree_method method) {
    return std::find(items.begin(), items.end(), tree_method_name(method)) != items.end();
  };
  std::string available;
  // Every name is followed by ", ", the last one too, since the message goes on with "none)".
  for (Tree_method method : tree_methods) available += std::string(tree_method_name(method)) + ", ";
  for (const auto &item : items) {
    // A lone "none" has already returned above, so here it stands beside other names and
    // contradicts them.
    if (item == "none") throw OptionError(option + ": none goes alone, not with other trees");
    if (std::none_of(std::begin(tree_methods), std::end(tree_methods),
                     [&](Tree_method method) { return item == tree_method_name(method); }))
      throw OptionError(option + ": unknown tree " + quoted(item) + " (available: " + available +
                        "none)");
  }
  std::vector<Tree_method> chosen;
  for (Tree_method method : tree_methods)
    if (named(method)) chosen.push_back(method);
  return chosen;
}

// A drawing option read by the engine's reader, its message given the
// option's name.
template <typename Reader>
auto drawing_option(const std::string &option, const std::string &value, Reader reader) {
  // Only the reader's InputError is turned into an OptionError; any other exception passes through
  // unchanged. The return type is whatever the given reader returns, so one template serves size,
  // width and layout.
  try {
    return reader(value);
  } catch (const exports::InputError &error) {
    throw OptionError(option + " " + error.what());
  }
}

// One row of the option table. The parser finds a row by letter or by name, gets its value if it
// takes one, and calls apply; what an option does is therefore written in its row alone.
struct Option {
  char letter;  // 0: long only
  const char *name;
  bool takes_value;
  // The option arrives as the user typed it, "-b" or "--bootstrap", so that messages repeat the
  // user's own spelling. A flag is given an empty value. A value that cannot be used is refused by
  // throwing OptionError.
  std::function<void(Settings &, const std::string &option, const std::string &value)> apply;
};

// An option for a genotype file, forwarded under the converters' name for it.
Option genotype_option(const char *name, bool takes_value, const char *converters_name = nullptr) {
  // Built here and copied into the lambda, which lives on in the table after this call has
  // returned. For "max-loci-seed" it is "--seed".
  const std::string forwarded =
      std::string("--") + (converters_name != nullptr ? converters_name : name);
  return {0, name, takes_value,
          [forwarded, takes_value](Settings &s, const std::string &o, const std::string &v) {
            // A second genotype option of the same name is refused, as both would otherwise be
            // forwarded. The ordinary options below overwrite their setting instead, so of "-b 10
            // -b 20" the 20 counts.
            if (std::find(s.genotype_options.begin(), s.genotype_options.end(), o) !=
                s.genotype_options.end())
              throw OptionError(o + " is given twice");
            // Two lists are kept: genotype_options has the names as pelmor-run knows them, for
            // messages and lookups, and genotype_arguments has what is handed on. "--max-loci-seed
            // 7" adds "--max-loci-seed" to the first and "--seed", "7" to the second. The value is
            // passed on as text, unchecked here.
            s.genotype_options.push_back(o);
            s.genotype_arguments.push_back(forwarded);
            if (takes_value) s.genotype_arguments.push_back(v);
          }};
}

const std::vector<Option> &options() {
  // Built once, at the first call, and constant from then on, so the pointers that find_long and
  // find_short return stay valid. Both take the first match, so a letter or name must not occur in
  // two rows.
  static const std::vector<Option> table = {
      {'d', "distance", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         // The list replaces the former one, the default included; it does not add to it.
         s.distances = distance_list(o, v);
       }},
      {'t', "tree", true,
       [](Settings &s, const std::string &o, const std::string &v) { s.trees = tree_list(o, v); }},
      {'b', "bootstrap", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         s.replicates = number_in_range(o, v, 0, largest_replicates);
       }},
      {'s', "seed", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         s.seed = number_in_range(o, v, 1, largest_seed);
       }},
      {'o', "out", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         // An empty out_dir is the mark for "not given", which parse() later fills with the
         // default folder, so an empty name must not get in here.
         if (v.empty()) throw OptionError(o + " needs a folder name");
         s.out_dir = v;
       }},
      {'g', "per-locus", false,
       [](Settings &s, const std::string &, const std::string &) { s.per_locus = true; }},
      {0, "root", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         try {
           s.root = exports::parse_root_choice(v);
         } catch (const exports::InputError &error) {
           throw OptionError(o + ": " + error.what());
         }
         // The text is kept beside the parsed choice because the message in
         // refuse_what_cannot_apply() quotes it.
         s.root_text = v;
       }},
      {0, "font-size", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         s.style.font_size = drawing_option(o, v, exports::parse_font_size);
       }},
      {0, "width", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         s.style.width = drawing_option(o, v, exports::parse_width);
       }},
      {0, "layout", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         s.style.layout = drawing_option(o, v, exports::parse_layout);
       }},
      {0, "pcoa-correction", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         try {
           s.correction = ordination::parse_correction(v);
         } catch (const std::invalid_argument &error) {
           throw OptionError(o + " " + error.what());
         }
       }},
      {0, "phylip-relaxed", false,
       [](Settings &s, const std::string &, const std::string &) { s.phylip_relaxed = true; }},
      {0, "jackknife", false,
       [](Settings &s, const std::string &, const std::string &) { s.jackknife = true; }},
      {0, "block-bp", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         // Either block option switches the run to blocks. Each has a field of its own, so giving
         // both is noticed only after all arguments are read, in refuse_what_cannot_apply().
         s.blocks = true;
         s.block_bp = block_size(o, v);
       }},
      {0, "block-sites", true,
       [](Settings &s, const std::string &o, const std::string &v) {
         s.blocks = true;
         s.block_sites = block_size(o, v);
       }},
      // Its files are the arguments that are no options (see Parser::parse).
      {0, "sums", false, [](Settings &, const std::string &, const std::string &) {}},
      {0, "write-replicates", false,
       [](Settings &s, const std::string &, const std::string &) { s.write_replicates = true; }},
      // Strict names are the default; the option stays for the scripts that give it.
      {0, "phylip-strict", false, [](Settings &, const std::string &, const std::string &) {}},
      {0, "force", false,
       [](Settings &s, const std::string &, const std::string &) { s.force = true; }},
      genotype_option("popmap", true),
      genotype_option("pop-column", true),
      genotype_option("skip-empty-populations", false),
      genotype_option("pass", false),
      genotype_option("biallelic", false),
      genotype_option("snps", false),
      genotype_option("min-maf", true),
      genotype_option("region", true),
      genotype_option("thin", true),
      genotype_option("max-loci", true),
      genotype_option("max-loci-seed", true, "seed"),
      genotype_option("min-call-rate", true),
      genotype_option("drop-population", false),
      {'q', "quiet", false,
       [](Settings &s, const std::string &, const std::string &) { s.quiet = true; }},
      {0, "help", false,
       [](Settings &s, const std::string &, const std::string &) { s.help = true; }},
      {0, "version", false,
       [](Settings &s, const std::string &, const std::string &) { s.version = true; }},
  };
  return table;
}

// Names must match in full: "--boot" is not taken for "--bootstrap". Returns null for an unknown
// name, which the caller turns into the error.
const Option *find_long(const std::string &name) {
  for (const auto &option : options())
    if (name == option.name) return &option;
  return nullptr;
}

// Rows with letter 0 have no short form and are passed over, so they can never match. Returns null
// when no row has the letter.
const Option *find_short(char letter) {
  for (const auto &option : options())
    if (option.letter != 0 && option.letter == letter) return &option;
  return nullptr;
}

// Goes through the arguments once, from left to right, and then checks the settings as a whole.
// Checks between options wait until the end, because options and files may come in any order. An
// object is meant for a single parse(), as settings_ and given_ are not reset.
class Parser {
 public:
  // Only a reference is kept, so the arguments must outlive the parser; parse_settings() holds to
  // this by using it within one expression.
  explicit Parser(const std::vector<std::string> &arguments) : arguments_(arguments) {}

  Settings parse() {
    std::vector<std::string> files;
    bool only_files = false;
    // The position is a member because value_after() moves it past a value. With "-b", "100",
    // "A.dat" the option at 0 takes the argument at 1, and the loop goes on at 2 with the file.
    for (at_ = 0; at_ < arguments_.size(); ++at_) {
      const std::string &argument = arguments_[at_];
      // A lone "-" and an empty argument are too short to be options and count as files; an empty
      // name is refused further down. After "--" even "-x.dat" is a file.
      if (only_files || argument.size() < 2 || argument[0] != '-')
        files.push_back(argument);
      else if (argument == "--")
        only_files = true;
      else if (argument[1] == '-')
        long_option(argument);
      else
        short_options(argument);
    }
    // Help and version need no data file, so they return before the files are looked at. The
    // arguments have all been read by then, so an unknown option is still an error beside --help.
    if (settings_.help || settings_.version) return settings_;
    // This has to come before the count of files, since sums files may be many and a data file
    // must be one.
    if (given("--sums")) return sums_files(files);
    if (files.empty()) throw OptionError("no data file given");
    if (files.size() > 1)
      throw OptionError("one data file at a time (" + quoted(files[0]) + " and " +
                        quoted(files[1]) + ")");
    if (files[0].empty()) throw OptionError("the data file's name is empty");
    settings_.data_file = files[0];
    if (settings_.out_dir.empty()) settings_.out_dir = default_out_dir(settings_.data_file);
    refuse_what_cannot_apply();
    check_genotype_options(settings_);
    return settings_;
  }

 private:
  // The sums files carry the populations, the filters and the blocks they
  // were made with: options that would choose them again are refused.
  Settings sums_files(const std::vector<std::string> &files) {
    if (files.empty())
      throw OptionError("--sums needs the sums files to merge (--sums A.sums B.sums ...)");
    for (const auto &file : files)
      if (file.empty()) throw OptionError("--sums: a sums file's name is empty");
    // Looked up by the long names, under which apply() notes options without a letter.
    for (const char *made : {"--block-bp", "--block-sites"})
      if (given(made))
        throw OptionError(std::string(made) +
                          " cuts a VCF into blocks, and the sums files of --sums were cut by "
                          "pelmor-vcf --sums: leave it out");
    if (!settings_.genotype_options.empty())
      throw OptionError(settings_.genotype_options.front() +
                        " reads a VCF or GENEPOP file, and the sums files of " +
                        "--sums were read by pelmor-vcf --sums with its own: leave it out");
    settings_.sums = files;
    // The first file stands for the whole run and names the default folder. The ending ".sums" is
    // not among those cut off, so "A.sums" gives "A.sums-pelmor".
    settings_.data_file = files.front();
    if (settings_.out_dir.empty()) settings_.out_dir = default_out_dir(settings_.data_file);
    refuse_what_cannot_apply();
    return settings_;
  }

  // An option that would change nothing in this run is a mistake in the
  // command line: it is refused rather than silently ignored.
  void refuse_what_cannot_apply() const {
    const auto &trees = settings_.trees;
    // Asks whether the option was given, not what root is set, because "--root file" leaves the
    // same root as no option at all. One neighbor-joining tree among the chosen ones is enough.
    if (given("--root") && std::find(trees.begin(), trees.end(), Tree_method::nj) == trees.end())
      throw OptionError("--root " + settings_.root_text + " roots neighbor-joining trees, and " +
                        (trees.empty()
                             ? "-t none builds no tree"
                             : "-t upgma builds none (a UPGMA tree is rooted by its own method)") +
                        ": give -t nj or leave out --root");
    // Tests the number and not the option, so "-b 0 -t none" passes: it asks for no support and
    // gets none.
    if (settings_.replicates > 0 && trees.empty())
      throw OptionError("-b " + std::to_string(settings_.replicates) +
                        " gives trees their bootstrap support, and -t none builds no tree: give -t "
                        "or leave out -b");
    if (settings_.write_replicates && settings_.replicates == 0)
      throw OptionError(
          "--write-replicates writes the trees of the bootstrap replicates, and there are none: "
          "give -b N or leave out --write-replicates");
    if (given("--block-bp") && given("--block-sites"))
      throw OptionError(
          "--block-bp and --block-sites both say how long a block is: give one of them");
    // Here settings_.blocks stands for either block option, and the check above has made sure that
    // only one of them was given.
    if (settings_.blocks && given("--max-loci"))
      throw OptionError(
          "--max-loci draws a subset of the sites, and with blocks every site counts: "
          "leave out --max-loci (or --block-bp and --block-sites)");
    // "--seed" is noted as "-s" too, so this one lookup covers both spellings, and the message
    // names the short one.
    if (given("-s") && settings_.replicates == 0)
      throw OptionError(
          "-s " + std::to_string(settings_.seed) +
          " seeds the bootstrap replicates, and there are none: give -b N or leave out -s");
  }

  // Expects the form that apply() notes: the short one where there is one. given("-s") finds a
  // seed given either way, while given("--seed") would never be true.
  bool given(const std::string &option) const {
    return std::find(given_.begin(), given_.end(), option) != given_.end();
  }

  std::string value_after(const std::string &option) {
    if (at_ + 1 == arguments_.size()) throw OptionError(option + " needs a value");
    // Takes the next argument whatever it looks like, even with a leading dash: "-b -5" passes
    // "-5" on to number_in_range, which refuses it, and "-o --force" names a folder "--force".
    // Moving at_ keeps parse() from reading the value again as a file or an option.
    return arguments_[++at_];
  }

  void long_option(const std::string &argument) {
    // Only the first "=" divides name from value, so "--out=a=b" gives the folder "a=b". In
    // "--bootstrap=100" it is at 11, and the name is the 9 characters from 2 on.
    const std::size_t equals = argument.find('=');
    const std::string name =
        argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const Option *option = find_long(name);
    const std::string shown = "--" + name;
    if (option == nullptr) throw OptionError("unknown option " + quoted(argument));
    if (!option->takes_value && equals != std::string::npos)
      throw OptionError(shown + " takes no value");
    // value_after() moves on in the arguments, so it may run only when the option takes a value
    // and has none joined. An "=" with nothing after it gives an empty value, not the next
    // argument, and the option itself decides whether to accept that.
    const std::string value = !option->takes_value          ? std::string()
                              : equals != std::string::npos ? argument.substr(equals + 1)
                                                            : value_after(shown);
    apply(*option, shown, value);
  }

  // Each option is noted under its short form where it has one.
  void apply(const Option &option, const std::string &shown, const std::string &value) {
    option.apply(settings_, shown, value);
    given_.push_back(option.letter != 0 ? std::string("-") + option.letter
                                        : std::string("--") + option.name);
  }

  // Reads letters until one takes a value; the rest of the argument is then that value. "-gqb100"
  // sets g and q and gives b "100", while "-gb" followed by "100" takes the next argument. An "="
  // is not special here: "-b=100" gives the value "=100", which is refused.
  void short_options(const std::string &argument) {
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const Option *option = find_short(argument[k]);
      const std::string shown = std::string("-") + argument[k];
      if (option == nullptr)
        throw OptionError("unknown option " + quoted(shown) + " in " + quoted(argument));
      if (!option->takes_value) {
        apply(*option, shown, "");
        continue;
      }
      const std::string value =
          k + 1 < argument.size() ? argument.substr(k + 1) : value_after(shown);
      apply(*option, shown, value);
      // The remaining characters were the value, so they must not be read as further letters.
      return;
    }
  }

  const std::vector<std::string> &arguments_;
  // The index of the argument being read, or of its value once value_after() has taken it.
  std::size_t at_ = 0;
  Settings settings_;
  // What was given, for the checks that cannot tell it from the settings, where a default and the
  // same value typed out look alike.
  std::vector<std::string> given_;
};

}  // namespace

std::string usage_text() {
  const std::string distances = available_distances();
  // Room enough in any case: sizeof counts the closing zero and the two characters of %s, which
  // the list replaces. The text is thus three characters shorter than the buffer, and the resize
  // below cuts them off.
  std::string text(sizeof usage_format + distances.size(), '\0');
  const int length = std::snprintf(text.data(), text.size(), usage_format, distances.c_str());
  text.resize(static_cast<std::size_t>(length));
  return text;
}

Settings parse_settings(const std::vector<std::string> &arguments) {
  return Parser(arguments).parse();
}

bool Settings::popmap_given() const {
  // Looks among the names as pelmor-run knows them, not the forwarded arguments, where a value
  // could happen to read the same.
  return std::find(genotype_options.begin(), genotype_options.end(), "--popmap") !=
         genotype_options.end();
}

namespace {

// Cuts the ending off in place and tells whether it did. A name that consists of the ending alone
// is left as it is, so ".dat" does not become empty.
bool strip_ending(std::string &name, std::string_view ending) {
  if (name.size() <= ending.size() ||
      name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
    return false;
  name.resize(name.size() - ending.size());
  return true;
}

}  // namespace

std::string default_out_dir(const std::string &data_file) {
  std::string name = data_file;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Only the last part of the path is kept, so the default folder is a relative name and does not
  // lie beside the data file: "runs/A.dat" gives "A-pelmor".
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // The usual endings of data, VCF, BCF and GENEPOP files.
  if (strip_ending(name, ".gz") || strip_ending(name, ".bgz"))
    strip_ending(name, ".vcf");
  else
    for (const char *ending : {".dat", ".vcf", ".bcf", ".gen"})
      if (strip_ending(name, ending)) break;
  // A compressed file loses two endings, "A.vcf.gz" becoming "A-pelmor", but after .gz or .bgz
  // only .vcf is cut: "A.dat.gz" gives "A.dat-pelmor". Without compression a single ending goes,
  // and a name with an unlisted one is kept whole.
  return name + "-pelmor";
}

}  // namespace run
