// The text of a pelmor data file as every converter writes it.
#include "data_file.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace data_file {

namespace {

constexpr std::size_t comment_width = 78;

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

// The shortest fixed-point text that reads back as the same double: each
// frequency is then exactly count / genes as the arithmetic sees it, and a
// population's frequencies add up to 1 within a few units of rounding.
void append_frequency(std::string &out, std::uint64_t count, std::uint64_t genes) {
  char text[400];
  const double frequency = static_cast<double>(count) / static_cast<double>(genes);
  auto result = std::to_chars(text, text + sizeof text, frequency, std::chars_format::fixed);
  out.append(text, result.ptr);
}

std::string frequency_text(std::uint64_t count, std::uint64_t genes) {
  std::string text;
  append_frequency(text, count, genes);
  return text;
}

// A comment ends at the first "*/" and pelmor does not nest comments, so no
// text from the input may carry one into the comment block.
std::string comment_safe(std::string_view text) {
  std::string safe;
  for (char c : text) {
    if (c == '/' && !safe.empty() && safe.back() == '*') safe += ' ';
    safe += (is_control(c) && c != '\t') ? '?' : c;
  }
  return safe;
}

std::string title_safe(std::string_view name) {
  std::string safe(name);
  std::replace_if(safe.begin(), safe.end(), is_control, '_');
  return safe;
}

std::string list_safe(std::string_view name) {
  std::string safe(name);
  std::replace_if(
      safe.begin(), safe.end(),
      [](char c) { return c == ',' || c == '(' || c == ')' || is_control(c); }, '_');
  return safe;
}

void make_unique(
    std::vector<std::string> &names,
    const std::function<void(std::size_t, const std::string &, const std::string &)> &renamed) {
  std::set<std::string> taken(names.begin(), names.end());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (seen.insert(names[i]).second) continue;
    std::string name;
    for (std::size_t suffix = 2;; ++suffix) {
      name = names[i] + "_" + std::to_string(suffix);
      if (!taken.count(name)) break;
    }
    taken.insert(name);
    seen.insert(name);
    renamed(i, names[i], name);
    names[i] = name;
  }
}

void check_populations(const std::vector<std::string> &names, std::string_view shorten) {
  if (names.empty()) throw Limit_error("no population is left");
  if (names.size() > max_populations)
    throw Limit_error(std::to_string(names.size()) + " populations, and pelmor holds at most " +
                      std::to_string(max_populations));
  std::size_t characters = names.size() - 1;  // the commas
  for (const std::string &name : names) characters += name.size();
  if (characters > max_name_characters)
    throw Limit_error("the population names take " + std::to_string(characters) +
                      " characters in #P, and pelmor reads at most " +
                      std::to_string(max_name_characters) + " (" + std::string(shorten) + ")");
}

void check_loci(std::size_t loci, std::string_view advice) {
  if (loci > max_loci)
    throw Limit_error(std::to_string(loci) + " loci to write, and pelmor counts at most " +
                      std::to_string(max_loci) + std::string(advice));
}

void append_populations(std::string &out, const std::vector<std::string> &names) {
  out += "#P = (";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += names[i];
  }
  out += ")\n";
}

void append_wrapped(std::string &out, std::string_view head,
                    const std::vector<std::string> &items) {
  std::size_t line_start = out.size();
  out += "   ";
  out += head;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string item = comment_safe(items[i]) + (i + 1 < items.size() ? "," : "");
    if (out.size() - line_start + 1 + item.size() > comment_width &&
        out.size() - line_start > head.size() + 3) {
      out += '\n';
      line_start = out.size();
      out += "     ";
    } else {
      out += ' ';
    }
    out += item;
  }
  out += '\n';
}

std::string counted(std::size_t number, std::string_view one, std::string_view many) {
  return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

}  // namespace data_file
