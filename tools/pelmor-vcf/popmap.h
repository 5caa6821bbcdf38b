// Reading a population map: which population each sample of a VCF file
// belongs to.
//
// One sample per line, its name and its population's name separated by
// blanks (spaces or tabs); "#" begins a comment that runs to the end of the
// line; blank lines are skipped; the first line may be the header
// "sample pop" (or "sample population", in any case). Line ends may be
// "\n", "\r\n" or a lone "\r".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace popmap {

// A fault of the map, at a line counted from 1.
struct Map_error : std::runtime_error {
  Map_error(std::size_t line, const std::string &what) : std::runtime_error(what), line(line) {}
  std::size_t line;
};

struct Sample {
  std::string name;
  std::size_t population;  // index into Population_map::populations
  std::size_t line;
};

struct Population_map {
  // In the order of their first appearance in the map.
  std::vector<std::string> populations;
  std::vector<Sample> samples;  // in map order
};

// Reads a whole map; throws Map_error at the first fault: a line with one
// field or more than two, a sample named twice, or a map without samples.
Population_map read_population_map(std::string_view text);

}  // namespace popmap
