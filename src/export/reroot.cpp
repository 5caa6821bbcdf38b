// Rooting a tree again where the biologist wants it: at the midpoint of the
// longest path between two populations, or on the branch that separates an
// outgroup from the rest. The tree is taken apart into its unrooted branches
// (the two edges at the old root are one branch again) and hung from a new
// root on one branch; each branch keeps its length and the bootstrap count
// of its split, so support is never moved from one split to another.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "export.h"

namespace exports {

namespace {

constexpr char root_syntax[] = "file, midpoint or outgroup:NAME[,NAME...]";

struct Branch {
  std::size_t upper, lower;  // its ends; upper is nearer the old root
  double length;
  std::uint64_t count;
};

// The branches of a rooted tree as an unrooted tree. Branch 0 joins the two
// children of the old root; each node lists its branches towards the old
// root first, then those to its children in their order, so that a node
// hung from its old parent keeps the order of its children.
struct Unrooted {
  std::vector<Branch> branches;
  std::vector<std::vector<std::size_t>> incident;  // node -> branch indices

  std::size_t other_end(std::size_t branch, std::size_t node) const {
    const auto &b = branches[branch];
    return b.upper == node ? b.lower : b.upper;
  }
};

Unrooted unroot(const RootedTree &tree) {
  Unrooted unrooted;
  unrooted.incident.resize(tree.nodes.size());
  const auto first = tree.nodes[0].children[0], second = tree.nodes[0].children[1];
  const auto add = [&](std::size_t upper, std::size_t lower, double length, std::uint64_t count) {
    unrooted.incident[upper].push_back(unrooted.branches.size());
    unrooted.incident[lower].push_back(unrooted.branches.size());
    unrooted.branches.push_back({upper, lower, length, count});
  };
  add(first, second, tree.nodes[first].length + tree.nodes[second].length, tree.nodes[first].count);
  for (auto at : tree.preorder())
    if (at != 0)
      for (auto child : tree.nodes[at].children)
        add(at, child, tree.nodes[child].length, tree.nodes[child].count);
  return unrooted;
}

// The new root on `branch`, `near_length` from its end `near` and the rest
// of the branch's length to the other end; every other node hangs from the
// neighbour it is reached through.
RootedTree hang(const RootedTree &old, const Unrooted &unrooted, std::size_t branch,
                std::size_t near, double near_length, double far_length) {
  RootedTree tree;
  tree.names = old.names;
  tree.number_replications = old.number_replications;
  tree.nodes.resize(old.nodes.size());
  for (std::size_t at = 0; at < old.nodes.size(); ++at) tree.nodes[at].otu = old.nodes[at].otu;
  const auto far = unrooted.other_end(branch, near);
  const auto count = unrooted.branches[branch].count;
  tree.nodes[0].children = {near, far};
  tree.nodes[near].length = near_length;
  tree.nodes[far].length = far_length;
  tree.nodes[near].count = tree.nodes[far].count = count;
  struct Visit {
    std::size_t node, via;
  };
  std::vector<Visit> stack{{far, branch}, {near, branch}};
  while (!stack.empty()) {
    const auto [node, via] = stack.back();
    stack.pop_back();
    for (auto next : unrooted.incident[node]) {
      if (next == via) continue;
      const auto child = unrooted.other_end(next, node);
      tree.nodes[node].children.push_back(child);
      tree.nodes[child].length = unrooted.branches[next].length;
      tree.nodes[child].count = unrooted.branches[next].count;
      stack.push_back({child, next});
    }
  }
  return tree;
}

// The nodes and branches on the way from leaf `from` to leaf `to`.
std::vector<std::size_t> path_branches(const Unrooted &unrooted, std::size_t from, std::size_t to) {
  std::vector<std::size_t> via(unrooted.incident.size(), SIZE_MAX);
  std::vector<std::size_t> stack{from};
  while (!stack.empty()) {
    const auto node = stack.back();
    stack.pop_back();
    for (auto branch : unrooted.incident[node]) {
      const auto next = unrooted.other_end(branch, node);
      if (next == from || via[next] != SIZE_MAX) continue;
      via[next] = branch;
      stack.push_back(next);
    }
  }
  std::vector<std::size_t> path;
  for (auto node = to; node != from; node = unrooted.other_end(via[node], node))
    path.push_back(via[node]);
  std::reverse(path.begin(), path.end());
  return path;
}

// The lengths are added up along paths as exact integers of millionths when
// every length is one of the file's six-decimal numbers small enough to add
// without loss, so that equally long paths are found equal; as the doubles
// themselves otherwise (lengths of a million and more come only from
// populations that share no allele).
constexpr double largest_exact_length = 1e6;

bool lengths_are_exact(const Unrooted &unrooted) {
  return std::all_of(unrooted.branches.begin(), unrooted.branches.end(),
                     [](const Branch &b) { return std::fabs(b.length) < largest_exact_length; });
}

// The longest path between two leaves, and its two ends (OTU order breaks
// ties: the lower first end, then the lower second end).
template <typename Value>
struct LongestPath {
  Value length{};
  std::size_t from = 0, to = 0;  // node indices of the two leaves
};

template <typename Value>
LongestPath<Value> longest_path(const RootedTree &tree, const Unrooted &unrooted,
                                const std::vector<Value> &lengths) {
  // Farthest leaf below each node as seen from node `start` (the nearest
  // in OTU order on ties), found children first.
  struct Farthest {
    Value length;
    std::uint64_t otu;
    std::size_t node;
  };
  const auto farther = [](const Farthest &a, const Farthest &b) {
    return a.length > b.length || (a.length == b.length && a.otu < b.otu);
  };
  const std::size_t start = tree.nodes[0].children[0];
  std::vector<std::size_t> order, via(unrooted.incident.size(), SIZE_MAX);
  std::vector<std::size_t> stack{start};
  while (!stack.empty()) {
    const auto node = stack.back();
    stack.pop_back();
    order.push_back(node);
    for (auto branch : unrooted.incident[node])
      if (branch != via[node]) {
        const auto next = unrooted.other_end(branch, node);
        via[next] = branch;
        stack.push_back(next);
      }
  }
  std::vector<Farthest> farthest(unrooted.incident.size());
  LongestPath<Value> best;
  bool found = false;
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    const auto node = *at;
    std::vector<Farthest> ends;
    if (tree.nodes[node].otu != 0) ends.push_back({Value{}, tree.nodes[node].otu, node});
    for (auto branch : unrooted.incident[node])
      if (branch != via[node]) {
        const auto &below = farthest[unrooted.other_end(branch, node)];
        ends.push_back({below.length + lengths[branch], below.otu, below.node});
      }
    for (std::size_t a = 0; a < ends.size(); ++a)
      for (std::size_t b = a + 1; b < ends.size(); ++b) {
        const auto &low = ends[a].otu < ends[b].otu ? ends[a] : ends[b];
        const auto &high = ends[a].otu < ends[b].otu ? ends[b] : ends[a];
        const Value length = ends[a].length + ends[b].length;
        const auto first_otu = tree.nodes[best.from].otu, second_otu = tree.nodes[best.to].otu;
        if (!found || length > best.length ||
            (length == best.length &&
             (low.otu < first_otu || (low.otu == first_otu && high.otu < second_otu)))) {
          best = {length, low.node, high.node};
          found = true;
        }
      }
    farthest[node] = *std::min_element(ends.begin(), ends.end(), farther);
  }
  return best;
}

// Halfway along the longest path: the first branch of the path (walking from
// its first end) over which the length walked so far passes half the total.
// Negative lengths count as written, so the walk may go back and forth; the
// comparisons are made on doubled lengths, which stay exact.
template <typename Value>
RootedTree root_at_midpoint(const RootedTree &tree, const Unrooted &unrooted,
                            const std::vector<Value> &lengths, double unit) {
  const auto longest = longest_path(tree, unrooted, lengths);
  // Lengths near the largest double (populations that share no allele) may
  // add up beyond it; the middle of an infinite path is nowhere.
  if (!std::isfinite(static_cast<double>(longest.length) * 2))
    throw InputError(0,
                     "the midpoint cannot be placed: the lengths along the longest path add up "
                     "beyond the largest number (populations that share no allele)");
  const auto path = path_branches(unrooted, longest.from, longest.to);
  Value walked{};
  std::size_t near = longest.from;
  for (std::size_t step = 0; step < path.size(); ++step) {
    const auto branch = path[step];
    const Value after = walked + lengths[branch];
    const Value doubled_before = walked + walked, doubled_after = after + after;
    const bool passes = (doubled_before <= longest.length && longest.length <= doubled_after) ||
                        (doubled_after <= longest.length && longest.length <= doubled_before);
    if (passes || step + 1 == path.size()) {
      const double near_length = static_cast<double>(longest.length - doubled_before) / 2 / unit;
      const double far_length = static_cast<double>(doubled_after - longest.length) / 2 / unit;
      return hang(tree, unrooted, branch, near, near_length, far_length);
    }
    walked = after;
    near = unrooted.other_end(branch, near);
  }
  // Two leaves are always at least one branch apart.
  return tree;
}

RootedTree root_at_midpoint(const RootedTree &tree, const Unrooted &unrooted) {
  if (lengths_are_exact(unrooted)) {
    std::vector<std::int64_t> millionths;
    for (const auto &branch : unrooted.branches)
      millionths.push_back(std::llround(branch.length * 1e6));
    return root_at_midpoint(tree, unrooted, millionths, 1e6);
  }
  std::vector<double> lengths;
  for (const auto &branch : unrooted.branches) lengths.push_back(branch.length);
  return root_at_midpoint(tree, unrooted, lengths, 1.0);
}

std::string listed(const std::vector<std::string> &names) {
  std::string text;
  for (const auto &name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The OTUs of the outgroup's names, each name naming exactly one population.
std::vector<bool> outgroup_otus(const RootedTree &tree, const std::vector<std::string> &names) {
  // A name is found as the files spell it (UTF-8) or byte for byte.
  std::multimap<std::string, std::uint64_t> otus_of;
  for (std::uint64_t otu = 1; otu <= tree.names.size(); ++otu) {
    const auto &name = tree.names[otu - 1];
    otus_of.emplace(name, otu);
    if (utf8_name(name) != name) otus_of.emplace(utf8_name(name), otu);
  }
  std::vector<bool> in_outgroup(tree.names.size() + 1, false);
  std::vector<std::string> unknown;
  for (const auto &name : names) {
    const auto [first, last] = otus_of.equal_range(name);
    if (first == last) {
      unknown.push_back(name);
      continue;
    }
    if (std::next(first) != last)
      throw InputError(0, "the outgroup cannot name '" + name + "': populations " +
                              std::to_string(first->second) + " and " +
                              std::to_string(std::next(first)->second) + " both have that name");
    if (in_outgroup[first->second]) throw InputError(0, "the outgroup names '" + name + "' twice");
    in_outgroup[first->second] = true;
  }
  if (!unknown.empty())
    throw InputError(0, std::string("the outgroup names ") +
                            (unknown.size() == 1 ? "a population" : "populations") +
                            " the tree does not have: " + listed(unknown));
  if (names.size() == tree.names.size())
    throw InputError(0,
                     "the outgroup holds every population; it needs the rest of the tree "
                     "to be rooted against");
  return in_outgroup;
}

// In the middle of the branch with the outgroup on one side and everyone
// else on the other; the outgroup's side is the root's first child.
RootedTree root_on_outgroup(const RootedTree &tree, const Unrooted &unrooted,
                            const std::vector<std::string> &names) {
  const auto in_outgroup = outgroup_otus(tree, names);
  const std::size_t size = names.size(), all = tree.names.size();
  // Leaves and outgroup members below each node of the old tree.
  std::vector<std::size_t> leaves(tree.nodes.size(), 0), members(tree.nodes.size(), 0);
  const auto order = tree.preorder();
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    const auto &node = tree.nodes[*at];
    if (node.otu != 0) {
      leaves[*at] = 1;
      members[*at] = in_outgroup[node.otu] ? 1 : 0;
    }
    for (auto child : node.children) {
      leaves[*at] += leaves[child];
      members[*at] += members[child];
    }
  }
  // Each branch is the split of the leaves below its lower end in the old
  // tree (for branch 0, below the old root's first child).
  for (std::size_t branch = 0; branch < unrooted.branches.size(); ++branch) {
    const auto &b = unrooted.branches[branch];
    const auto below = branch == 0 ? b.upper : b.lower, above = unrooted.other_end(branch, below);
    const bool outgroup_below = members[below] == size && leaves[below] == size;
    const bool outgroup_above = members[below] == 0 && leaves[below] == all - size;
    if (outgroup_below || outgroup_above)
      return hang(tree, unrooted, branch, outgroup_below ? below : above, b.length / 2,
                  b.length - b.length / 2);
  }
  throw InputError(0, "the outgroup " + listed(names) +
                          " is not one side of any branch of the tree: no branch separates " +
                          (size == 1 ? "it" : "these populations") + " from all the others");
}

}  // namespace

RootChoice parse_root_choice(std::string_view text) {
  constexpr std::string_view outgroup_prefix = "outgroup:";
  if (text == "file") return {};
  if (text == "midpoint") return {RootChoice::Kind::midpoint, {}};
  if (text.substr(0, outgroup_prefix.size()) != outgroup_prefix)
    throw InputError(0,
                     "a root is " + std::string(root_syntax) + ", not '" + std::string(text) + "'");
  RootChoice choice{RootChoice::Kind::outgroup, {}};
  std::string_view names = text.substr(outgroup_prefix.size());
  while (true) {
    const auto comma = names.find(',');
    const auto name = names.substr(0, comma);
    if (name.empty())
      throw InputError(0, "an outgroup is outgroup:NAME[,NAME...] with no empty name, not '" +
                              std::string(text) + "'");
    choice.outgroup.emplace_back(name);
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return choice;
}

std::string root_description(const RootChoice &root, Tree_method method) {
  switch (root.kind) {
    case RootChoice::Kind::midpoint: return "rooted at the midpoint";
    case RootChoice::Kind::outgroup: return "rooted on the outgroup " + listed(root.outgroup);
    case RootChoice::Kind::file: break;
  }
  return method == Tree_method::upgma ? "root of the UPGMA tree"
                                      : "root in the middle of the first branch of the file";
}

RootedTree reroot(const RootedTree &tree, const RootChoice &root) {
  if (root.kind == RootChoice::Kind::file) return tree;
  const Unrooted unrooted = unroot(tree);
  if (root.kind == RootChoice::Kind::midpoint) return root_at_midpoint(tree, unrooted);
  return root_on_outgroup(tree, unrooted, root.outgroup);
}

}  // namespace exports
