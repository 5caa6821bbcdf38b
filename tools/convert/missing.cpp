// The text of the table of missing data and of its one-line summary.
#include "missing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace missing {

double Row::call_rate() const {
  // The casts keep the division out of integers, where 3 called of 4 genes would give 0 instead of
  // 0.75.
  return genes == 0 ? std::nan("") : static_cast<double>(called) / static_cast<double>(genes);
}

std::string fraction_text(double value) {
  if (std::isnan(value)) return "nan";  // as R and pandas read it, whatever the sign bit
  char text[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out. No
  // terminating NUL is written, hence the end taken from written.ptr.
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string table_text(const std::vector<Row> &rows, std::string_view unit) {
  std::string text = "population\tsamples\tgenes\tcalled_genes\tcall_rate\t" + std::string(unit) +
                     "_under_2_called\tleft_out\n";
  for (const Row &row : rows)
    text += row.population + "\t" + std::to_string(row.samples) + "\t" + std::to_string(row.genes) +
            "\t" + std::to_string(row.called) + "\t" + fraction_text(row.call_rate()) + "\t" +
            std::to_string(row.short_units) + "\t" + (row.left_out.empty() ? "no" : row.left_out) +
            "\n";
  return text;
}

// Rows with a left_out reason are passed over. With short_units of 3, 0 and 7 for A, B and C, and
// 10 sites, the result is "C 7, A 3 of 10 sites"; units is only printed, not compared with the
// rows.
std::string costliest(const std::vector<Row> &rows, std::uint64_t units, std::string_view unit,
                      std::size_t listed) {
  std::vector<const Row *> costly;
  for (const Row &row : rows)
    if (row.left_out.empty() && row.short_units > 0) costly.push_back(&row);
  // A stable sort keeps populations with equal counts in the order of the rows.
  std::stable_sort(costly.begin(), costly.end(),
                   [](const Row *a, const Row *b) { return a->short_units > b->short_units; });
  std::vector<std::string> named;
  for (const Row *row : costly)
    named.push_back(row->population + " " + std::to_string(row->short_units));
  const std::string of = " of " + std::to_string(units) + " " + std::string(unit);
  return named.empty() ? "none" + of : first_names(named, listed) + of;
}

std::string first_names(const std::vector<std::string> &names, std::size_t listed) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < listed; ++i)
    text += (i > 0 ? ", " : "") + names[i];
  // Seven names with listed at 5 end in " and 2 more"; exactly five add nothing.
  if (names.size() > listed) text += " and " + std::to_string(names.size() - listed) + " more";
  return text;
}

}  // namespace missing
