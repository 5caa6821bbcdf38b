// Tables: numbers in full precision, and the tab-separated text that R and
// pandas read as it stands.
#include <charconv>
#include <cmath>

#include "export.h"

namespace exports {

std::string number_text(double value) {
  // Every NaN gets one spelling here, whatever its sign bit.
  if (std::isnan(value)) return "nan";
  char text[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // 0.1 stays "0.1"; 64 characters hold any double. It adds no terminating null, hence result.ptr
  // as the end.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Quotes a field only if it holds a tab, line break or quote, and doubles inner quotes: a"b
// becomes "a""b".
std::string table_field(std::string_view text) {
  if (text.find_first_of("\t\n\r\"") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    field += c;
    if (c == '"') field += '"';
  }
  return field + "\"";
}

// Joins fields unchanged, so callers must pass them through table_field first.
std::string table_text(const Table &table) {
  std::string text;
  auto append_row = [&text](const std::vector<std::string> &fields) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) text += '\t';
      text += fields[k];
    }
    text += '\n';
  };
  append_row(table.header);
  for (const auto &row : table.rows) append_row(row);
  return text;
}

Table square_table(const std::vector<std::string> &names, const Utmtx &matrix,
                   std::string_view corner) {
  const std::size_t n = names.size();
  Table table;
  table.header.push_back(table_field(corner));
  for (const auto &name : names) table.header.push_back(table_field(name));
  for (std::size_t row = 0; row < n; ++row) {
    std::vector<std::string> fields{table_field(names[row])};
    for (std::size_t column = 0; column < n; ++column) {
      if (row == column) {
        fields.push_back("0");
        continue;
      }
      // The smaller index goes first, so cells (2,0) and (0,2) read the same element and the table
      // comes out symmetric.
      const std::size_t pair =
          row < column ? pair_index(row, column, n) : pair_index(column, row, n);
      fields.push_back(number_text(matrix.data[pair]));
    }
    table.rows.push_back(std::move(fields));
  }
  return table;
}

}  // namespace exports
