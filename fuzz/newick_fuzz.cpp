// A libFuzzer target over pelmor-tree's reading of a Newick file: an
// arbitrary byte string is read as Newick, rooted where the file has it, at
// the midpoint and on its first population, and written as Newick and as an
// SVG drawing.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but the export subsystem's InputError is thrown, when a
// rooted tree does not hold every population once, or when the Newick text
// written, read back, is not written the same again.
#include <cstdint>
#include <string>

#include "export.h"
#include "fuzz_support.h"

namespace {

void root_and_write(const exports::RootedTree &read, const exports::RootChoice &root) {
  exports::RootedTree tree;
  try {
    tree = exports::root_newick(read, Tree_method::nj, root);
  } catch (const exports::InputError &) {
    return;
  }
  std::size_t leaves = 0;
  for (const exports::Node &node : tree.nodes) leaves += node.otu != 0 ? 1 : 0;
  if (leaves != read.names.size())
    fuzz_support::finding("a rooted tree of " + std::to_string(read.names.size()) +
                          " populations has " + std::to_string(leaves) + " leaves");
  const std::string text = exports::newick(tree);
  std::string again;
  try {
    again = exports::newick(exports::root_newick(exports::read_newick(text), Tree_method::nj));
  } catch (const exports::InputError &error) {
    fuzz_support::finding(std::string("the Newick written is refused: ") + error.what(), text);
  }
  if (again != text)
    fuzz_support::finding("the Newick written, read back, is written otherwise",
                          text + "\n" + again);
  exports::DrawingCaption caption{"fuzz_nj.nwk", Tree_method::nj, "", root};
  caption.newick = true;
  (void)exports::svg(tree, caption);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(bytes), size);
  exports::RootedTree tree;
  try {
    tree = exports::read_newick(text);
  } catch (const exports::InputError &) {
    return 0;
  }
  root_and_write(tree, {});
  root_and_write(tree, exports::parse_root_choice("midpoint"));
  if (!tree.names.empty() && !tree.names.front().empty() &&
      tree.names.front().find(',') == std::string::npos)
    root_and_write(tree, exports::parse_root_choice("outgroup:" + tree.names.front()));
  return 0;
}
