// The choices of a drawing as the command lines give them.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "export.h"

namespace exports {

namespace {

// %g drops trailing zeros, so in the error message a limit of 12.0 reads 12 while 10.5 stays 10.5.
std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A plain decimal number ("12", "10.5") from `smallest` to `largest`.
double number_in_range(std::string_view text, double smallest, double largest, const char *what) {
  double value = 0;
  // from_chars alone would also take "-5", "1e3" or "inf"; allowing only digits and dots rules
  // these out.
  const bool plain =
      !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Two dots pass the character test, but parsing "1.2.3" stops at the second one, so `end` falls
  // short of the text and the value is refused. Both limits themselves are accepted.
  if (!plain || error != std::errc() || end != text.data() + text.size() ||
      !(value >= smallest && value <= largest))
    throw InputError(0, std::string(what) + " from " + shown(smallest) + " to " + shown(largest) +
                            " pixels, not '" + std::string(text) + "'");
  return value;
}

}  // namespace

double parse_font_size(std::string_view text) {
  return number_in_range(text, smallest_font_size, largest_font_size, "takes a font size");
}

double parse_width(std::string_view text) {
  return number_in_range(text, smallest_width, largest_width, "takes a width");
}

// The match is exact: an empty text, a capital letter or an abbreviation throws too.
Layout parse_layout(std::string_view text) {
  if (text == "phylogram") return Layout::phylogram;
  if (text == "cladogram") return Layout::cladogram;
  throw InputError(0, "takes phylogram or cladogram, not '" + std::string(text) + "'");
}

}  // namespace exports
