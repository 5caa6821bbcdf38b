#include "diagnosis.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "export.h"

namespace run {

namespace {

// The reader's messages, in pelmor's words, and what pelmor-run says of
// them. A message of a population ends in "at N population".
struct Words {
  const char *message;
  const char *words;
};

constexpr Words words[] = {
    {"getnum: fail to open the input file", "cannot be opened as a data file (missing, unreadable or no regular file)"},
    {"getnum: fail to get the number of alleles", "\"#A\" is followed by neither a number nor a list of alleles"},
    {"getnum: fail to get the locus title", "\"#A\" comes without an \"@L\" locus title before it"},
    {"getnum: fail to get the number of monomorphic loci", "\"#M\" is followed by no number"},
    {"getnum: fail to get the number of populations", "\"#P\" is followed by neither a number nor a list of names"},
    {"getnum: incomplete data for locus", "an \"@L\" locus title is followed by another before its \"#A\""},
    {"getnum: a number above 65535 in a directive", "a number above 65535 in a directive"},
    {"getnum: a list of 32767 or more characters", "a list of 32767 or more characters"},
    {"getnum: more than 65535 loci", "more than 65535 loci"},
    {"getnum: fail to read the input file", "a read error"},
    {"getgf: incomplete data for a locus",
     "the locus block ends before every population has its frequencies and its sample size"},
    {"getgf: a number of more than 131 characters", "a number of more than 131 characters"},
    {"getgf: fail to get the names of populations", "a \"#P\" inside the locus block names no populations"},
    {"getgf: no end of comment", "a comment \"/*\" that never ends"},
    {"prepgn: fail to get the number of alleles", "\"#A\" is followed by neither a number nor a list of alleles"},
    {"prepgn: the number of alleles is more than maximum limit", "more alleles than the scan found"},
    {"prepgn: fail to get the locus title", "\"#A\" comes without an \"@L\" locus title before it"},
    {"prepgn: fail to get the names of populations", "the \"#P\" list of names cannot be read"},
    {"prepgn: incomplete data for a locus", "a locus has no complete block"},
    {"prepgn: more locus blocks than the scan counted", "the file changed while it was read"},
    {"prepgn: fail to read the input file", "a read error"},
    {"estss: negative allele frequency", "a negative allele frequency"},
    {"estss: sum of allele frequencies below lower bound", "the allele frequencies sum to %s, below 0.9989"},
    {"estss: sum of allele frequencies above upper bound", "the allele frequencies sum to %s, above 1.0011"},
    {"estss: negative sample size", "a negative sample size (%s)"},
    {"estss: sample size below 2", "a sample size of %s, below the 2 genes the estimates need"},
    {"estss: sample size of 1", "a sample size of %s, below the 2 genes the estimates need"},
};

const Words *words_of(const std::string &message) {
  for (const Words &word : words)
    if (message.compare(0, std::char_traits<char>::length(word.message), word.message) == 0) return &word;
  return nullptr;
}

// The population of a message "... at N population", from 1; 0 for none.
unsigned population_of(const std::string &message) {
  const std::string tail = " population";
  const std::size_t at = message.rfind(" at ");
  if (at == std::string::npos || message.size() < tail.size() ||
      message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  unsigned number = 0;
  for (std::size_t k = at + 4; k < message.size() - tail.size(); ++k) {
    if (message[k] < '0' || message[k] > '9') return 0;
    number = number * 10 + static_cast<unsigned>(message[k] - '0');
  }
  return number;
}

std::string quoted(const std::string &name);

}  // namespace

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

std::string population_text(unsigned population, const std::vector<std::string> &names) {
  std::string text = "population ";
  if (population <= names.size()) text += quoted(names[population - 1]) + " (" + std::to_string(population) + ")";
  else text += std::to_string(population);
  return text;
}

// The locus being read at `offset`: its number from 1, or 0.
std::size_t locus_at(const Input_trace &trace, long offset) {
  std::size_t locus = 0;
  while (locus < trace.loci_at.size() && trace.loci_at[locus] <= offset) ++locus;
  return locus;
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

std::string Diagnosis::error(const Input_trace &trace, const std::string &printed,
                             const std::vector<std::string> &names) const {
  const auto messages = stage_messages(printed);
  const std::string *message = nullptr;
  for (const auto &candidate : messages)
    if (words_of(candidate) != nullptr) {
      message = &candidate;
      break;
    }
  if (message == nullptr) {
    std::string all;
    for (const auto &candidate : messages) all += (all.empty() ? "" : "; ") + candidate;
    return place(trace.failed_at) + ": " + (all.empty() ? "cannot be read as a data file" : all);
  }
  const Words &word = *words_of(*message);
  if (word.message == words[0].message) return data_file_ + ": " + word.words;

  long offset = trace.failed_at;
  const unsigned population = population_of(*message);
  if (population > 0 && population <= trace.rows_at.size()) offset = trace.rows_at[population - 1];
  std::string where;
  const std::size_t locus = locus_at(trace, offset);
  if (locus > 0 && locus <= trace.titles.size())
    where = "locus " + quoted(locus_title(trace.titles[locus - 1])) + " (" + std::to_string(locus) + ")";
  if (population > 0) where += (where.empty() ? "" : ", ") + population_text(population, names);

  // The value found: the sum of the population's frequencies, in the order
  // estss adds them, or its sample size.
  std::string value;
  const Count alleles = trace.alleles.empty() ? 0 : trace.alleles.back();
  const std::size_t first = (population - 1) * (std::size_t{alleles} + 1);
  if (population > 0 && first + alleles < trace.block.size()) {
    size_r sum = 0.0;
    for (Count allele = 0; allele < alleles; ++allele) sum += trace.block[first + allele];
    const bool size = std::string(word.words).find("sample size") != std::string::npos;
    value = exports::number_text(size ? trace.block[first + alleles] : sum);
  }
  char text[512];
  std::snprintf(text, sizeof text, word.words, value.c_str());
  return place(offset) + ": " + (where.empty() ? "" : where + ": ") + text;
}

void Diagnosis::check(const Input_trace &trace, const std::vector<std::string> &names, Warnings &warnings) const {
  for (const auto &leftover : trace.leftovers) {
    const std::size_t locus = leftover.locus;
    const unsigned row = locus < trace.alleles.size() ? trace.alleles[locus] + 1u : 1u;
    std::string text = locus < trace.titles.size() ? "locus " + quoted(locus_title(trace.titles[locus])) + " (" +
                                                         std::to_string(locus + 1) + "): "
                                                   : "";
    if (leftover.numbers % row == 0)
      text += std::to_string(leftover.numbers / row) + " more rows of numbers than the " +
              std::to_string(names.size()) + " populations \"#P\" names; they are not read";
    else
      text += std::to_string(leftover.numbers) + " numbers left over after the locus block; they are not read";
    warnings.add(place(leftover.at), text);
  }
  std::map<std::string, std::size_t> first;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty()) warnings.add(place(trace.names_at), "population " + std::to_string(k + 1) + " has an empty name");
    const auto [seen, fresh] = first.emplace(names[k], k + 1);
    if (!fresh && !names[k].empty())
      warnings.add(place(trace.names_at), "populations " + std::to_string(seen->second) + " and " +
                                              std::to_string(k + 1) + " have the same name " + quoted(names[k]));
  }
}

}  // namespace run
