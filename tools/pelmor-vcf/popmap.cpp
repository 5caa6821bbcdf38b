// The population map: sample names to population names, checked line by line
// so that a fault is reported where the user can mend it.
#include "popmap.h"

#include <unordered_map>

namespace popmap {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a line at blanks and stops at "#", even inside a word: "S1 popA#old" gives S1 and popA. A
// blank line or a pure comment gives no fields. The fields are views into the caller's text and
// must not outlive it.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') break;
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end]) && line[end] != '#') ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

// `lower` must consist of lower-case ASCII letters: setting bit 0x20 turns 'S' (0x53) into 's'
// (0x73) and leaves 's' as it is.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

// Reads fields[0] unchecked, so the caller must have skipped lines without fields.
bool is_header(const std::vector<std::string_view> &fields) {
  return equals_ignoring_case(fields[0], "sample");
}

std::string fields_text(std::size_t number) {
  return std::to_string(number) + (number == 1 ? " field" : " fields");
}

// Where the population's name stands: the second field, or the field of the
// header that names `pop_column`.
std::size_t population_field(const std::vector<std::string_view> &header,
                             std::string_view pop_column, std::size_t line) {
  // Starts at 1 because field 0 is the sample's name and cannot be the population too. The
  // comparison respects case, and the first of two equal names wins.
  for (std::size_t k = 1; k < header.size(); ++k)
    if (header[k] == pop_column) return k;
  std::string columns;
  for (std::size_t k = 0; k < header.size(); ++k)
    columns += (k > 0 ? ", " : "") + std::string(header[k]);
  throw Map_error(line, "the header names no column " + std::string(pop_column) +
                            " after the samples' (its columns: " + columns + ")");
}

class Map_builder {
 public:
  void add(std::string_view sample, std::string_view population, std::size_t line) {
    // emplace leaves an existing entry alone, so for a repeated sample `at` still holds the line
    // of its first appearance, which the message names.
    auto [at, fresh] = sample_lines_.emplace(std::string(sample), line);
    if (!fresh)
      throw Map_error(line, "sample " + std::string(sample) + " is already on line " +
                                std::to_string(at->second) +
                                " (a sample belongs to one population)");
    // The size before the insertion is the index a new name will have: the third distinct
    // population gets 2. For a known name the offered value is ignored and the old index is used.
    auto [found, new_population] =
        population_index_.emplace(std::string(population), map_.populations.size());
    if (new_population) map_.populations.emplace_back(population);
    map_.samples.push_back({std::string(sample), found->second, line});
  }

  Population_map take() { return std::move(map_); }

 private:
  Population_map map_;
  std::unordered_map<std::string, std::size_t> sample_lines_;
  std::unordered_map<std::string, std::size_t> population_index_;
};

}  // namespace

Population_map read_population_map(std::string_view text, std::string_view pop_column) {
  Map_builder map;
  bool first_line_with_fields = true;
  std::size_t field = 1;
  std::string column_name;  // of the header, for messages
  std::size_t number = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = position;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = text.substr(position, end - position);
    ++number;
    position = end;
    // "\r\n" is skipped as one line end, so that the line numbers in messages agree with an
    // editor's. Text that stops without a line end leaves `position` at its size, which ends the
    // loop.
    if (position < text.size())
      position +=
          (text[position] == '\r' && position + 1 < text.size() && text[position + 1] == '\n') ? 2
                                                                                               : 1;

    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty()) continue;
    // With a column named, the first line that has fields is the header whatever its first field
    // says. Without one it must begin with "sample" and have a second field; a lone "sample" falls
    // through to the error on missing fields.
    const bool header =
        first_line_with_fields && (!pop_column.empty() || (fields.size() > 1 && is_header(fields)));
    first_line_with_fields = false;
    if (header) {
      if (!pop_column.empty()) field = population_field(fields, pop_column, number);
      // In range either way: population_field returns an index within the header, and the default
      // 1 is reached only when the header has more than one field.
      column_name = std::string(fields[field]);
      continue;
    }
    // Only the fields up to the population's are required. With the population in field index 2, a
    // line of 2 fields is refused, and the message counts from 1: "field 3".
    if (fields.size() <= field)
      throw Map_error(number,
                      "the line has " + fields_text(fields.size()) +
                          (field == 1 ? "; a line of the population map reads: sample population"
                                      : ", and the population is field " +
                                            std::to_string(field + 1) + " (" + column_name + ")"));
    map.add(fields[0], fields[field], number);
  }
  Population_map result = map.take();
  if (result.samples.empty())
    throw Map_error(number == 0 ? 1 : number, "the population map names no sample");
  return result;
}

}  // namespace popmap
