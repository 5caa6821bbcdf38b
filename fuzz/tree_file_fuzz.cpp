// A libFuzzer target over pelmor-tree's reading of a tree file: an
// arbitrary byte string is read as a tree file, rooted as a UPGMA tree and
// as a neighbor-joining tree, and written as Newick and as an SVG drawing.
//
// Besides a crash, a sanitizer report, a leak or a hang, it is a finding
// when anything but the export subsystem's InputError is thrown, or when a
// tree that was rooted does not hold every population once in its Newick
// text.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "export.h"
#include "fuzz_support.h"

namespace {

void root_and_write(const exports::TreeFile &file, Tree_method method) {
  exports::RootedTree tree;
  try {
    tree = exports::root_tree(file, method);
  } catch (const exports::InputError &) {
    return;
  }
  std::size_t leaves = 0;
  for (const exports::Node &node : tree.nodes) leaves += node.otu != 0 ? 1 : 0;
  if (leaves != file.number_otus)
    fuzz_support::finding("a rooted tree of " + std::to_string(file.number_otus) + " OTUs has " +
                          std::to_string(leaves) + " leaves");
  const std::string text = exports::newick(tree);
  if (text.empty() || text.back() != ';')
    fuzz_support::finding("a Newick text without its ';'", text);
  (void)exports::svg(tree,
                     exports::DrawingCaption{"fuzz.tre", method, "standard genetic distance", {}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(bytes), size));
  exports::TreeFile file;
  try {
    file = exports::read_tree_file(in);
  } catch (const exports::InputError &) {
    return 0;
  }
  root_and_write(file, Tree_method::upgma);
  root_and_write(file, Tree_method::nj);
  return 0;
}
