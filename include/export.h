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
#include "tree.h"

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
  std::vector<std::string> names;    // names[k] is OTU k + 1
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

// The method that pelmor's file name tells (stdnj.tre, danj.tre,
// stdupgma.tre, daupgma.tre) or pelmor-run's (ds_nj.nwk, da_upgma.nwk, ...),
// from the last component of the path.
std::optional<Tree_method> method_from_file_name(std::string_view path);

// A node of the rooted tree. nodes[0] is the root; a leaf carries its OTU.
// Support belongs to a branch, that is to the split of the populations it
// makes: `count` is the bootstrap count of the split of the edge above the
// node (both children of the root share the split of the branch the root
// lies on), and `support` the percentage shown for it, which place_support
// puts on inner nodes only and on one child of the root only.
// The count of a split whose support the file does not give (a Newick
// label left out).
constexpr std::uint64_t no_count = UINT64_MAX;

struct Node {
  std::uint64_t otu = 0;              // 1..N for a leaf, 0 for an inner node
  std::vector<std::size_t> children;  // indices into RootedTree::nodes
  double length = 0;                  // of the edge to the parent
  std::uint64_t count = 0;            // bootstrap count of the edge's split, or no_count
  std::optional<unsigned> support;    // whole percentage, see above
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

// Where the root goes.
//   file      where pelmor's tree builder had it: in the middle of the first
//             branch of the file (neighbor joining), or where the heights of
//             its two sides put it on that branch (UPGMA)
//   midpoint  in the middle of the longest path between two populations
//   outgroup  in the middle of the branch that separates the named
//             populations from the rest
struct RootChoice {
  enum class Kind { file, midpoint, outgroup };
  Kind kind = Kind::file;
  std::vector<std::string> outgroup;  // population names, for Kind::outgroup
};

// Reads "file", "midpoint" or "outgroup:NAME[,NAME...]" (the value of
// --root); throws InputError (line 0) for anything else.
RootChoice parse_root_choice(std::string_view text);

// The root in words, for titles: "root in the middle of the first branch",
// "rooted at the midpoint", "rooted on the outgroup Zebu, Borgou".
std::string root_description(const RootChoice &root, Tree_method method);

// Builds the rooted tree from the branch list, checking that the branches
// form one binary tree over the listed OTUs, and roots it as chosen; throws
// InputError. A UPGMA tree keeps its root (the heights are the method):
// any choice but file is refused for it.
RootedTree root_tree(const TreeFile &file, Tree_method method, const RootChoice &root = {});

// The same tree, unrooted and rooted again at the midpoint or on an
// outgroup's branch (`tree` rooted as in the file); every split keeps its
// count. Ties between longest paths go to the pair of populations that
// comes first in the file (the lower first OTU number, then the lower
// second). Throws InputError for an outgroup that is no side of a branch.
RootedTree reroot(const RootedTree &tree, const RootChoice &root);

// Puts the support percentages on the nodes from their counts: on every
// inner node below the root's children, and once for the split the root
// lies on, on the first child of the root when both children are inner
// nodes (a split with a single population on one side is trivial: every
// tree has it); on every inner child of a root of three or more children.
// None at all without replications, none where the count is no_count.
void place_support(RootedTree &tree);

// Bootstrap support as a whole percentage, rounded to the nearest (half up).
unsigned support_percentage(std::uint64_t count, std::uint64_t replications);

// Whether a file's text is a Newick tree rather than a pelmor tree file:
// its first character, after blanks, is '(' or a comment's '['.
bool is_newick(std::string_view text);

// A Newick tree as pelmor-run and pelmor-tree write it, and as ape's
// write.tree and PHYLIP's programs write theirs: names at the leaves (OTUs
// numbered in their order), lengths after ':' (0 where none is given),
// support as inner nodes' labels, comments in [] skipped. Support in
// whole percentages or in proportions (all at most 1, some not whole) is
// kept as counts of 100 replications; a label that is no number is a name
// and carries none. The root stays where the file has it, a basal node of
// three or more subtrees included. Throws InputError with the line.
RootedTree read_newick(std::string_view text);

// The tree of a Newick file rooted as chosen (a UPGMA tree keeps its root)
// and its support placed; throws InputError as root_tree does.
RootedTree root_newick(RootedTree tree, Tree_method method, const RootChoice &root = {});

// Newick label of a population name: quoted when it holds blanks, control
// characters or any of ()[]':;, (or is empty), with inner quotes doubled.
std::string newick_label(std::string_view name);

// How the names at the leaves are quoted: as Newick readers need
// (newick_label) or as NEXUS readers do (nexus_label).
enum class Labels { newick, nexus };

// The tree as one Newick string ending in ";" (no newline).
std::string newick(const RootedTree &tree, Labels labels = Labels::newick);

// What the drawing says about itself in its title: the distance and the
// method in the first line, the tree file, the populations, the bootstrap
// and the root in the second.
struct DrawingCaption {
  std::string file_name;  // the tree file ("stdnj.tre")
  Tree_method method = Tree_method::nj;
  std::string distance;  // "standard genetic distance"; empty: not known
  RootChoice root;
  // Drawn from a Newick file: its support is in % of replications it does
  // not tell, and its root is where the file has it.
  bool newick = false;
  // The majority-rule consensus of the replicates' trees, support in % of
  // them, drawn with population 1 at its base.
  bool consensus = false;
};

// The root in words for the caption: as root_description, or for the
// file's root of a Newick file "root where the Newick file has it".
std::string caption_root(const DrawingCaption &caption);

// The distance that pelmor's file name tells: "standard genetic distance"
// (stdnj.tre, stdupgma.tre, and pelmor-run's ds_nj.nwk, ds_upgma.nwk), "DA
// distance" (danj.tre, daupgma.tre, da_nj.nwk, da_upgma.nwk), empty for any
// other name.
std::string distance_from_file_name(std::string_view path);

// The caption of the drawing of a tree file: its file name (the last
// component of the path), the distance the name tells, the method and the
// root. pelmor-run gives the name of the tree file pelmor writes for the
// distance and the method (stdnj.tre, ...), so that its drawings are those of
// pelmor-tree on that file.
DrawingCaption caption_of_tree_file(std::string_view path, Tree_method method,
                                    const RootChoice &root = {});

// How a tree is drawn: as a phylogram (each edge as long as its branch) or
// as a cladogram (every tip at the same depth, each node one step left of
// its highest child, so that shallow structure shows).
enum class Layout { phylogram, cladogram };

// The choices of a drawing for a slide or a paper. Every size follows the
// font of the names: the rows, the other texts, the caption. A width of 0
// draws the tree 600 pixels deep and the drawing as wide as the tree, its
// names and its caption need; any other width is that of the whole drawing
// (the caption broken into lines to fit), or more where the names and
// 150 pixels of tree need more.
struct DrawingStyle {
  double font_size = 12;
  double width = 0;
  Layout layout = Layout::phylogram;
};

// The limits of the choices, and their readers for the command lines of
// pelmor-run and pelmor-tree (--font-size, --width, --layout); each throws
// InputError (line 0) with a message for the option.
constexpr double smallest_font_size = 6, largest_font_size = 72;
constexpr double smallest_width = 200, largest_width = 20000;
double parse_font_size(std::string_view text);
double parse_width(std::string_view text);
Layout parse_layout(std::string_view text);

// The tree as an SVG 1.1 document: the support of each split placed beside
// its branch clear of every line and label (or, where there is no room, at
// the end of a leader line or in a list under the tree).
std::string svg(const RootedTree &tree, const DrawingCaption &caption,
                const DrawingStyle &style = {});

// A scatter of the populations on the first two axes of their principal
// coordinates, drawn to the same scale on both axes, every population
// named beside its point (or at the end of a leader line where its
// neighbours leave no room).
struct OrdinationPlot {
  std::string title;     // "Principal coordinates, standard genetic distance"
  std::string subtitle;  // "ds.tsv: 15 populations; 3 negative eigenvalues"
  std::vector<std::string> names;
  std::vector<double> x, y;    // each population on axis 1 and axis 2
  std::string x_axis, y_axis;  // "Axis 1 (75.19 %)"
};
std::string ordination_svg(const OrdinationPlot &plot);

// A distance matrix as a grid of coloured cells, the populations in the
// order given on both axes, coloured on the viridis scale (which reads in
// grey and by colour-blind readers) from the smallest distance (dark) to
// the largest (light); the values are written in the cells when there are
// at most 30 populations. Distances that are not finite are grey.
struct Heatmap {
  std::string title;               // "Standard genetic distance"
  std::string subtitle;            // "ds.tsv: 15 populations in the order of the UPGMA tree's tips"
  std::vector<std::string> names;  // in the order drawn
  std::vector<double> values;      // names.size() squared, row by row in that order
};
constexpr std::size_t most_populations_with_values = 30;
std::string heatmap_svg(const Heatmap &heatmap);

}  // namespace exports

// ----------------------------------------------------------------------
// Tables and PHYLIP matrices, for pelmor-run: tab-separated text with one
// header row and the population names in the first column, which R's
// read.delim(row.names = 1) and pandas' read_csv(sep = "\t", index_col = 0)
// read without options, and PHYLIP square distance matrices.

namespace exports {

// The shortest decimal that reads back to the same double ("0.1", "1e-05",
// "1.7976931348623157e+308"); "inf", "-inf" and "nan" for the others, as R
// and pandas read them.
std::string number_text(double value);

// A name as UTF-8 text, as the drawings show it: kept when it is UTF-8
// already, otherwise read as code page 437, the code page of pelmor's own
// text files.
std::string utf8_name(std::string_view name);

// One field of a table: quoted with doubled inner quotes when it holds a
// tab, a line end or a quote, so that both readers take it whole.
std::string table_field(std::string_view text);

// A tab-separated table. Fields are written as given (see table_field).
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
std::string table_text(const Table &table);

// The full square matrix of a packed pairwise matrix over the named
// populations, with a zero diagonal; `corner` heads the names' column.
Table square_table(const std::vector<std::string> &names, const Utmtx &matrix,
                   std::string_view corner);

// PHYLIP names of at most ten characters, unique: each name cut to ten
// bytes (never inside a UTF-8 character), blanks and the characters that
// tree files reserve, ()[]:;,' and control characters, replaced by '_' (as
// PHYLIP's programs write blanks into their trees), and a name that an
// earlier one took given a number at its end ("Stony_Po_2").
std::vector<std::string> phylip_strict_names(const std::vector<std::string> &names);

// Full names for PHYLIP readers that split a line at its blanks (relaxed
// PHYLIP): every blank and tab inside a name replaced by '_'.
std::vector<std::string> phylip_full_names(const std::vector<std::string> &names);

// NEXUS label of a name: quoted, inner quotes doubled, when it is empty or
// holds blanks, control characters, NEXUS punctuation ()[]{}/\,;:=*'"`+-<>
// or an underscore (which a bare NEXUS word reads as a blank).
std::string nexus_label(std::string_view name);

// One tree of a NEXUS file, named for its method ("nj", "upgma").
struct NexusTree {
  std::string name;
  const RootedTree *tree;
};

// A NEXUS file of one distance: `title` as a comment, then a TAXA block of
// the names, a DISTANCES block of the full matrix (an infinite or undefined
// distance missing, "?") and, when there are trees, a TREES block of them,
// rooted ([&R]), support as the inner nodes' labels. The names are given as
// they are to be spelt (UTF-8); the trees' names go through utf8_name.
std::string nexus(const std::vector<std::string> &names, const Utmtx &matrix,
                  const std::vector<NexusTree> &trees, std::string_view title);

// A PHYLIP square distance matrix: the number of populations, then one line
// per population with its label, padded to ten bytes, and its row of
// distances in full precision, each after a blank.
std::string phylip_matrix(const std::vector<std::string> &labels, const Utmtx &matrix);

}  // namespace exports
