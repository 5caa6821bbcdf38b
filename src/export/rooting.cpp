// From the branch list to a rooted tree: the branches are checked to form
// one binary tree over the listed OTUs, and the root is put back on the
// first branch where pelmor's tree builder had it.
//
// Neighbor joining put the root in the middle of its first branch, so each
// side gets half its length. UPGMA's tree is ultrametric: the root stands at
// height H above all leaves, and with h1, h2 the heights of its two children
// and L = (H - h1) + (H - h2) the length of the first branch, the two edges
// are H - h1 = (L + h2 - h1)/2 and H - h2 = (L + h1 - h2)/2.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "export.h"
#include "stats.h"

namespace exports {

namespace {

// Each length in the file is rounded to six decimals; a sum of k of them may
// be off by k times half the last digit.
constexpr double rounding_per_edge = 0.5e-6 * 1.0001;

std::string id_text(std::uint64_t id) { return std::to_string(id); }

class TreeBuilder {
 public:
  explicit TreeBuilder(const TreeFile &file)
      : file_(file),
        number_otus_(file.number_otus),
        number_nodes_(2 * file.number_otus - 1),
        parent_line_(number_nodes_, 0),
        children_lines_(number_nodes_) {}

  RootedTree build(Tree_method method) {
    attach_root_branch(file_.branches.front());
    for (std::size_t branch = 1; branch < file_.branches.size(); ++branch)
      attach(file_.branches[branch]);
    // The first branch places two nodes and each later one a new node below
    // an inner node with room for it: 2N-3 branches thus place all 2N-2
    // nodes and give every inner node its two children.
    check_connected();
    RootedTree tree = assemble();
    if (method == Tree_method::nj)
      halve_root_branch(tree);
    else
      root_by_heights(tree);
    return tree;
  }

 private:
  bool is_leaf(std::uint64_t id) const { return id <= number_otus_; }

  std::string node_text(std::uint64_t id) const {
    return (is_leaf(id) ? "OTU " : "node ") + id_text(id);
  }

  void check_range(std::uint64_t id, std::size_t line) const {
    if (id == 0 || id >= number_nodes_)
      throw InputError(line, "node " + id_text(id) + " is not a node of a tree over " +
                                 id_text(number_otus_) + " otus (1 to " +
                                 id_text(number_nodes_ - 1) + ")");
  }

  void attach_root_branch(const FileBranch &branch) {
    check_range(branch.nodeid1, branch.line);
    check_range(branch.nodeid2, branch.line);
    if (branch.nodeid1 == branch.nodeid2)
      throw InputError(branch.line, "the branch joins " + node_text(branch.nodeid1) + " to itself");
    parent_line_[branch.nodeid1] = branch.line;
    parent_line_[branch.nodeid2] = branch.line;
  }

  // A later branch: upper node first, lower node second.
  void attach(const FileBranch &branch) {
    const auto upper = branch.nodeid1, lower = branch.nodeid2;
    check_range(upper, branch.line);
    check_range(lower, branch.line);
    if (upper == lower)
      throw InputError(branch.line, "the branch joins " + node_text(upper) + " to itself");
    if (is_leaf(upper))
      throw InputError(branch.line, "OTU " + id_text(upper) + " is a leaf, yet the branch hangs " +
                                        node_text(lower) + " below it");
    if (parent_line_[lower] == first_line())
      throw InputError(branch.line, node_text(lower) +
                                        " is an end of the first branch, the one through "
                                        "the root, so it cannot hang below node " +
                                        id_text(upper));
    if (parent_line_[lower] != 0)
      throw InputError(branch.line, node_text(lower) + " already hangs below a node (line " +
                                        std::to_string(parent_line_[lower]) + ")");
    auto &below = children_lines_[upper];
    if (below.size() == 2)
      throw InputError(branch.line,
                       "node " + id_text(upper) + " already has two branches below it (lines " +
                           std::to_string(below[0].line) + " and " + std::to_string(below[1].line) +
                           "); a binary tree has no third");
    parent_line_[lower] = branch.line;
    below.push_back(branch);
  }

  std::size_t first_line() const { return file_.branches.front().line; }

  // With every node placed, the only way left to fail is a set of inner
  // nodes hanging below each other in a loop, apart from the root.
  void check_connected() const {
    std::vector<bool> reached(number_nodes_, false);
    std::vector<std::uint64_t> stack{file_.branches.front().nodeid1,
                                     file_.branches.front().nodeid2};
    std::size_t count = 0;
    while (!stack.empty()) {
      const auto id = stack.back();
      stack.pop_back();
      if (reached[id]) continue;
      reached[id] = true;
      ++count;
      for (const auto &branch : children_lines_[id]) stack.push_back(branch.nodeid2);
    }
    if (count == number_nodes_ - 1) return;
    std::string apart;
    for (std::uint64_t id = 1; id < number_nodes_; ++id)
      if (!reached[id]) apart += (apart.empty() ? "" : ", ") + node_text(id);
    throw InputError(0, "the branches do not form one tree: " + apart +
                            " cannot be reached from the root (inner nodes hang below each "
                            "other in a loop)");
  }

  // Node index = node id; index 0 is the root (id 2N-1 in pelmor).
  RootedTree assemble() const {
    RootedTree tree;
    tree.names = file_.names;
    tree.number_replications = file_.number_replications;
    tree.nodes.resize(number_nodes_);
    const auto &root_branch = file_.branches.front();
    tree.nodes[0].children = {root_branch.nodeid1, root_branch.nodeid2};
    for (std::uint64_t id = 1; id < number_nodes_; ++id) {
      auto &node = tree.nodes[id];
      if (is_leaf(id)) node.otu = id;
      for (const auto &branch : children_lines_[id]) {
        node.children.push_back(branch.nodeid2);
        tree.nodes[branch.nodeid2].length = branch.length;
        tree.nodes[branch.nodeid2].count = branch.bootstrap;
      }
    }
    // Both children of the root stand for the same split, that of the first
    // branch.
    for (auto id : {root_branch.nodeid1, root_branch.nodeid2})
      tree.nodes[id].count = root_branch.bootstrap;
    return tree;
  }

  void halve_root_branch(RootedTree &tree) const {
    const double half = file_.branches.front().length / 2;
    for (auto child : tree.nodes[0].children) tree.nodes[child].length = half;
  }

  void root_by_heights(RootedTree &tree) const {
    // Heights bottom-up: a node's height is the mean of the heights that its
    // two sides give it, and `edges` counts the rounded lengths on the
    // longest way down, for the tolerance of the ultrametric check.
    std::vector<double> height(number_nodes_, 0);
    std::vector<unsigned> edges(number_nodes_, 0);
    auto order = tree.preorder();
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
      const auto &node = tree.nodes[*at];
      if (node.children.empty() || *at == 0) continue;
      const auto left = node.children[0], right = node.children[1];
      const double via_left = tree.nodes[left].length + height[left];
      const double via_right = tree.nodes[right].length + height[right];
      height[*at] = via_left / 2 + via_right / 2;
      edges[*at] = 1 + std::max(edges[left], edges[right]);
      const double allowed = rounding_per_edge * (2 + edges[left] + edges[right]) +
                             1e-12 * std::max(std::fabs(via_left), std::fabs(via_right));
      note_excess(tree, std::fabs(via_left - via_right) - allowed);
    }
    const auto left = tree.nodes[0].children[0], right = tree.nodes[0].children[1];
    const double length = file_.branches.front().length;
    const double left_edge = length / 2 + (height[right] - height[left]) / 2;
    const double right_edge = length / 2 + (height[left] - height[right]) / 2;
    if (!std::isfinite(left_edge) || !std::isfinite(right_edge))
      throw InputError(first_line(),
                       "the root cannot be placed on the first branch: "
                       "the heights of its two sides are too large");
    // The root must lie on the first branch: neither edge below zero.
    const double allowed = rounding_per_edge * (1 + edges[left] + edges[right]);
    note_excess(tree, -std::min(left_edge, right_edge) - allowed);
    tree.nodes[left].length = left_edge;
    tree.nodes[right].length = right_edge;
  }

  static void note_excess(RootedTree &tree, double excess) {
    if (excess > tree.ultrametric_excess) tree.ultrametric_excess = excess;
  }

  const TreeFile &file_;
  std::uint64_t number_otus_, number_nodes_;
  // The line of the branch above each node (0: none yet), and the branches
  // below it in file order (left child first).
  std::vector<std::size_t> parent_line_;
  std::vector<std::vector<FileBranch>> children_lines_;
};

}  // namespace

namespace {

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The distance and the method of a tree file as pelmor names it (stdnj.tre)
// or pelmor-run does (ds_nj.nwk).
struct Named_tree_file {
  const Distance_stage *distance;
  Tree_method method;
};

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::optional<Named_tree_file> named_tree_file(std::string_view name) {
  for (const Distance_stage &distance : distance_stages())
    for (Tree_method method : tree_methods) {
      const char *method_name = tree_method_name(method);
      if ((distance.file_stem != nullptr &&
           name == joined({distance.file_stem, method_name, ".tre"})) ||
          name == joined({distance.name, "_", method_name, ".nwk"}))
        return Named_tree_file{&distance, method};
    }
  return {};
}

std::optional<Tree_method> method_from_file_name(std::string_view path) {
  const auto name = file_name_of(path);
  if (const auto named = named_tree_file(name)) return named->method;
  // A Newick file named as pelmor-run names them, whatever the distance.
  for (Tree_method method : tree_methods)
    if (name.ends_with(joined({"_", tree_method_name(method), ".nwk"}))) return method;
  return {};
}

std::string distance_from_file_name(std::string_view path) {
  const auto named = named_tree_file(file_name_of(path));
  if (!named || named->distance->pelmor_words == nullptr) return {};
  return named->distance->pelmor_words;
}

std::string caption_root(const DrawingCaption &caption) {
  if (caption.consensus) return "population 1 at the base";
  if (caption.newick && caption.root.kind == RootChoice::Kind::file &&
      caption.method != Tree_method::upgma)
    return "root where the Newick file has it";
  return root_description(caption.root, caption.method);
}

DrawingCaption caption_of_tree_file(std::string_view path, Tree_method method,
                                    const RootChoice &root) {
  const auto name = file_name_of(path);
  return {std::string(name), method, distance_from_file_name(name), root};
}

unsigned support_percentage(std::uint64_t count, std::uint64_t replications) {
  // In integers, so that 1 of 8 gives 13 and 2 of 3 gives 67 exactly.
  return static_cast<unsigned>((200 * count + replications) / (2 * replications));
}

std::vector<std::size_t> RootedTree::preorder() const {
  std::vector<std::size_t> order, stack{0};
  order.reserve(nodes.size());
  while (!stack.empty()) {
    const auto at = stack.back();
    stack.pop_back();
    order.push_back(at);
    const auto &children = nodes[at].children;
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(*child);
  }
  return order;
}

void place_support(RootedTree &tree) {
  for (auto &node : tree.nodes) node.support.reset();
  if (tree.number_replications == 0) return;
  const auto place = [&](Node &node) {
    if (node.count != no_count)
      node.support = support_percentage(node.count, tree.number_replications);
  };
  // The two children of a binary root share one split; each child of a
  // basal node of more (a Newick file's unrooted tree) has its own.
  const auto &root_children = tree.nodes[0].children;
  const bool one_split_at_root = root_children.size() == 2;
  for (std::size_t at = 1; at < tree.nodes.size(); ++at) {
    auto &node = tree.nodes[at];
    const bool at_root =
        std::find(root_children.begin(), root_children.end(), at) != root_children.end();
    if (!node.children.empty() && !(one_split_at_root && at_root)) place(node);
  }
  const bool trivial =
      std::any_of(root_children.begin(), root_children.end(),
                  [&](std::size_t child) { return tree.nodes[child].children.empty(); });
  if (one_split_at_root && !trivial) place(tree.nodes[root_children.front()]);
}

RootedTree root_tree(const TreeFile &file, Tree_method method, const RootChoice &root) {
  // read_tree_file has checked these counts; a file put together otherwise
  // must agree with them too before any node is made.
  if (file.number_otus < 2 || file.names.size() != file.number_otus ||
      file.branches.size() != 2 * file.number_otus - 3)
    throw InputError(0, "the counts of OTUs, names and branches disagree");
  if (method == Tree_method::upgma && root.kind != RootChoice::Kind::file)
    throw InputError(0,
                     "a UPGMA tree keeps its root: the heights of its nodes are the method, "
                     "so it cannot be rooted at the midpoint or on an outgroup");
  RootedTree tree = TreeBuilder(file).build(method);
  if (root.kind != RootChoice::Kind::file) tree = reroot(tree, root);
  place_support(tree);
  return tree;
}

}  // namespace exports
