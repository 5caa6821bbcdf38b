// Reading a tree file: the header, the OTU lines and the branch lines, each
// checked for its layout and the counts checked against the header. Whether
// the branches form a tree is the rooting's business.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "export.h"

namespace exports {

namespace {

constexpr char header_layout[] =
    "not a pelmor tree file: the first line should read "
    "'N otus  R replications' (a Newick tree starts with '(')";

constexpr std::uint64_t largest_count = 65535;
constexpr std::uint64_t largest_otus = (largest_count + 1) / 2;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// An unsigned decimal number of digits only (pelmor writes them with %u).
std::optional<std::uint64_t> to_count(std::string_view word) {
  if (word.empty() || word.front() < '0' || word.front() > '9') return {};
  std::uint64_t value = 0;
  auto [end, fault] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (fault != std::errc() || end != word.data() + word.size()) return {};
  return value;
}

// A length as %f writes it; "inf" and "nan" are read too, so that they can be
// refused with their own message.
std::optional<double> to_length(std::string_view word) {
  std::string text(word);
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) return {};
  return value;
}

struct BranchWords {
  std::uint64_t nodeid1, nodeid2, bootstrap;
  std::string_view length;
};

// "A and B  LENGTH  COUNT"
std::optional<BranchWords> branch_words(std::string_view line) {
  auto words = split_blanks(line);
  if (words.size() != 5 || words[1] != "and") return {};
  auto nodeid1 = to_count(words[0]), nodeid2 = to_count(words[2]);
  auto bootstrap = to_count(words[4]);
  if (!nodeid1 || !nodeid2 || !bootstrap || !to_length(words[3])) return {};
  return BranchWords{*nodeid1, *nodeid2, *bootstrap, words[3]};
}

std::string quoted(std::string_view line) {
  constexpr std::size_t shown = 60;
  if (line.size() <= shown) return "'" + std::string(line) + "'";
  return "'" + std::string(line.substr(0, shown)) + "...'";
}

// The lines of the file without their line ends (a CR before the LF is
// dropped too) and without trailing lines that are empty or blank.
std::vector<std::string> read_lines(std::istream &in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

void read_header(const std::string &line, TreeFile &file) {
  auto words = split_blanks(line);
  if (words.size() != 4 || words[1] != "otus" || words[3] != "replications")
    throw InputError(1, header_layout);
  auto otus = to_count(words[0]), replications = to_count(words[2]);
  if (!otus || !replications) throw InputError(1, header_layout);
  if (*otus < 2)
    throw InputError(1, "the header announces " + std::to_string(*otus) +
                            " otus; a tree needs at least 2");
  // Node ids and counts are 16-bit in pelmor: the root, 2N-1, is at most
  // 65535, and so is the number of replications.
  if (*otus > largest_otus)
    throw InputError(1, "the header announces " + std::to_string(*otus) +
                            " otus; a pelmor tree file holds at most " +
                            std::to_string(largest_otus));
  if (*replications > largest_count)
    throw InputError(1, "the header announces " + std::to_string(*replications) +
                            " replications; pelmor runs at most " + std::to_string(largest_count));
  file.number_otus = *otus;
  file.number_replications = *replications;
}

// "K NAME": the name follows one blank after the number and is padded with
// blanks to 32 characters. Blanks around the name are not part of it (the
// padding makes trailing ones impossible to tell apart anyway).
void read_otu(const std::string &line, std::size_t line_number, TreeFile &file) {
  const std::uint64_t expected = file.names.size() + 1;
  std::string_view text(line);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  auto number = to_count(text.substr(0, digits));
  bool separated = digits == text.size() || is_blank(text[digits]);
  if (!number || !separated)
    throw InputError(line_number, "expected the line of OTU " + std::to_string(expected) + " ('" +
                                      std::to_string(expected) + " NAME'), found " + quoted(line));
  if (*number != expected)
    throw InputError(line_number, "expected OTU " + std::to_string(expected) + ", found OTU " +
                                      std::to_string(*number));
  file.names.emplace_back(trim(text.substr(digits)));
}

void read_branch(const std::string &line, std::size_t line_number, TreeFile &file) {
  auto words = branch_words(line);
  if (!words)
    throw InputError(line_number,
                     "expected a branch line 'A and B  LENGTH  COUNT', found " + quoted(line));
  double length = *to_length(words->length);
  if (!std::isfinite(length))
    throw InputError(line_number, "the length of the branch " + std::to_string(words->nodeid1) +
                                      " and " + std::to_string(words->nodeid2) + " is " +
                                      std::string(words->length) +
                                      ", not a finite number; Newick cannot hold it");
  if (words->bootstrap > file.number_replications)
    throw InputError(line_number, "the bootstrap count " + std::to_string(words->bootstrap) +
                                      " is more than the " +
                                      std::to_string(file.number_replications) +
                                      " replications of the header");
  file.branches.push_back({words->nodeid1, words->nodeid2, length, words->bootstrap, line_number});
}

}  // namespace

TreeFile read_tree_file(std::istream &in) {
  const auto lines = read_lines(in);
  if (lines.empty()) throw InputError(0, "the file is empty, not a pelmor tree file");
  TreeFile file;
  read_header(lines[0], file);

  // The OTU lines run up to the first branch line; their count, not the
  // header, tells where the branches begin, so that a wrong header is named
  // as such instead of as a misread line.
  std::size_t at = 1;
  for (; at < lines.size() && !branch_words(lines[at]); ++at) read_otu(lines[at], at + 1, file);
  if (file.names.size() != file.number_otus)
    throw InputError(1, "the header announces " + std::to_string(file.number_otus) +
                            " otus but the file lists " + std::to_string(file.names.size()));

  for (; at < lines.size(); ++at) read_branch(lines[at], at + 1, file);
  const std::uint64_t number_branchs = 2 * file.number_otus - 3;
  if (file.branches.size() != number_branchs)
    throw InputError(1, "the header announces " + std::to_string(file.number_otus) +
                            " otus, which make " + std::to_string(number_branchs) +
                            " branches, but the file has " + std::to_string(file.branches.size()) +
                            " branch lines");
  return file;
}

}  // namespace exports
