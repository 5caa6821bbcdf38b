// Reading a Newick tree: as pelmor-run and pelmor-tree write it, and as ape's
// write.tree and PHYLIP's programs write theirs. Names at the leaves (quoted
// with doubled inner quotes, or bare), an optional length after ':' on every
// edge, support as the label of an inner node, comments in square brackets
// anywhere between the parts. The root stays where the file has it; a basal
// node of three or more subtrees (an unrooted tree, as ape and PHYLIP write
// neighbor-joining trees) stays so until the tree is rooted again.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "export.h"

namespace exports {

namespace {

constexpr std::string_view delimiters = "()[]':;,";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class NewickReader {
 public:
  explicit NewickReader(std::string_view text) : text_(text) {}

  RootedTree read() {
    skip_filler();
    if (at_end() || text_[at_] != '(') throw InputError(line_, "a Newick tree starts with '('");
    read_nodes();
    skip_filler();
    if (at_end() || text_[at_] != ';') throw InputError(line_, "the tree does not end with ';'");
    ++at_;
    skip_filler();
    if (!at_end())
      throw InputError(line_, "more than one tree in the file; pelmor-tree draws one at a time");
    place_counts();
    return std::move(tree_);
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }

  void advance() {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }

  // Blanks, line ends and [comments] between the parts of the tree.
  void skip_filler() {
    while (!at_end()) {
      if (is_blank(text_[at_])) {
        advance();
      } else if (text_[at_] == '[') {
        const std::size_t opened = line_;
        while (!at_end() && text_[at_] != ']') advance();
        if (at_end()) throw InputError(opened, "a comment '[' is never closed with ']'");
        advance();
      } else {
        return;
      }
    }
  }

  // A quoted label ('' stands for one quote) or a bare one, up to a
  // delimiter or a blank; empty when neither is there.
  std::string label() {
    skip_filler();
    std::string text;
    if (!at_end() && text_[at_] == '\'') {
      const std::size_t opened = line_;
      advance();
      while (true) {
        if (at_end()) throw InputError(opened, "a quoted name is never closed");
        if (text_[at_] == '\'') {
          advance();
          if (at_end() || text_[at_] != '\'') break;
        }
        text += text_[at_];
        advance();
      }
      return text;
    }
    while (!at_end() && !is_blank(text_[at_]) &&
           delimiters.find(text_[at_]) == std::string_view::npos) {
      text += text_[at_];
      advance();
    }
    return text;
  }

  // ":LENGTH" after a node, 0 when the file gives none.
  double length() {
    skip_filler();
    if (at_end() || text_[at_] != ':') return 0;
    advance();
    const std::string word = label();
    char *end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || end != word.c_str() + word.size())
      throw InputError(line_, "the length '" + word + "' is not a number");
    if (!std::isfinite(value))
      throw InputError(line_, "the length " + word + " is not a finite number");
    return value;
  }

  std::size_t new_node() {
    tree_.nodes.emplace_back();
    tree_.nodes.back().count = no_count;
    return tree_.nodes.size() - 1;
  }

  // Depth-first without recursion, so that no tree is too deep to read:
  // the stack holds the inner nodes whose ')' is still to come.
  void read_nodes() {
    advance();  // the root's '('
    std::vector<std::size_t> open{new_node()};
    while (!open.empty()) {
      skip_filler();
      if (!at_end() && text_[at_] == '(') {
        advance();
        const std::size_t node = new_node();
        tree_.nodes[open.back()].children.push_back(node);
        open.push_back(node);
        continue;
      }
      read_leaf(open.back());
      close_nodes(open);
    }
  }

  void read_leaf(std::size_t parent) {
    const std::size_t line = line_;
    const std::string name = label();
    if (name.empty()) throw InputError(line, "a leaf without a name");
    const std::size_t node = new_node();
    tree_.names.push_back(name);
    tree_.nodes[node].otu = tree_.names.size();
    tree_.nodes[node].length = length();
    tree_.nodes[parent].children.push_back(node);
  }

  // After a subtree: ',' starts the next sibling; ')' closes the innermost
  // open node, which then takes its support label and its length.
  void close_nodes(std::vector<std::size_t> &open) {
    while (true) {
      skip_filler();
      if (at_end()) throw InputError(line_, "the tree ends before its last ')'");
      const char c = text_[at_];
      if (c == ',') {
        advance();
        return;
      }
      if (c != ')') throw InputError(line_, std::string("expected ',' or ')', found '") + c + "'");
      advance();
      const std::size_t node = open.back();
      open.pop_back();
      if (tree_.nodes[node].children.size() < 2)
        throw InputError(line_, "a node with a single subtree; each inner node joins two or more");
      supports_.push_back({node, label(), line_});
      const double above = length();
      if (open.empty()) return;  // the root: a length there belongs to no edge
      tree_.nodes[node].length = above;
    }
  }

  // Support read as whole percentages (pelmor-run, ape's boot.phylo) or as
  // proportions (0 to 1, as some programs write it), kept as counts of 100
  // replications so that rerooting carries each split's support with it. A
  // label that is no number is a node's name and carries no support.
  void place_counts() {
    struct Value {
      std::size_t node;
      double value;
    };
    std::vector<Value> values;
    for (const auto &support : supports_) {
      if (support.node == 0 || support.label.empty()) continue;
      char *end = nullptr;
      const double value = std::strtod(support.label.c_str(), &end);
      if (end != support.label.c_str() + support.label.size() || !std::isfinite(value)) continue;
      if (value < 0 || value > 100)
        throw InputError(support.line, "the support " + support.label +
                                           " is no percentage (0 to 100) nor proportion (0 to 1)");
      values.push_back({support.node, value});
    }
    if (values.empty()) return;
    const bool proportions =
        std::all_of(values.begin(), values.end(), [](const Value &v) { return v.value <= 1; }) &&
        std::any_of(values.begin(), values.end(),
                    [](const Value &v) { return v.value != std::floor(v.value); });
    for (const auto &v : values)
      tree_.nodes[v.node].count =
          static_cast<std::uint64_t>(std::floor((proportions ? v.value * 100 : v.value) + 0.5));
    tree_.number_replications = 100;
    // The two children of a binary root stand for one split; the file
    // writes its support on one of them.
    auto &root = tree_.nodes[0].children;
    if (root.size() == 2) {
      auto &first = tree_.nodes[root[0]], &second = tree_.nodes[root[1]];
      if (first.count == no_count) first.count = second.count;
      second.count = first.count;
    }
  }

  struct Support {
    std::size_t node;
    std::string label;
    std::size_t line;
  };

  std::string_view text_;
  std::size_t at_ = 0, line_ = 1;
  RootedTree tree_;
  std::vector<Support> supports_;
};

}  // namespace

bool is_newick(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (text[first] == '(' || text[first] == '[');
}

RootedTree read_newick(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return NewickReader(text).read();
}

RootedTree root_newick(RootedTree tree, Tree_method method, const RootChoice &root) {
  if (tree.names.size() < 2) throw InputError(0, "a tree needs at least 2 populations");
  if (method == Tree_method::upgma && root.kind != RootChoice::Kind::file)
    throw InputError(0,
                     "a UPGMA tree keeps its root: the heights of its nodes are the method, "
                     "so it cannot be rooted at the midpoint or on an outgroup");
  if (root.kind != RootChoice::Kind::file) {
    // Rerooting takes a tree whose root has two children: the subtrees of
    // a basal node after its first hang together from a node of their own,
    // at no distance, which is the same unrooted tree.
    const auto children = tree.nodes[0].children;  // a copy: the nodes grow
    if (children.size() > 2) {
      const std::size_t joined = tree.nodes.size();
      tree.nodes.emplace_back();
      tree.nodes[joined].count = tree.nodes[children[0]].count;
      tree.nodes[joined].children.assign(children.begin() + 1, children.end());
      tree.nodes[0].children = {children[0], joined};
    }
    tree = reroot(tree, root);
  }
  place_support(tree);
  return tree;
}

}  // namespace exports
