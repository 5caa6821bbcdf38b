#include "consensus.h"

#include <algorithm>
#include <cstring>

namespace exports {

namespace {

// OTU k is bit (k - 1) mod 8 of byte (k - 1) / 8, as the tree stages set them.
bool holds(const std::string &set, std::uint64_t otu) {
  const std::uint64_t bit = otu - 1;
  return (static_cast<unsigned char>(set[bit / 8]) >> (bit % 8) & 1u) != 0;
}

std::uint64_t members(const std::string &set) {
  std::uint64_t count = 0;
  for (unsigned char byte : set)
    for (; byte != 0; byte &= static_cast<unsigned char>(byte - 1)) ++count;
  return count;
}

// A side as 64-bit words, for the comparisons of the consensus.
std::vector<std::uint64_t> words_of(const std::string &set) {
  std::vector<std::uint64_t> words((set.size() + 7) / 8, 0);
  std::memcpy(words.data(), set.data(), set.size());
  return words;
}

// Two sides away from population 1 belong to one tree when one holds the
// other or they share nobody.
bool compatible(const std::vector<std::uint64_t> &a, const std::vector<std::uint64_t> &b) {
  bool a_in_b = true, b_in_a = true, apart = true;
  for (std::size_t k = 0; k < a.size(); ++k) {
    a_in_b = a_in_b && (a[k] & ~b[k]) == 0;
    b_in_a = b_in_a && (b[k] & ~a[k]) == 0;
    apart = apart && (a[k] & b[k]) == 0;
  }
  return a_in_b || b_in_a || apart;
}

bool contains(const std::string &outer, const std::string &inner) {
  for (std::size_t k = 0; k < outer.size(); ++k)
    if ((static_cast<unsigned char>(inner[k]) & ~static_cast<unsigned char>(outer[k])) != 0)
      return false;
  return true;
}

}  // namespace

SplitCounts::SplitCounts(Count number_otus)
    : number_otus_(number_otus), bytes_(1 + (std::size_t{number_otus} - 1) / 8) {}

void SplitCounts::add(const Btbrnlist &branches) {
  ++trees_;
  for (Count b = 0; b < branches.size; ++b) {
    const Btbrn &branch = branches.ptr_brns[b];
    if (branch.vptr_partition == nullptr) continue;
    key_.assign(static_cast<const char *>(branch.vptr_partition), bytes_);
    auto at = splits_.find(key_);
    if (at == splits_.end()) {
      at = splits_.emplace(key_, Seen{}).first;
      at->second.first = splits_.size();
    }
    Seen &seen = at->second;
    if (seen.last_tree == trees_) continue;  // a tree has each split once
    seen.last_tree = trees_;
    ++seen.count;
    seen.length_sum += branch.length;
  }
}

RootedTree SplitCounts::consensus(const std::vector<std::string> &names) const {
  using Entry = std::unordered_map<std::string, Seen>::const_iterator;
  const std::uint64_t n = number_otus_;
  std::vector<Entry> candidates;
  for (auto at = splits_.begin(); at != splits_.end(); ++at) {
    const std::uint64_t size = members(at->first);
    if (size >= 2 && size + 2 <= n) candidates.push_back(at);
  }
  // The order of the hash map is not the order of the splits: count, then
  // first appearance, which no two splits share.
  std::sort(candidates.begin(), candidates.end(), [](Entry a, Entry b) {
    return a->second.count != b->second.count ? a->second.count > b->second.count
                                              : a->second.first < b->second.first;
  });
  std::vector<Entry> taken;
  std::vector<std::vector<std::uint64_t>> taken_words;
  for (Entry candidate : candidates) {
    if (n < 3 || taken.size() == n - 3) break;
    const auto words = words_of(candidate->first);
    if (std::all_of(taken_words.begin(), taken_words.end(),
                    [&](const auto &t) { return compatible(t, words); })) {
      taken.push_back(candidate);
      taken_words.push_back(words);
    }
  }
  // Larger groups first, so that a node's parent is the last taken group
  // before it that holds it.
  std::stable_sort(taken.begin(), taken.end(),
                   [](Entry a, Entry b) { return members(a->first) > members(b->first); });

  RootedTree tree;
  tree.names = names;
  tree.number_replications = trees_;
  tree.nodes.resize(1 + n + taken.size());
  const auto mean_length = [](const Seen &seen) {
    return seen.count == 0 ? 0.0 : seen.length_sum / seen.count;
  };
  // Leaves 1..n at nodes 1..n, groups after them.
  std::vector<std::size_t> parent(tree.nodes.size(), 0);
  std::vector<std::uint64_t> lowest(tree.nodes.size(), 0);
  for (std::uint64_t otu = 1; otu <= n; ++otu) {
    Node &leaf = tree.nodes[otu];
    leaf.otu = otu;
    lowest[otu] = otu;
    // A population's own branch: the side of it alone, or for population 1
    // the side of all the others.
    std::string alone(bytes_, '\0');
    for (std::uint64_t k = 1; k <= n; ++k)
      if ((otu == 1) != (k == otu))
        alone[(k - 1) / 8] = static_cast<char>(alone[(k - 1) / 8] | 1 << ((k - 1) % 8));
    const auto found = splits_.find(alone);
    if (found != splits_.end()) leaf.length = mean_length(found->second);
    leaf.count = trees_;
  }
  for (std::size_t g = 0; g < taken.size(); ++g) {
    const std::size_t node = 1 + n + g;
    tree.nodes[node].count = taken[g]->second.count;
    tree.nodes[node].length = mean_length(taken[g]->second);
    for (std::size_t outer = g; outer-- > 0;)
      if (contains(taken[outer]->first, taken[g]->first)) {
        parent[node] = 1 + n + outer;
        break;
      }
    for (std::uint64_t otu = n; otu >= 2; --otu)
      if (holds(taken[g]->first, otu)) lowest[node] = otu;
  }
  for (std::uint64_t otu = 2; otu <= n; ++otu)
    for (std::size_t g = taken.size(); g-- > 0;)
      if (holds(taken[g]->first, otu)) {
        parent[otu] = 1 + n + g;
        break;
      }
  for (std::size_t node = 1; node < tree.nodes.size(); ++node)
    tree.nodes[parent[node]].children.push_back(node);
  for (auto &node : tree.nodes)
    std::sort(node.children.begin(), node.children.end(),
              [&](std::size_t a, std::size_t b) { return lowest[a] < lowest[b]; });
  place_support(tree);
  return tree;
}

}  // namespace exports
