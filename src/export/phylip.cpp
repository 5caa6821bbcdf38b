// PHYLIP square distance matrices, with the names PHYLIP's own programs
// (neighbor, fitch, kitsch) need: ten characters each and unique.
#include <set>

#include "export.h"

namespace exports {

namespace {

constexpr std::size_t phylip_width = 10;

// Blanks are reserved too: PHYLIP's programs write them as '_' into their
// trees, and the names of phylip_names.tsv should be the trees' own.
bool is_reserved(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("()[]:;,'").find(static_cast<char>(c)) != std::string_view::npos;
}

// The first bytes of `name`, at most `width`, not ending inside a UTF-8
// character.
std::string cut(const std::string &name, std::size_t width) {
  if (name.size() <= width) return name;
  std::size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string numbered(const std::string &base, unsigned number) {
  std::string suffix = "_";
  suffix += std::to_string(number);
  std::string label = cut(base, phylip_width - suffix.size());
  label += suffix;
  return label;
}

}  // namespace

std::vector<std::string> phylip_strict_names(const std::vector<std::string> &names) {
  std::vector<std::string> cuts;
  for (std::string name : names) {
    for (char &c : name)
      if (is_reserved(static_cast<unsigned char>(c))) c = '_';
    cuts.push_back(cut(name, phylip_width));
  }
  // A cut name keeps its text when no earlier population took it; numbered
  // names avoid every cut name, so that no later population loses its own.
  const std::multiset<std::string> all(cuts.begin(), cuts.end());
  std::set<std::string> taken;
  std::vector<std::string> labels;
  for (const auto &name : cuts) {
    std::string label = name;
    for (unsigned number = 2; taken.count(label) != 0 || (label != name && all.count(label) != 0);
         ++number)
      label = numbered(name, number);
    taken.insert(label);
    labels.push_back(label);
  }
  return labels;
}

std::vector<std::string> phylip_full_names(const std::vector<std::string> &names) {
  std::vector<std::string> labels;
  for (std::string name : names) {
    for (char &c : name)
      if (c == ' ' || c == '\t') c = '_';
    labels.push_back(name);
  }
  return labels;
}

std::string phylip_matrix(const std::vector<std::string> &labels, const Utmtx &matrix) {
  const std::size_t n = labels.size();
  std::string text = std::to_string(n) + "\n";
  for (std::size_t row = 0; row < n; ++row) {
    text += labels[row];
    if (labels[row].size() < phylip_width) text.append(phylip_width - labels[row].size(), ' ');
    for (std::size_t column = 0; column < n; ++column) {
      text += ' ';
      if (row == column) {
        text += '0';
        continue;
      }
      const std::size_t pair =
          row < column ? pair_index(row, column, n) : pair_index(column, row, n);
      text += number_text(matrix.data[pair]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace exports
