// Writing a pelmor data file from converted genotypes: pelmor's limits, the
// text of a frequency, the names of populations, and a comment block that no
// text from the input can break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace data_file {

// pelmor's own limits, which a converted file must respect to be loaded.
constexpr std::size_t max_populations = 362;        // pairs of populations in a 16-bit count
constexpr std::size_t max_loci = 65535;             // loci in a 16-bit count
constexpr std::size_t max_name_characters = 32766;  // characters between the parentheses of #P
// A sample of one gene leaves the unbiased estimate of the sum of squared
// frequencies, (n * sum - 1) / (n - 1), undefined.
constexpr std::uint64_t min_genes = 2;

// Data that converts but that pelmor could not load.
struct Limit_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A frequency as pelmor reads it: plain digits and at most one '.', no sign,
// no exponent, and exactly the double nearest to count / genes (the shortest
// such text).
void append_frequency(std::string &out, std::uint64_t count, std::uint64_t genes);
std::string frequency_text(std::uint64_t count, std::uint64_t genes);

// Text for inside the comment block: a "*/" gets a blank between its two
// characters and control characters other than tab become '?'.
std::string comment_safe(std::string_view text);

// Text for the title of an "@L" line, which runs to the line feed: control
// characters become '_'.
std::string title_safe(std::string_view name);

// A name in a parenthesised list ("#P", "#A"): a comma or ')' would end it,
// line breaks would be dropped and '(' or other control characters would
// only confuse a reader, so all of them become '_'.
std::string list_safe(std::string_view name);

// Makes the names unique: the second "north" becomes "north_2" (the third
// "north_3", and so on, skipping names already taken). `renamed` is told the
// position, the old and the new name of each one changed.
void make_unique(
    std::vector<std::string> &names,
    const std::function<void(std::size_t, const std::string &, const std::string &)> &renamed);

// Throws Limit_error when pelmor could not hold the populations: none, more
// than max_populations, or names longer than max_name_characters in all
// (commas included). `shorten` tells the user how to shorten the names.
void check_populations(const std::vector<std::string> &names, std::string_view shorten);

// Throws Limit_error when pelmor could not count the loci; `advice` follows
// the message.
void check_loci(std::size_t loci, std::string_view advice);

// "#P = (a,b,c)\n" with the names as given.
void append_populations(std::string &out, const std::vector<std::string> &names);

// Continues a comment with items separated by ", ", starting with three
// blanks and the head, breaking lines before they grow past 78 columns.
void append_wrapped(std::string &out, std::string_view head, const std::vector<std::string> &items);

// "3 loci", "1 locus".
std::string counted(std::size_t number, std::string_view one, std::string_view many);

}  // namespace data_file
