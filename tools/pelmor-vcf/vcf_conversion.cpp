// The steps of a conversion in order, every fault turned into one message.
#include "vcf_conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "convert.h"
#include "data_file.h"
#include "text_encoding.h"
#include "missing.h"
#include "output.h"
#include "popmap.h"

namespace vcf_conversion {

namespace {

// The limit given to missing::first_names wherever a message lists names.
constexpr std::size_t listed_names = 10;

// Reads the whole map as raw bytes. Binary mode keeps the platform from translating line ends, so
// the encoding check in convert_file sees the file as it is stored.
std::string read_map(const std::string &name) {
  std::FILE *file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) throw Failure("cannot open " + name + ": " + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  std::size_t got;
  // Cleared so that a value left by an earlier call is not reported as the read error. It is saved
  // again before fclose, which may change errno itself.
  errno = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool ok = !std::ferror(file);
  const int error = errno;
  std::fclose(file);
  if (!ok) throw Failure("cannot read " + name + ": " + std::strerror(error));
  return text;
}

// The populations' names as #P holds them: cleaned, and unique.
std::vector<std::string> safe_names(const popmap::Population_map &map) {
  std::vector<std::string> names;
  for (const std::string &name : map.populations) names.push_back(data_file::list_safe(name));
  return names;
}

// Joins a file and a place in it: "in.vcf" and "chr1:120" give "in.vcf:chr1:120". An empty place
// gives the file alone, without a stray colon.
std::string located(const std::string &file, const std::string &where) {
  return where.empty() ? file : file + ":" + where;
}

// Why each population of the map is left out (empty: kept), from the calls
// of a first pass over the file.
class Choice {
 public:
  // why_ has one entry for each population of the map, at its map position. The settings are held
  // by reference and must outlive the Choice.
  Choice(const popmap::Population_map &map, const vcf_settings::Settings &settings)
      : settings_(settings), why_(map.populations.size()) {}

  // The populations below --min-call-rate or, with --drop-population, short
  // of calls at some site; returns whether any was left out.
  bool leave_out(const vcf_convert::Conversion &first, const std::vector<std::string> &names,
                 std::vector<std::string> &messages) {
    const vcf_convert::Samples &samples = first.samples;
    const vcf_convert::Calls &calls = first.calls;
    std::vector<std::string> low, short_of_calls;
    // Two numberings meet here: k counts the kept populations and indexes the calls, p is the
    // position in the map and indexes names and why_. With kept {0, 2}, the calls at k = 1 belong
    // to population p = 2.
    for (std::size_t k = 0; k < samples.kept.size(); ++k) {
      const std::size_t p = samples.kept[k];
      const missing::Row row{names[p], 0, calls.genes[k], calls.called[k], calls.short_sites[k],
                             {}};
      // Written as a negated >= so that a rate that is not a number counts as too low; a plain <
      // would let it through. A minimum of 0 turns the test off. A population that fails both
      // tests is listed under the call rate only.
      if (settings_.min_call_rate > 0 && !(row.call_rate() >= settings_.min_call_rate)) {
        why_[p] = "--min-call-rate";
        low.push_back(names[p] + " " + missing::fraction_text(row.call_rate()));
      } else if (settings_.drop_population && row.short_units > 0) {
        why_[p] = "--drop-population";
        short_of_calls.push_back(names[p] + " " + std::to_string(row.short_units));
      }
    }
    if (!low.empty())
      messages.push_back("warning: " + data_file::counted(low.size(), "population", "populations") +
                         " left out, whose call rate is below --min-call-rate " +
                         missing::fraction_text(settings_.min_call_rate) + ": " +
                         missing::first_names(low, listed_names));
    if (!short_of_calls.empty())
      messages.push_back(
          "warning: " + data_file::counted(short_of_calls.size(), "population", "populations") +
          " left out by --drop-population, with the sites where fewer than 2 alleles are called: " +
          missing::first_names(short_of_calls, listed_names));
    // The two lists share no population, because of the else above, so their sizes can be added.
    // The exception ends the conversion before a second pass, and convert_file turns it into a
    // Failure.
    if (low.size() + short_of_calls.size() == samples.kept.size()) {
      const std::string by = low.empty()              ? "--drop-population"
                             : short_of_calls.empty() ? "--min-call-rate"
                                                      : "--min-call-rate and --drop-population";
      throw data_file::Limit_error("every population is left out (" + by + ")");
    }
    return !low.empty() || !short_of_calls.empty();
  }

  // One flag for each population of the map, in map order, as the second pass takes it. It also
  // covers the reasons that tell_empty recorded through set, not just those found by leave_out.
  std::vector<bool> mask() const {
    std::vector<bool> left_out;
    for (const std::string &why : why_) left_out.push_back(!why.empty());
    return left_out;
  }
  const std::string &why(std::size_t population) const { return why_[population]; }
  void set(std::size_t population, std::string why) { why_[population] = std::move(why); }

 private:
  const vcf_settings::Settings &settings_;
  std::vector<std::string> why_;
};

// One row per population of the map, in map order: the calls counted over
// the sites examined by the pass that had it.
std::string missing_table(const popmap::Population_map &map, const std::vector<std::string> &names,
                          const vcf_convert::Conversion &first, const Choice &choice,
                          std::string &costliest) {
  const vcf_convert::Samples &samples = first.samples;
  std::vector<missing::Row> rows(map.populations.size());
  // Each row starts as if its population had no samples, short at every site examined. The next
  // loop then overwrites the counts of the populations that were kept, so the ones without samples
  // still get a row.
  for (std::size_t p = 0; p < rows.size(); ++p) {
    rows[p].population = names[p];
    rows[p].samples = samples.per_population[p];
    rows[p].left_out = choice.why(p);
    rows[p].short_units = first.calls.sites;  // a population without samples has no call anywhere
  }
  for (std::size_t k = 0; k < samples.kept.size(); ++k) {
    missing::Row &row = rows[samples.kept[k]];
    row.genes = first.calls.genes[k];
    row.called = first.calls.called[k];
    row.short_units = first.calls.short_sites[k];
  }
  // Handed back through the reference parameter. It compares the rows, so it has to come after
  // both loops have filled them.
  costliest = missing::costliest(rows, first.calls.sites, "sites");
  return missing::table_text(rows, "sites");
}

void tell_samples(const vcf_convert::Samples &samples, std::vector<std::string> &messages) {
  if (samples.ignored > 0)
    messages.push_back("note: " + data_file::counted(samples.ignored, "sample", "samples") +
                       " of the VCF not in the population map, ignored");
  if (!samples.missing.empty())
    messages.push_back(
        "warning: " + data_file::counted(samples.missing.size(), "sample", "samples") +
        " of the population map not in the VCF: " +
        missing::first_names(samples.missing, listed_names));
}

// Besides the warning, it records a reason in choice for each population without samples. It must
// therefore run before missing_table, mask and the list of those left out, which all read the
// reasons.
void tell_empty(const popmap::Population_map &map, const vcf_convert::Samples &samples,
                Choice &choice, std::vector<std::string> &messages) {
  if (samples.empty.empty()) return;
  std::vector<std::string> names;
  for (std::size_t p : samples.empty) {
    names.push_back(map.populations[p]);
    choice.set(p, "no sample in the VCF");
  }
  messages.push_back(
      "warning: " + data_file::counted(names.size(), "population", "populations") +
      " of the population map with no sample in the VCF left out (--skip-empty-populations): " +
      missing::first_names(names, listed_names));
}

void tell_contigs(const vcf_convert::Conversion &conversion, std::vector<std::string> &messages) {
  if (conversion.undefined_contigs.empty()) return;
  const bool one = conversion.undefined_contigs.size() == 1;
  messages.push_back("note: the VCF header defines no contig " +
                     missing::first_names(conversion.undefined_contigs, listed_names) +
                     " (a VCF of version 4.0 or before may list none); " + (one ? "its" : "their") +
                     " sites are read all the same");
}

// Runs one or two passes over the input, then names the populations and builds the messages and
// the data. The table of missing data comes from the first pass, the names and sites from the
// last.
Result convert_map(const popmap::Population_map &map, const vcf_settings::Settings &settings,
                   pool::Pool &threads, const vcf_convert::Site_sink &sink) {
  Result result;
  const std::vector<std::string> names = safe_names(map);
  vcf_output::Source source{settings.input == "-" ? "(standard input)" : settings.input,
                            settings.popmap,
                            &settings,
                            &map,
                            {},
                            {},
                            {}};
  // When no population can be left out, a map pelmor could not hold is
  // refused before the file is read.
  if (!settings.skip_empty_populations && !settings.drops_populations())
    data_file::check_populations(names, "shorten the population names of the map");
  // A pass that may leave populations out is followed by the sink's own.
  vcf_convert::Conversion conversion =
      vcf_convert::convert(map, settings, threads, {},
                           settings.drops_populations() ? vcf_convert::Site_sink() : sink);
  // From here to the second pass the order matters: the reasons are collected first, then the
  // table is built from them, and only then may conversion be replaced.
  Choice choice(map, settings);
  tell_empty(map, conversion.samples, choice, result.messages);
  const bool dropped =
      settings.drops_populations() && choice.leave_out(conversion, names, result.messages);
  // Built before conversion is overwritten below, so that a population about to be dropped still
  // shows the calls that led to it.
  result.missing = missing_table(map, names, conversion, choice, result.costliest);
  // A second pass is needed when populations were dropped, since the sites were examined with them
  // included. It is also needed when a sink is given and dropping was possible but nothing was
  // dropped, because the first pass ran without the sink. Otherwise the first result stands.
  if (dropped || (sink && settings.drops_populations()))
    conversion = vcf_convert::convert(map, settings, threads, choice.mask(), sink);
  for (std::size_t p = 0; p < map.populations.size(); ++p)
    if (!choice.why(p).empty()) source.left_out.push_back(names[p] + " (" + choice.why(p) + ")");
  // The names follow the kept order of the last pass. Only these are made unique, so a population
  // left out does not force a kept one to be renamed.
  for (std::size_t p : conversion.samples.kept) source.names.push_back(names[p]);
  data_file::make_unique(source.names, [&](std::size_t, const std::string &old_name,
                                           const std::string &new_name) {
    source.renamed.push_back("population " + old_name + " renamed " + new_name +
                             ": its name as #P writes it is taken by an earlier population");
  });
  // Checks the final list, after dropping and renaming. The earlier check saw the names before
  // renaming, and was skipped if populations could be left out.
  data_file::check_populations(source.names, "shorten the population names of the map");
  for (const std::string &rename : source.renamed) result.messages.push_back("warning: " + rename);
  tell_samples(conversion.samples, result.messages);
  tell_contigs(conversion, result.messages);
  result.names = source.names;
  // A shard of a genome may hold no site that the filters keep: its sums
  // file then has no block, and the merge of every shard tells.
  if (sink && conversion.streamed == 0 && settings.sums.empty())
    throw data_file::Limit_error("no site is left (" + vcf_output::summary(conversion, settings) +
                                 ")");
  // Without a sink the loci are checked before any text is made from them. With one, the sites
  // have already gone to the sink and result.data stays empty.
  if (!sink) vcf_output::check_loci(conversion, settings);
  result.messages.push_back("note: " + vcf_output::summary(conversion, settings));
  if (!sink) result.data = vcf_output::write_data_file(source, conversion, threads);
  return result;
}

}  // namespace

// Turns the exceptions of the steps below into Failure, each with the name of the file at fault in
// front. A Failure thrown on the way already carries its full message.
Result convert_file(const vcf_settings::Settings &settings, pool::Pool &threads,
                    const vcf_convert::Site_sink &sink) {
  // Standard input cannot be read again from its start, so this is refused before anything is
  // read.
  if (settings.input == "-" && settings.drops_populations())
    throw Failure(
        "--drop-population and --min-call-rate read the VCF twice: give it as a file, not the "
        "standard input");
  const std::string map_text = read_map(settings.popmap);
  // Tested before parsing, so the user gets advice on converting the map instead of whatever the
  // parser would make of such bytes.
  if (const auto wide = text_encoding::wide_encoding(map_text))
    throw Failure(settings.popmap + ": " +
                  text_encoding::conversion_advice(*wide, settings.popmap, "pelmor-vcf"));
  try {
    return convert_map(popmap::read_population_map(map_text, settings.pop_column), settings,
                       threads, sink);
  } catch (const popmap::Map_error &error) {
    throw Failure(settings.popmap + ":" + std::to_string(error.line) + ": " + error.what());
  } catch (const vcf_convert::Input_error &error) {
    // A conversion can fail on either input, so in_map decides which file is named.
    throw Failure(located(error.in_map ? settings.popmap : settings.input, error.where) + ": " +
                  error.what());
  } catch (const data_file::Limit_error &error) {
    throw Failure(settings.input + ": " + error.what());
  } catch (const std::bad_alloc &) {
    throw Failure(settings.input + ": not enough memory to convert the file");
  }
}

}  // namespace vcf_conversion
