// Support values in the drawings of real trees stand clear of every line,
// of every name and of each other. The drawing is read back as a viewer
// would draw it: the lines from the paths, each text as a box of the size
// that sans-serif glyphs take at its font size.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <optional>
#include <sstream>

#include "export.h"
#include "tree.h"
#include "tree/tree_testing.h"

namespace {


const std::string real_trees = std::string(PELMOR_FIXTURES) + "/../export/fixtures";

struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box &other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

struct Layout {
  std::vector<Box> lines, names, supports;
  std::vector<std::string> support_texts;
};

// The segments of a path of M, H and V commands, 1.5 wide.
void add_path(const std::string &d, std::vector<Box> &lines) {
  std::istringstream in(d);
  double x = 0, y = 0;
  for (char command; in >> command;) {
    double value, other;
    if (command == 'M') {
      in >> x >> y;
    } else if (command == 'H') {
      in >> value;
      lines.push_back({std::min(x, value), y - 0.75, std::max(x, value), y + 0.75});
      x = value;
    } else if (command == 'V') {
      in >> other;
      lines.push_back({x - 0.75, std::min(y, other), x + 0.75, std::max(y, other)});
      y = other;
    }
  }
}

// Glyph boxes a little smaller than any sans-serif font draws them, so that
// a clash found here is a clash on the screen: digits 0.55 em wide and
// 0.7 em high, names 0.5 em a character from 0.7 em above the baseline to
// 0.2 em below.
// The value of attribute `name` in the tag that starts at `tag`, if any.
std::optional<std::string> attribute(const std::string &document, std::size_t tag,
                                     const std::string &name) {
  const auto end = document.find('>', tag);
  const auto start = document.find(" " + name + "=\"", tag);
  if (start == std::string::npos || start > end) return {};
  const auto value = start + name.size() + 3;
  return document.substr(value, document.find('"', value) - value);
}

Layout layout_of(const std::string &document) {
  Layout layout;
  for (auto at = document.find("<path "); at != std::string::npos;
       at = document.find("<path ", at + 1))
    add_path(attribute(document, at, "d").value_or(""), layout.lines);
  const auto supports_start = document.find("fill=\"#444444\" text-anchor=\"end\"");
  const auto names_start = document.find("xml:space=\"preserve\"");
  for (auto at = document.find("<text "); at != std::string::npos;
       at = document.find("<text ", at + 1)) {
    const double x = std::stod(attribute(document, at, "x").value_or("0"));
    const double y = std::stod(attribute(document, at, "y").value_or("0"));
    const auto text = document.find('>', at) + 1;
    const std::string content = document.substr(text, document.find("</text>", text) - text);
    const bool is_name = names_start != std::string::npos && at > names_start;
    const bool is_support = !is_name && supports_start != std::string::npos && at > supports_start;
    if (is_name) {
      layout.names.push_back(
          {x, y - 0.7 * 12, x + 0.5 * 12 * static_cast<double>(content.size()), y + 0.2 * 12});
    } else if (is_support) {
      const double width = 0.55 * 10 * static_cast<double>(content.size());
      const double left = attribute(document, at, "text-anchor") == "start" ? x : x - width;
      layout.supports.push_back({left, y - 0.7 * 10, left + width, y});
      layout.support_texts.push_back(content);
    }
  }
  return layout;
}

// Each support value that touches a line or a name, and each pair of
// values that touch each other.
std::vector<std::string> clashes(const std::string &document) {
  const Layout layout = layout_of(document);
  std::vector<std::string> found;
  for (std::size_t label = 0; label < layout.supports.size(); ++label) {
    const auto &box = layout.supports[label];
    const auto &text = layout.support_texts[label];
    for (const auto &line : layout.lines)
      if (box.overlaps(line)) {
        found.push_back(text + " crosses a line");
        break;
      }
    for (const auto &name : layout.names)
      if (box.overlaps(name)) found.push_back(text + " runs into a name");
    for (std::size_t other = label + 1; other < layout.supports.size(); ++other)
      if (box.overlaps(layout.supports[other]))
        found.push_back(text + " and " + layout.support_texts[other] + " run together");
  }
  return found;
}

std::string joined(const std::vector<std::string> &items) {
  std::string text;
  for (const auto &item : items) text += item + "; ";
  return text;
}

exports::RootedTree read(const std::string &path, Tree_method method,
                         const exports::RootChoice &root) {
  std::ifstream in(path, std::ios::binary);
  return exports::root_tree(exports::read_tree_file(in), method, root);
}

TEST(ExportLayout, RealTreesHaveNoLabelOnALineOrOnAnotherLabel) {
  const exports::RootChoice file, midpoint{exports::RootChoice::Kind::midpoint, {}};
  for (const std::string data : {"microbov", "nancycats"})
    for (const std::string name : {"stdnj.tre", "danj.tre", "stdupgma.tre", "daupgma.tre"}) {
      const auto method = *exports::method_from_file_name(name);
      for (const auto *root : {&file, &midpoint}) {
        if (method == Tree_method::upgma && root == &midpoint) continue;
        const auto tree = read(real_trees + "/" + data + "/" + name, method, *root);
        const auto document =
            exports::svg(tree, exports::caption_of_tree_file(name, method, *root));
        const auto layout = layout_of(document);
        EXPECT_EQ(layout.supports.size(), tree.names.size() - 3)
            << data << " " << name
            << ": every split but the trivial ones and the root's second edge is labelled";
        EXPECT_EQ(joined(clashes(document)), "") << data << " " << name;
      }
    }
}

// Trees of 80 populations, as large as published studies draw them, with
// the short inner branches of neighbor joining on close populations.
TEST(ExportLayout, LargeTreesHaveNoLabelOnALineOrOnAnotherLabel) {
  std::mt19937 random(11);
  const Count n = 80;
  for (int levels : {0, 6}) {
    tree_testing::Matrix dst(n, tree_testing::random_distances(n, random, levels));
    tree_testing::BranchList list(n);
    ASSERT_EQ(njt(&list.list, n, dst.get()), 0u);
    for (auto &branch : list.branches) branch.bootstrap = static_cast<Count>(random() % 1001);
    std::vector<std::string> names;
    for (Count otu = 1; otu <= n; ++otu) names.push_back("Population " + std::to_string(otu));
    tree_testing::Names otus(names);
    const auto file = exports::tree_file_of_branches(list.list, otus.list, 1000);
    const auto tree = exports::root_tree(file, Tree_method::nj);
    const auto document =
        exports::svg(tree, exports::caption_of_tree_file("stdnj.tre", Tree_method::nj));
    EXPECT_EQ(joined(clashes(document)), "")
        << (levels ? "tied distances" : "distances of a continuum");
  }
}

}  // namespace
