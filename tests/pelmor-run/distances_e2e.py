"""Every distance of pelmor-run on the bundled example, against the closed
forms of the manual computed here from the data file's own frequencies;
nei72, chord and reynolds against PHYLIP's gendist (Debian package phylip)
on the same frequencies, to the six decimals it prints; and the whole run
(matrices, trees and bootstrap support) the same bytes on one CPU and on
all.

    python3 distances_e2e.py PELMOR_RUN SOURCE_DIR
"""
import math
import os
import re
import subprocess
import sys
import tempfile

PELMOR_RUN, SOURCE = sys.argv[1:3]
EXAMPLE = os.path.join(SOURCE, "data", "example.dat")
DISTANCES = ["ds", "da", "nei72", "dm", "chord", "reynolds", "edwards", "rogers", "provesti",
             "hudson_fst", "nei_gst", "hedrick_gst", "jost_d"]
# The tree files pelmor writes for its two distances (stdnj.tre, ...).
PELMOR_TREE_FILES = {"ds": "std{}.tre", "da": "da{}.tre"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def example():
    """Names, number of monomorphic loci, and per locus the rows of
    frequencies with the sample size last, as the example writes them."""
    text = re.sub(r"/\*.*?\*/", " ", open(EXAMPLE).read(), flags=re.S)
    names = re.search(r"#P\s*=\s*\(([^)]*)\)", text).group(1).split(",")
    monomorphic = int(re.search(r"#M\s*=\s*(\d+)", text).group(1))
    loci = []
    for block in text.split("@L")[1:]:
        alleles = int(re.search(r"#A\s*=\s*(\d+)", block).group(1))
        body = block.split("\n", 2)[2]
        numbers = [float(x) for x in re.findall(r"\d*\.?\d+", body)]
        rows = [numbers[i:i + alleles + 1] for i in range(0, len(names) * (alleles + 1), alleles + 1)]
        loci.append(rows)
    return names, monomorphic, loci


def closed_forms(P, m, loci):
    L = len(loci) + m
    freq = lambda locus, k: locus[k][:-1]
    size = lambda locus, k: locus[k][-1]
    H = []
    for k in range(P):
        h = [size(l, k) * (1 - sum(x * x for x in freq(l, k))) / (size(l, k) - 1) for l in loci]
        H.append(sum(h) / L)
    out = {d: {} for d in DISTANCES}
    for a in range(P):
        for b in range(a + 1, P):
            xy = [sum(x * y for x, y in zip(freq(l, a), freq(l, b))) for l in loci]
            xx = [sum(x * x for x in freq(l, a)) for l in loci]
            yy = [sum(y * y for y in freq(l, b)) for l in loci]
            roots = [sum(math.sqrt(x * y) for x, y in zip(freq(l, a), freq(l, b))) for l in loci]
            squares = [sum((x - y) ** 2 for x, y in zip(freq(l, a), freq(l, b))) for l in loci]
            absolute = [sum(abs(x - y) for x, y in zip(freq(l, a), freq(l, b))) for l in loci]
            jxy = (sum(xy) + m) / L
            jx, jy = 1 - H[a], 1 - H[b]
            da = sum(1 - s for s in roots) / L
            out["ds"][a, b] = -math.log(jxy / math.sqrt(jx * jy))
            out["da"][a, b] = da
            out["nei72"][a, b] = -math.log((sum(xy) + m) / math.sqrt((sum(xx) + m) * (sum(yy) + m)))
            out["dm"][a, b] = (jx + jy) / 2 - jxy
            out["chord"][a, b] = 4 * sum(1 - s for s in roots) / sum(len(l[0]) - 2 for l in loci)
            out["reynolds"][a, b] = sum(squares) / (2 * sum(1 - s for s in xy))
            out["edwards"][a, b] = math.sqrt(1 - (sum(roots) + m) / L)
            out["rogers"][a, b] = sum(math.sqrt(s / 2) for s in squares) / L
            out["provesti"][a, b] = sum(absolute) / (2 * L)
            # The differentiation of the pair, locus by locus as the manual
            # writes it (a monomorphic locus adds 0 to every sum, 1 to L).
            h = lambda l, k: size(l, k) * (1 - sum(x * x for x in freq(l, k))) / (size(l, k) - 1)
            hb = [1 - s for s in xy]
            hw = [(h(l, a) + h(l, b)) / 2 for l in loci]
            out["hudson_fst"][a, b] = sum(x - y for x, y in zip(hb, hw)) / sum(hb)
            harmonic = [2 / (1 / size(l, a) + 1 / size(l, b)) for l in loci]
            ht_l = [1 - sum(((x + y) / 2) ** 2 for x, y in zip(freq(l, a), freq(l, b))) + hs_l / (2 * n)
                    for l, hs_l, n in zip(loci, hw, harmonic)]
            hs, ht = sum(hw) / L, sum(ht_l) / L
            gst = (ht - hs) / ht
            out["nei_gst"][a, b] = gst
            out["hedrick_gst"][a, b] = gst * (1 + hs) / (1 - hs)
            out["jost_d"][a, b] = 2 * (ht - hs) / (1 - hs)
    return out


GENDIST = "/usr/lib/phylip/bin/gendist"
# gendist's menu letter of each distance it shares with pelmor-run.
GENDIST_DISTANCES = {"nei72": "", "chord": "C\n", "reynolds": "R\n"}


def gendist(work, names, monomorphic, loci, letter):
    """gendist's square matrix of all alleles (menu A) of every locus, the
    monomorphic ones as loci of one allele of frequency 1."""
    folder = tempfile.mkdtemp(dir=work)
    alleles = [len(locus[0]) - 1 for locus in loci] + [1] * monomorphic
    with open(os.path.join(folder, "infile"), "w") as f:
        f.write("{:5d} {:5d}\n{}\n".format(len(names), len(alleles), " ".join(map(str, alleles))))
        for p in range(len(names)):
            row = [x for locus in loci for x in locus[p][:-1]] + [1.0] * monomorphic
            f.write("{:<10}".format("P{}".format(p)) + " ".join(repr(x) for x in row) + "\n")
    subprocess.run([GENDIST], input=("A\n" + letter + "Y\n").encode(), cwd=folder,
                   capture_output=True, timeout=60)
    rows = open(os.path.join(folder, "outfile")).read().split("\n")[1:1 + len(names)]
    return [[float(v) for v in row[10:].split()] for row in rows]


def square_table(path):
    rows = [line.split("\t") for line in open(path).read().splitlines()]
    return rows[0][1:], [[float(v) for v in row[1:]] for row in rows[1:]]


def run(folder, taskset):
    command = (["taskset", "-c", "0"] if taskset else []) + [
        PELMOR_RUN, "-d", ",".join(DISTANCES), "-t", "upgma,nj", "-b", "200", "-s", "7", "-o", folder, EXAMPLE]
    result = subprocess.run(command, capture_output=True, timeout=600)
    check(result.returncode == 0, "pelmor-run failed: " + result.stderr.decode(errors="replace"))


def contents(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))
            if name != "summary.txt"}


with tempfile.TemporaryDirectory() as work:
    all_cpus, one_cpu = os.path.join(work, "all"), os.path.join(work, "one")
    run(all_cpus, False)
    run(one_cpu, True)
    names, monomorphic, loci = example()
    expected = closed_forms(len(names), monomorphic, loci)
    titles, captions = [], {}
    for distance in DISTANCES:
        header, values = square_table(os.path.join(all_cpus, distance + ".tsv"))
        check(header == names, distance + ": header " + str(header))
        for (a, b), value in expected[distance].items():
            for got in (values[a][b], values[b][a]):
                check(abs(got - value) <= 1e-12 * max(1.0, abs(value)),
                      "{} ({}, {}): {!r} against {!r}".format(distance, a, b, got, value))
        for tree in ("upgma", "nj"):
            newick = open(os.path.join(all_cpus, "{}_{}.nwk".format(distance, tree))).read()
            check(newick.endswith(";\n") and all(n in newick for n in names), distance + " " + tree + " tree")
            # The bootstrap ran for it: its inner branches carry their support.
            check(re.search(r"\)\d+:", newick) is not None, distance + " " + tree + " tree without support")
            drawn = re.search(r"<title>([^<]*)</title>",
                              open(os.path.join(all_cpus, "{}_{}.svg".format(distance, tree))).read()).group(1)
            captions.setdefault(tree, []).append(drawn)
            # pelmor's two distances are drawn as pelmor-tree draws pelmor's own tree files.
            own_file = PELMOR_TREE_FILES.get(distance, "{}_{{}}.nwk".format(distance)).format(tree)
            check(drawn.endswith("(" + own_file + ")"), distance + " " + tree + " drawing: " + drawn)
        title = open(os.path.join(all_cpus, distance + ".nex")).read().split("\n")[1]
        words = re.fullmatch(r"\[pelmor-run \S+: (.+) \(" + distance + r"\) of .*\]", title)
        check(words is not None and words.group(1) != distance, distance + ".nex: " + title)
        titles.append(words.group(1) if words else title)
    # Every distance in its own words, in its title and in its drawings.
    check(len(set(titles)) == len(DISTANCES), "titles shared between distances: " + str(titles))
    for tree, drawn in captions.items():
        check(len(set(drawn)) == len(DISTANCES), tree + " drawings shared between distances: " + str(drawn))
    check(contents(all_cpus) == contents(one_cpu), "one CPU and all give other files")
    check(os.path.exists(GENDIST), "PHYLIP's gendist is not installed (Debian package phylip)")
    for distance, letter in GENDIST_DISTANCES.items() if os.path.exists(GENDIST) else ():
        peer = gendist(work, names, monomorphic, loci, letter)
        _, values = square_table(os.path.join(all_cpus, distance + ".tsv"))
        for a in range(len(names)):
            for b in range(len(names)):
                check(abs(values[a][b] - peer[a][b]) <= 5.1e-7,
                      "{} ({}, {}): {!r}, gendist {!r}".format(distance, a, b, values[a][b], peer[a][b]))

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
