#!/usr/bin/env python3
"""Reads pelmor-tree's Newick back with a standard reader and checks that it
is the tree of the tree file: the same splits of the populations with the
same lengths (the two edges at the root together make the first branch),
the support of every inner branch, and the root where the method puts it
(the middle of the first branch for neighbor joining, equal heights of all
leaves for UPGMA).

usage: check_newick.py PELMOR-TREE FILE.tre...   (exit 77 without DendroPy)
"""
import os
import subprocess
import sys

try:
    import dendropy
except ImportError:
    print("check_newick: DendroPy is not installed; skipped")
    sys.exit(77)

TOLERANCE = 2e-6  # two lengths rounded to six decimals


def read_tree_file(path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    words = lines[0].split()
    otus, replications = int(words[0]), int(words[2])
    names = [line.split(" ", 1)[1].strip() if " " in line else "" for line in lines[1:otus + 1]]
    branches = []
    for line in lines[otus + 1:3 * otus - 2]:
        upper, _, lower, length, count = line.split()
        branches.append((int(upper), int(lower), float(length), int(count)))
    return names, replications, branches


def expected_splits(names, replications, branches):
    """split -> (length, support or None) from the branch list."""
    otus = len(names)
    children = {}
    for upper, lower, _, _ in branches[1:]:
        children.setdefault(upper, []).append(lower)

    def leaves(node):
        if node <= otus:
            return {names[node - 1]}
        return set().union(*(leaves(child) for child in children[node]))

    splits = {}
    for index, (upper, lower, length, count) in enumerate(branches):
        side = leaves(upper if index == 0 else lower)
        # An inner node carries the support of the branch above it; the first
        # branch is above both ends, so one inner end is enough.
        inner = lower > otus or index == 0 and upper > otus
        support = round_half_up(count, replications) if replications and inner else None
        splits[normalised(side, names)] = (length, support)
    return splits


def round_half_up(count, replications):
    return (200 * count + replications) // (2 * replications)


def normalised(side, names):
    side = frozenset(side)
    return frozenset(names) - side if names[0] in side else side


def read_splits(tree, names):
    splits = {}
    root_children = tree.seed_node.child_nodes()
    assert len(root_children) == 2, "the root is not a bifurcation"
    for node in tree.preorder_node_iter():
        if node is tree.seed_node:
            continue
        side = normalised((leaf.taxon.label for leaf in node.leaf_iter()), names)
        support = int(node.label) if node.label is not None else None
        if node in root_children and side in splits:
            length, first_support = splits[side]
            both = {first_support, support} - {None}
            assert len(both) <= 1, "the root's children disagree on support"
            splits[side] = (length + node.edge.length, both.pop() if both else None)
        else:
            splits[side] = (node.edge.length, support)
    return splits


def check(program, path):
    names, replications, branches = read_tree_file(path)
    newick = subprocess.run([program, path], check=True, capture_output=True).stdout.decode("latin-1")
    tree = dendropy.Tree.get(data=newick, schema="newick", preserve_underscores=True,
                             rooting="force-rooted")
    leaves = sorted(leaf.taxon.label for leaf in tree.leaf_node_iter())
    assert leaves == sorted(names), f"leaves {leaves} are not the populations {sorted(names)}"
    expected, found = expected_splits(names, replications, branches), read_splits(tree, names)
    assert set(found) == set(expected), "the splits differ"
    for split, (length, support) in expected.items():
        assert abs(found[split][0] - length) <= TOLERANCE, f"length of {sorted(split)}"
        assert found[split][1] == support, f"support of {sorted(split)}: {found[split][1]} {support}"

    root_edges = [child.edge.length for child in tree.seed_node.child_nodes()]
    if os.path.basename(path).endswith("nj.tre"):
        assert root_edges[0] == root_edges[1], "the NJ root is not in the middle"
    else:
        heights = [leaf.distance_from_root() for leaf in tree.leaf_node_iter()]
        assert max(heights) - min(heights) <= 1e-6 * len(names), "the UPGMA tree is not ultrametric"
    print(f"check_newick: {path}: {len(expected)} splits as in the file")


def main():
    program, paths = sys.argv[1], sys.argv[2:]
    for path in paths:
        check(program, path)


if __name__ == "__main__":
    main()
