/*
 * Turns the records left by the scan and loading passes into messages that carry the file, line,
 * locus and population. The error path takes the first record whose code has an entry in the words
 * table and falls back on the records' own messages when none has. The warning path walks the
 * records of a pass for leftover numbers, then the list of names for empty and repeated ones. Both
 * look titles up by locus number and ask for line numbers from the text of the data file, which is
 * read at the first need and kept for later calls.
 */
#include "diagnosis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "export.h"

namespace run {

namespace {

using diag::Code;

// The readers' failures, and what pelmor-run says of them; %s stands for
// the value the record found.
struct Words {
  Code code;
  const char *words;
};

// Entries are found by code, so their order is free. Each string is used as a printf format with
// one string argument, so an entry may hold one %s or none, and a literal percent sign would have
// to be doubled.
constexpr Words words[] = {
    {Code::open_failed, "cannot be opened as a data file (missing, unreadable or no regular file)"},
    {Code::allele_count_unreadable, "\"#A\" is followed by neither a number nor a list of alleles"},
    {Code::locus_title_missing, "\"#A\" comes without an \"@L\" locus title before it"},
    {Code::monomorphic_count_unreadable, "\"#M\" is followed by no number"},
    {Code::population_count_unreadable,
     "\"#P\" is followed by neither a number nor a list of names"},
    {Code::locus_without_alleles, "an \"@L\" locus title is followed by another before its \"#A\""},
    {Code::number_too_large, "a number above 65535 in a directive"},
    {Code::list_too_long, "a list of 32767 or more characters"},
    {Code::too_many_loci, "more than 65535 loci"},
    {Code::read_failed, "a read error"},
    {Code::block_incomplete,
     "the locus block ends before every population has its frequencies and its sample size"},
    {Code::number_too_long, "a number of more than 131 characters"},
    {Code::block_names_unreadable, "a \"#P\" inside the locus block names no populations"},
    {Code::block_comment_unended, "a comment \"/*\" that never ends"},
    {Code::alleles_above_scan, "more alleles than the scan found"},
    {Code::names_unreadable, "the \"#P\" list of names cannot be read"},
    {Code::locus_incomplete, "a locus has no complete block"},
    {Code::more_loci_than_scanned, "the file changed while it was read"},
    {Code::negative_frequency, "a negative allele frequency"},
    {Code::frequencies_below_one, "the allele frequencies sum to %s, below 0.9989"},
    {Code::frequencies_above_one, "the allele frequencies sum to %s, above 1.0011"},
    {Code::negative_sample_size, "a negative sample size (%s)"},
    {Code::sample_size_below_two, "a sample size of %s, below the 2 genes the estimates need"},
};

// Null for a code without an entry, which is how error() tells the failures it can word from all
// other records.
const Words *words_of(const diag::Record &record) {
  for (const Words &word : words)
    if (word.code == record.code) return &word;
  return nullptr;
}

std::string quoted(const std::string &name);

}  // namespace

// Trims blanks, tabs and carriage returns at both ends, so " Adh \r" gives "Adh" even from a file
// with CRLF line ends. A title of blanks alone gives an empty string.
std::string locus_title(const std::string &written) {
  const auto first = written.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return written.substr(first, written.find_last_not_of(" \t\r") - first + 1);
}

namespace {

std::string quoted(const std::string &name) {
  std::string text = "'";
  text += exports::utf8_name(name);
  text += '\'';
  return text;
}

// Populations count from 1, so callers must not pass 0. A number beyond the names, as when the
// pass failed before reading them, is shown bare: with two names, 3 gives "population 3".
std::string population_text(unsigned population, const std::vector<std::string> &names) {
  std::string text = "population ";
  if (population <= names.size())
    text += quoted(names[population - 1]) + " (" + std::to_string(population) + ")";
  else
    text += std::to_string(population);
  return text;
}

// The value of the first note of `code` for each locus, by its number.
std::vector<double> values_of(const std::vector<diag::Record> &records, Code code) {
  std::vector<double> values;
  for (const diag::Record &record : records) {
    if (record.code != code || record.locus == 0) continue;
    // The vector grows to the highest locus noted and the gaps hold NaN: a first note for locus 3
    // makes four entries, with 0 to 2 NaN. A reader must test both the size and NaN.
    if (values.size() <= record.locus) values.resize(record.locus + 1, std::nan(""));
    values[record.locus] = record.value;
  }
  return values;
}

}  // namespace

std::string Diagnosis::place(long offset) const {
  if (offset < 0) return data_file_;
  if (!read_) {
    std::ifstream in(data_file_, std::ios::binary);
    text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    read_ = true;
  }
  const auto end = text_.begin() + std::min<long>(offset, static_cast<long>(text_.size()));
  return data_file_ + ":" + std::to_string(std::count(text_.begin(), end, '\n') + 1);
}

std::vector<std::string> titles_of(const std::vector<diag::Record> &records) {
  std::vector<std::string> titles;
  for (const diag::Record &record : records) {
    if (record.code != Code::locus_read || record.locus == 0) continue;
    // Loci without a note keep an empty title, and the vector ends at the highest locus noted, so
    // users check the size before indexing.
    if (titles.size() <= record.locus) titles.resize(record.locus + 1);
    titles[record.locus] = record.name;
  }
  return titles;
}

std::string Diagnosis::error(const std::vector<diag::Record> &records,
                             const std::vector<std::string> &names) const {
  const diag::Record *failure = nullptr;
  // Records are taken in the order given, so the first failure with words wins and later ones,
  // perhaps its consequences, are not shown.
  for (const diag::Record &record : records)
    if (words_of(record) != nullptr) {
      failure = &record;
      break;
    }
  // Without a worded failure, the messages of all records but notes are joined by "; ", placed at
  // the first position among them that is not negative.
  if (failure == nullptr) {
    std::string all;
    long position = -1;
    for (const diag::Record &record : records) {
      if (record.severity() == diag::Severity::note) continue;
      all += (all.empty() ? "" : "; ") + diag::message_of(record);
      if (position < 0) position = record.position;
    }
    return place(position) + ": " + (all.empty() ? "cannot be read as a data file" : all);
  }
  const Words &word = *words_of(*failure);
  // A file that did not open has no line to point at, so this returns before place() would try to
  // read it.
  if (failure->code == Code::open_failed) return data_file_ + ": " + word.words;

  std::string where;
  const std::vector<std::string> titles = titles_of(records);
  const unsigned locus = failure->locus;
  if (locus > 0 && locus < titles.size())
    where = "locus " + quoted(locus_title(titles[locus])) + " (" + std::to_string(locus) + ")";
  const unsigned population = failure->population;
  if (population > 0) where += (where.empty() ? "" : ", ") + population_text(population, names);
  const std::string value =
      failure->has_value() ? exports::number_text(failure->value) : std::string();
  // The value is ignored by entries without %s. Names and titles stay outside the buffer, so their
  // length cannot cut the wording short.
  char text[512];
  std::snprintf(text, sizeof text, word.words, value.c_str());
  return place(failure->position) + ": " + (where.empty() ? "" : where + ": ") + text;
}

void Diagnosis::check(const std::vector<diag::Record> &records,
                      const std::vector<std::string> &names, Warnings &warnings) const {
  const std::vector<std::string> titles = titles_of(records);
  const std::vector<double> alleles = values_of(records, Code::locus_alleles);
  long names_at = -1;
  for (const diag::Record &record : records) {
    // Names faults are placed at the last list of names read; without one, the offset stays -1 and
    // the warning carries the file name alone.
    if (record.code == Code::population_names) names_at = record.position;
    if (record.code != Code::numbers_left_over) continue;
    const unsigned locus = record.locus;
    const auto numbers = static_cast<unsigned>(record.value);
    // A population's row is one frequency per allele and its sample size. With 3 alleles a row is
    // 4 numbers, so 8 left over are reported as 2 more rows and 6 as plain numbers. Without a
    // known allele count a row counts as one number.
    const unsigned row = locus < alleles.size() && !std::isnan(alleles[locus])
                             ? static_cast<unsigned>(alleles[locus]) + 1u
                             : 1u;
    std::string text =
        locus > 0 && locus < titles.size()
            ? "locus " + quoted(locus_title(titles[locus])) + " (" + std::to_string(locus) + "): "
            : "";
    if (numbers % row == 0)
      text += std::to_string(numbers / row) + " more rows of numbers than the " +
              std::to_string(names.size()) + " populations \"#P\" names; they are not read";
    else
      text +=
          std::to_string(numbers) + " numbers left over after the locus block; they are not read";
    warnings.add(place(record.position), text);
  }
  std::map<std::string, std::size_t> first;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty())
      warnings.add(place(names_at), "population " + std::to_string(k + 1) + " has an empty name");
    // emplace keeps the number stored first, so for the names A, B, A, A the warnings pair 1 with
    // 3 and 1 with 4. Empty names are left to the warning above.
    const auto [seen, fresh] = first.emplace(names[k], k + 1);
    if (!fresh && !names[k].empty())
      warnings.add(place(names_at), "populations " + std::to_string(seen->second) + " and " +
                                        std::to_string(k + 1) + " have the same name " +
                                        quoted(names[k]));
  }
}

}  // namespace run
