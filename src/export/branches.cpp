// A branch list of pelmor's tree stages as the tree model: written in the
// layout of pelmor's tree file and read back by the tree-file reader, so
// that pelmor-run's Newick and drawings are those of pelmor-tree on the
// tree file of the same run, to the last digit and the last error message.
#include <cstdio>
#include <sstream>

#include "export.h"

namespace exports {

namespace {

// The layout of the tree file: header, one line per OTU, one per branch.
constexpr char header_format[] = "%u otus  %u replications\n";
constexpr char otu_format[] = "%u %-32s\n";
constexpr char branch_format[] = "%u and %u  %f  %u\n";

template <typename... Values>
void append(std::string &text, const char *format, Values... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  if (size <= 0) return;
  std::string line(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(line.data(), line.size(), format, values...);
  line.pop_back();
  text += line;
}

std::string tree_file_text(const Btbrnlist &branches, const Otulist &otus,
                           Count number_replications) {
  std::string text;
  append(text, header_format, unsigned{otus.size}, unsigned{number_replications});
  for (Count otu = 0; otu < otus.size; ++otu)
    append(text, otu_format, unsigned(otu + 1), otus.name[otu] ? otus.name[otu] : "");
  for (Count at = 0; at < branches.size; ++at) {
    const Btbrn &branch = branches.ptr_brns[at];
    append(text, branch_format, unsigned{branch.nodeid1}, unsigned{branch.nodeid2},
           as_printed(branch.length), unsigned{branch.bootstrap});
  }
  return text;
}

}  // namespace

TreeFile tree_file_of_branches(const Btbrnlist &branches, const Otulist &otus,
                               Count number_replications) {
  std::istringstream in(tree_file_text(branches, otus, number_replications));
  return read_tree_file(in);
}

}  // namespace exports
