// The table of missing data per population that the converters write: how
// many samples a population has, how many of their genes were called, and
// at how many sites or loci fewer than 2 were called (where the population
// cannot give frequencies, so that the site or the population is left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace missing {

struct Row {
  std::string population;         // as #P writes it
  std::uint64_t samples = 0;      // individuals
  std::uint64_t genes = 0;        // genes of their genotypes over the sites or loci examined
  std::uint64_t called = 0;       // of those, called (typed)
  std::uint64_t short_units = 0;  // sites or loci with fewer than 2 called genes
  std::string left_out;           // why the population was left out; empty when it was kept

  double call_rate() const;  // NaN for a population without genes
};

// The tab-separated table with a header row; `unit` is "sites" or "loci".
std::string table_text(const std::vector<Row> &rows, std::string_view unit);

// The kept populations with the most sites (or loci) with fewer than 2
// called genes, the most first, at most `listed` of them: "CDX 211, KHV 198
// of 381 sites"; "none of 381 sites" when no population lacks calls.
std::string costliest(const std::vector<Row> &rows, std::uint64_t units, std::string_view unit,
                      std::size_t listed = 5);

// "a, b, c and 4 more": the first `listed` names of a list.
std::string first_names(const std::vector<std::string> &names, std::size_t listed);

// A fraction in the shortest text that reads back as the same double.
std::string fraction_text(double value);

}  // namespace missing
