#!/usr/bin/env python3
"""Reads pelmor-tree's Newick back with a standard reader and checks that it
is the tree of the tree file, however it is rooted: the same splits of the
populations with the same lengths (the two edges at the root together make
one branch), the support of every split that is not trivial (a single
population on one side), and the root where it was asked for: for the file's
root, the middle of the first branch for neighbor joining and equal heights
of all leaves for UPGMA; at the midpoint, half the longest path between two
populations on either side; on an outgroup, the outgroup alone on one side.

usage: check_newick.py PELMOR-TREE FILE.tre...   (exit 77 without DendroPy)
Each NJ file is read with --root file, midpoint, an outgroup of one
population and one of two, each UPGMA file with --root file.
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
        trivial = min(len(side), otus - len(side)) == 1
        support = round_half_up(count, replications) if replications and not trivial else None
        splits[normalised(side, names)] = (length, support)
    return splits


def longest_path(names, branches):
    """The longest path between two populations, from the branch list."""
    neighbours = {}
    for upper, lower, length, _ in branches:
        neighbours.setdefault(upper, []).append((lower, length))
        neighbours.setdefault(lower, []).append((upper, length))
    longest = None
    for start in range(1, len(names) + 1):
        distances, stack = {start: 0.0}, [start]
        while stack:
            node = stack.pop()
            for other, length in neighbours[node]:
                if other not in distances:
                    distances[other] = distances[node] + length
                    stack.append(other)
        for leaf in range(1, len(names) + 1):
            if leaf != start and (longest is None or distances[leaf] > longest):
                longest = distances[leaf]
    return longest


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


def check(program, path, root):
    names, replications, branches = read_tree_file(path)
    newick = subprocess.run([program, "--root", root, path], check=True,
                            capture_output=True).stdout.decode("latin-1")
    tree = dendropy.Tree.get(data=newick, schema="newick", preserve_underscores=True,
                             rooting="force-rooted")
    leaves = sorted(leaf.taxon.label for leaf in tree.leaf_node_iter())
    assert leaves == sorted(names), f"leaves {leaves} are not the populations {sorted(names)}"
    expected, found = expected_splits(names, replications, branches), read_splits(tree, names)
    assert set(found) == set(expected), "the splits differ"
    for split, (length, support) in expected.items():
        assert abs(found[split][0] - length) <= TOLERANCE, f"length of {sorted(split)}"
        assert found[split][1] == support, f"support of {sorted(split)}: {found[split][1]} {support}"

    sides = tree.seed_node.child_nodes()
    root_edges = [child.edge.length for child in sides]
    if root == "midpoint":
        # The path up to the root is of the file's lengths; only the root edge is rounded anew.
        half = longest_path(names, branches) / 2
        for side in sides:
            farthest = max(leaf.distance_from_root() for leaf in side.leaf_iter())
            assert abs(farthest - half) <= 1.5e-6, f"midpoint: {farthest} is not {half}"
    elif root.startswith("outgroup:"):
        outgroup = set(root[len("outgroup:"):].split(","))
        assert {leaf.taxon.label for leaf in sides[0].leaf_iter()} == outgroup, "outgroup side"
        assert root_edges[0] == root_edges[1], "the root is not in the middle of the outgroup's branch"
    elif os.path.basename(path).endswith("nj.tre"):
        assert root_edges[0] == root_edges[1], "the NJ root is not in the middle"
    else:
        heights = [leaf.distance_from_root() for leaf in tree.leaf_node_iter()]
        assert max(heights) - min(heights) <= 1e-6 * len(names), "the UPGMA tree is not ultrametric"
    print(f"check_newick: {path} --root {root}: {len(expected)} splits as in the file")


def roots(path):
    """The roots to try: for NJ trees an outgroup of the last population and
    one of the two populations that the file's Newick lists first together."""
    if not os.path.basename(path).endswith("nj.tre"):
        return ["file"]
    names, _, branches = read_tree_file(path)
    otus = len(names)
    pairs = [(upper, lower) for upper, lower, _, _ in branches[1:] if lower <= otus]
    cherry = None
    for upper, lower in pairs:
        mates = [l for u, l in pairs if u == upper]
        if len(mates) == 2:
            cherry = [names[mates[0] - 1], names[mates[1] - 1]]
            break
    found = ["file", "midpoint"]
    if "," not in names[-1]:  # a comma separates the names of an outgroup
        found.append("outgroup:" + names[-1])
    if cherry and "," not in "".join(cherry):
        found.append("outgroup:" + ",".join(cherry))
    return found


def main():
    program, paths = sys.argv[1], sys.argv[2:]
    for path in paths:
        for root in roots(path):
            check(program, path, root)


if __name__ == "__main__":
    main()
