// Export: pelmor's trees as Newick and as SVG drawings, for pelmor-tree
// (which reads the tree files pelmor writes: stdupgma.tre, stdnj.tre,
// daupgma.tre, danj.tre) and for pelmor-run (which has the branch lists of
// its tree stages in memory). Both go through one tree model, so that a
// tree gives the same text and drawing whichever way it arrives:
//
//   read_tree_file (a tree file) or tree_file_of_branches (memory)
//     -> TreeFile -> root_tree -> RootedTree -> newick, svg
//
// A tree file holds a header "N otus  R replications", one line "K NAME" per
// OTU (population), and the 2N-3 branches of the unrooted tree as
// "A and B  LENGTH  COUNT". The first branch is the one through pelmor's
// root (A and B are the root's two children); every later branch names its
// upper node first. Leaves are the OTU numbers 1..N, inner nodes N+1..2N-2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace exports {

// A fault in the input (or the command line): the message says what is
// wrong, and line() the line of the tree file (0 when no line is concerned).
class InputError : public std::runtime_error {
public:
  InputError(std::size_t line, const std::string &message)
      : std::runtime_error(message), line_(line) {}
  std::size_t line() const { return line_; }

private:
  std::size_t line_;
};

// One branch line of the file, as written.
struct FileBranch {
  std::uint64_t nodeid1 = 0;  // the root's left child, or the upper node
  std::uint64_t nodeid2 = 0;  // the root's right child, or the lower node
  double length = 0;
  std::uint64_t bootstrap = 0;
  std::size_t line = 0;
};

// A tree file as read, checked line by line but not yet as a tree.
struct TreeFile {
  std::uint64_t number_otus = 0;
  std::uint64_t number_replications = 0;
  std::vector<std::string> names;     // names[k] is OTU k + 1
  std::vector<FileBranch> branches;  // branches[0] goes through the root
};

// Reads and checks the layout of a tree file; throws InputError.
TreeFile read_tree_file(std::istream &in);

// The tree file that pelmor writes for a branch list of its tree stages
// (the BRANCH records of node2brn, in their order, with the bootstrap counts
// that brncmp gave them), as read_tree_file reads it back: the branches go
// through the file's text, so lengths are rounded to its six decimals and
// names come back without their padding, exactly as from the file. `otus`
// holds the population names of the run, number_replications the number of
// bootstrap replicates run (0: none). Throws InputError as read_tree_file
// does, with the line the fault would have in the file (a NaN or infinite
// length, a count above the replications, a list of the wrong length).
TreeFile tree_file_of_branches(const Btbrnlist &branches, const Otulist &otus,
                               Count number_replications);

// How the tree was built, which decides where the root lies on the first
// branch.
enum class Method { neighbor_joining, upgma };

// The method that pelmor's file name tells (stdnj.tre, danj.tre,
// stdupgma.tre, daupgma.tre), from the last component of the path.
std::optional<Method> method_from_file_name(std::string_view path);

// A node of the rooted tree. nodes[0] is the root; a leaf carries its OTU.
struct Node {
  std::uint64_t otu = 0;              // 1..N for a leaf, 0 for an inner node
  std::vector<std::size_t> children;  // indices into RootedTree::nodes
  double length = 0;                  // of the edge to the parent
  std::optional<unsigned> support;    // whole percentage, inner nodes only
};

struct RootedTree {
  std::vector<Node> nodes;  // nodes[0] is the root
  std::vector<std::string> names;
  std::uint64_t number_replications = 0;
  // Below every node of a tree rooted by heights the two sides should be
  // equally high; the largest difference found beyond what the rounding to
  // six decimals explains (0 when there is none, always 0 for NJ).
  double ultrametric_excess = 0;
  // Indices of the nodes in preorder, left before right (leaves in the
  // order of the Newick string and of the drawing).
  std::vector<std::size_t> preorder() const;
};

// Builds the rooted tree from the branch list, checking that the branches
// form one binary tree over the listed OTUs; throws InputError.
RootedTree root_tree(const TreeFile &file, Method method);

// Bootstrap support as a whole percentage, rounded to the nearest (half up).
unsigned support_percentage(std::uint64_t count, std::uint64_t replications);

// Newick label of a population name: quoted when it holds blanks, control
// characters or any of ()[]':;, (or is empty), with inner quotes doubled.
std::string newick_label(std::string_view name);

// The tree as one Newick string ending in ";" (no newline).
std::string newick(const RootedTree &tree);

// What the drawing says about itself in its caption.
struct DrawingCaption {
  std::string file_name;
  Method method = Method::neighbor_joining;
};

// The tree as an SVG 1.1 document: a rectangular phylogram.
std::string svg(const RootedTree &tree, const DrawingCaption &caption);

}  // namespace exports
