"""The consensus trees of pelmor-run against PHYLIP's consense.

    python3 consensus_e2e.py PELMOR_RUN SOURCE_DIR

pelmor-run writes the replicates' trees (--write-replicates) and their
consensus; consense, run on the very replicate trees, must find the same
groups with the same counts, and every count must be the number of
replicate trees that have the group, counted here. Exit 77 without consense.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, SOURCE = sys.argv[1:3]
CONSENSE = shutil.which("consense") or "/usr/lib/phylip/bin/consense"
REPLICATES = 200

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def parse_newick(text):
    """(leaf names, [(set of leaf names below, label, length)] for every
    inner node but the root)."""
    text = text.strip().rstrip(";")
    at = 0
    groups = []

    def name():
        nonlocal at
        if at < len(text) and text[at] == "'":
            end = text.index("'", at + 1)
            value = text[at + 1:end]
            at = end + 1
            return value
        match = re.compile(r"[^,():;]*").match(text, at)
        at = match.end()
        return match.group(0)

    def length():
        nonlocal at
        if at < len(text) and text[at] == ":":
            match = re.compile(r":([-0-9.eE+]+)").match(text, at)
            at = match.end()
            return float(match.group(1))
        return None

    def node():
        nonlocal at
        if text[at] != "(":
            leaf = name()
            length()
            return {leaf}
        below = set()
        at += 1
        while True:
            below |= node()
            if text[at] == ",":
                at += 1
                continue
            break
        at += 1  # ")"
        label = name()
        groups.append((frozenset(below), label, length()))
        return below

    leaves = node()
    groups.pop()  # the root
    return leaves, groups


def split_of(group, leaves, first):
    """The side of the split that leaves out the first population."""
    return frozenset(group) if first not in group else frozenset(leaves - group)


def nontrivial(split, leaves):
    return 2 <= len(split) <= len(leaves) - 2


def counts_in_replicates(lines, first):
    counts = {}
    for line in lines:
        leaves, groups = parse_newick(line)
        seen = {split_of(g, leaves, first) for g, _, _ in groups}
        for split in seen:
            if nontrivial(split, leaves):
                counts[split] = counts.get(split, 0) + 1
    return counts


def consense_groups(lines, names, folder):
    """consense's groups and counts (its outtree's lengths) on the trees."""
    number = {name: "P{}".format(k + 1) for k, name in enumerate(names)}
    back = {v: k for k, v in number.items()}
    renamed = [re.sub(r"'([^']*)'|([A-Za-z][^,():;]*)", lambda m: number[m.group(1) or m.group(2)], line)
               for line in lines]
    os.makedirs(folder)
    with open(os.path.join(folder, "intree"), "w") as f:
        f.write("\n".join(renamed) + "\n")
    subprocess.run([CONSENSE], input=b"Y\n", cwd=folder, capture_output=True, timeout=120)
    # consense breaks long lines of its tree; its names hold no blanks.
    leaves, groups = parse_newick("".join(open(os.path.join(folder, "outtree")).read().split()))
    leaves = {back[leaf] for leaf in leaves}
    found = {}
    for group, _, count in groups:
        split = split_of({back[leaf] for leaf in group}, leaves, names[0])
        if nontrivial(split, leaves):
            found[split] = round(count)
    return found


def percentage(count, replicates):
    return (200 * count + replicates) // (2 * replicates)


def data_file(path, populations, loci, seed):
    """Random frequencies of a few alleles per locus, a fixed generator."""
    rng = random.Random(seed)
    names = ["Pop{:02d}".format(k + 1) for k in range(populations)]
    text = "#P = ({})\n".format(",".join(names))
    for locus in range(loci):
        alleles = rng.randint(2, 5)
        text += "@L L{}\n#A = {}\n".format(locus + 1, alleles)
        for _ in names:
            weights = [rng.random() ** 2 for _ in range(alleles)]
            total = sum(weights)
            text += " ".join("{:.4f}".format(w / total) for w in weights[:-1])
            text += " {:.4f} {}\n".format(1 - sum(round(w / total, 4) for w in weights[:-1]), rng.randint(20, 200))
    with open(path, "w") as f:
        f.write(text)
    return names


def compare(out, stem, names, work):
    lines = open(os.path.join(out, stem + "_replicates.nwk")).read().splitlines()
    check(len(lines) == REPLICATES, "{}: {} replicate trees".format(stem, len(lines)))
    counted = counts_in_replicates(lines, names[0])
    leaves, groups = parse_newick(open(os.path.join(out, stem + "_consensus.nwk")).read())
    check(leaves == set(names), stem + ": every population in the consensus")
    ours = {}
    for group, label, _ in groups:
        split = split_of(group, leaves, names[0])
        if nontrivial(split, leaves):
            ours[split] = int(label)
    theirs = consense_groups(lines, names, os.path.join(work, "consense-" + stem))
    check(set(ours) == set(theirs), "{}: the groups of consense\n ours {}\n consense {}".format(
        stem, sorted(map(sorted, ours)), sorted(map(sorted, theirs))))
    for split, count in theirs.items():
        check(counted.get(split) == count, "{}: consense counts {} for {}, the replicates {}".format(
            stem, count, sorted(split), counted.get(split)))
        if split in ours:
            check(ours[split] == percentage(count, REPLICATES), "{}: support of {}: {} for {} of {}".format(
                stem, sorted(split), ours[split], count, REPLICATES))
    svg = open(os.path.join(out, stem + "_consensus.svg")).read()
    check("Majority-rule consensus of the" in svg and "of {} replicate trees".format(REPLICATES) in svg,
          stem + ": the drawing names the consensus")


def main():
    if not os.path.exists(CONSENSE):
        print("no PHYLIP consense")
        return 77
    with tempfile.TemporaryDirectory() as work:
        cases = [("lakes", os.path.join(SOURCE, "data", "example.dat"), None),
                 ("twelve", os.path.join(work, "twelve.dat"), (12, 6, 3))]
        for case, path, shape in cases:
            names = data_file(path, *shape) if shape else None
            out = os.path.join(work, case)
            result = subprocess.run([PELMOR_RUN, "-q", "-d", "ds,da", "-t", "upgma,nj", "-b", str(REPLICATES),
                                     "-s", "9", "--write-replicates", "-o", out, path],
                                    capture_output=True, timeout=300)
            check(result.returncode == 0, case + ": " + result.stderr.decode(errors="replace"))
            if names is None:
                names = [line.split("\t")[1] for line in open(os.path.join(out, "phylip_names.tsv")).read().splitlines()[1:]]
            summary = open(os.path.join(out, "summary.txt")).read()
            for stem in ("ds_upgma", "ds_nj", "da_upgma", "da_nj"):
                for suffix in ("_consensus.nwk", "_consensus.svg", "_replicates.nwk"):
                    check("  " + stem + suffix + "\n" in summary, case + ": summary.txt lists " + stem + suffix)
                compare(out, stem, names, os.path.join(work, case))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


sys.exit(main())
