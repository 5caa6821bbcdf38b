// Reading a population map: which population each sample of a VCF file
// belongs to.
//
// One sample per line, its name first and its population's name in a later
// field, fields separated by blanks (spaces or tabs); "#" begins a comment
// that runs to the end of the line; blank lines are skipped. The first line
// may be a header naming the columns (its first field "sample", in any
// case), as in the 1000 Genomes panel "sample pop super_pop gender".
// Without a column named, the population is the second field; a column named
// is looked up in the header, which the map must then begin with. Further
// fields are ignored. Line ends may be "\n", "\r\n" or a lone "\r".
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

// Reads a whole map, the populations from the column named `pop_column` of
// the header or, when it is empty, from the second field; throws Map_error at
// the first fault: a line without the population's field, a column the
// header does not name, a sample named twice, or a map without samples.
Population_map read_population_map(std::string_view text, std::string_view pop_column = {});

}  // namespace popmap
