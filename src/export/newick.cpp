// The rooted tree as one Newick string: population names at the leaves,
// bootstrap support on the inner nodes, every edge with its length in six
// decimals, as the tree file has them. Names are spelt in UTF-8 as in the
// drawings and tables, so that one population has one spelling in every file.
#include <cstdio>

#include "export.h"

namespace exports {

namespace {

constexpr std::string_view needs_quotes = " \t()[]':;,";

// Characters that end a bare NEXUS word; an underscore in a bare word reads
// as a blank, so a name holding one is quoted to keep it.
constexpr std::string_view nexus_needs_quotes = "()[]{}/\\,;:=*'\"`+-<>_ \t";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The name in single quotes, inner quotes doubled, when it is empty or holds
// a control character or one of `special`.
std::string label_quoted_for(std::string_view name, std::string_view special) {
  bool quote = name.empty();
  for (unsigned char c : name)
    quote = quote || is_control(c) || special.find(static_cast<char>(c)) != std::string_view::npos;
  if (!quote) return std::string(name);
  std::string label = "'";
  for (char c : name) {
    label += c;
    if (c == '\'') label += '\'';
  }
  return label + "'";
}

std::string length_text(double length) {
  // A finite double in %.6f needs at most 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof text, ":%.6f", length);
  return text;
}

}  // namespace

std::string newick_label(std::string_view name) { return label_quoted_for(name, needs_quotes); }

std::string nexus_label(std::string_view name) {
  return label_quoted_for(name, nexus_needs_quotes);
}

std::string newick(const RootedTree &tree, Labels labels) {
  // Depth-first without recursion, so that no tree is too deep to write: each
  // entry is a node and the number of its children written so far.
  std::string text;
  struct Visit {
    std::size_t node;
    std::size_t written;
  };
  std::vector<Visit> stack{{0, 0}};
  while (!stack.empty()) {
    auto &visit = stack.back();
    const Node &node = tree.nodes[visit.node];
    if (node.children.empty()) {
      const std::string name = utf8_name(tree.names[node.otu - 1]);
      text += (labels == Labels::nexus ? nexus_label(name) : newick_label(name)) +
              length_text(node.length);
      stack.pop_back();
      continue;
    }
    if (visit.written < node.children.size()) {
      text += visit.written == 0 ? "(" : ",";
      const auto child = node.children[visit.written++];
      stack.push_back({child, 0});
      continue;
    }
    text += ")";
    if (node.support) text += std::to_string(*node.support);
    if (visit.node != 0) text += length_text(node.length);
    stack.pop_back();
  }
  return text + ";";
}

}  // namespace exports
