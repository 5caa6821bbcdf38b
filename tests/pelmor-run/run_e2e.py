"""End-to-end runs of the built pelmor-run, each in a fresh temporary folder.

    python3 run_e2e.py PELMOR_RUN PELMOR PELMOR_TREE SOURCE_DIR CASE

The tables are checked against the independent model of pelmor's arithmetic
(tests/e2e/model.py), number by number and bit for bit; the trees against
pelmor's own tree files read by pelmor-tree.
"""
import html
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, PELMOR, PELMOR_TREE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import model  # noqa: E402

EXAMPLE = os.path.join(SOURCE, "data", "example.dat")
NO_ALLELE_SHARED = os.path.join(SOURCE, "tests", "fixtures", "populations_sharing_no_allele.dat")

# Three populations, two loci with a block, one monomorphic: small enough to
# follow by hand, with the names R and pandas must keep.
NAMES = ["Oak Hill", "Mill Creek", "Red Fen"]
LOCI = [
    ("Adh", [[0.6, 0.4], [0.55, 0.45], [0.7, 0.3]], [100, 80, 120]),
    ("Pgm-1", [[0.5, 0.3, 0.2], [0.45, 0.35, 0.2], [0.4, 0.4, 0.2]], [50, 60, 40]),
    ("Est", [[1.0], [1.0], [1.0]], [30, 30, 30]),
]
MONOMORPHIC = 1
SMALL = "#P = ({})\n#M = {}\n".format(",".join(NAMES), MONOMORPHIC) + "".join(
    "@L {}\n#A = {}\n".format(title, len(freqs[0]))
    + "".join(" ".join(str(x) for x in row) + " {}\n".format(size) for row, size in zip(freqs, sizes))
    for title, freqs, sizes in LOCI
)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(arguments, cwd, limit=None, stdin=subprocess.DEVNULL):
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return subprocess.run([PELMOR_RUN] + arguments, cwd=cwd, stdin=stdin, capture_output=True,
                          preexec_fn=limited, timeout=120)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def table(path):
    """Header and rows of a tab-separated table."""
    lines = read(path).split("\n")
    check(lines[-1] == "", path + " ends with a line end")
    rows = [line.split("\t") for line in lines[:-1]]
    return rows[0], rows[1:]


def same_number(text, value, what):
    check(float(text) == value or (value != value and text == "nan"), "{}: {} != {!r}".format(what, text, value))


def expected_statistics():
    loci = [model.Locus(freqs, sizes) for _, freqs, sizes in LOCI]
    P, n = len(NAMES), len(LOCI) + MONOMORPHIC
    weights = [1] * len(loci)
    warnings = []
    H, V = model.htrzgs(loci, weights, n, P, warnings)
    ht, hs = model.gst(loci, weights, n)
    D, SE = model.stddst(loci, weights, n, P, H, V, warnings, True)
    DA = model.dadst(loci, weights, n, P)
    return loci, H, V, ht, hs, D, SE, DA


def square(rows, values, what):
    for i, row in enumerate(rows):
        check(row[0] == NAMES[i], what + " row name " + row[0])
        for j, text in enumerate(row[1:]):
            expected = 0.0 if i == j else values[min(i, j), max(i, j)]
            same_number(text, expected, "{} [{},{}]".format(what, i, j))


def case_tables_match_the_model(work):
    with open(os.path.join(work, "small.dat"), "w") as f:
        f.write(SMALL)
    result = run(["-d", "da,ds", "-t", "none", "-g", "small.dat"], work)
    check(result.returncode == 0, "exit status " + str(result.returncode) + result.stderr.decode())
    out = os.path.join(work, "small-pelmor")
    loci, H, V, ht, hs, D, SE, DA = expected_statistics()

    header, rows = table(os.path.join(out, "heterozygosity.tsv"))
    check(header == ["population", "heterozygosity", "se"], "heterozygosity header")
    for k, row in enumerate(rows):
        check(row[0] == NAMES[k], "heterozygosity name")
        same_number(row[1], H[k], "heterozygosity of " + NAMES[k])
        same_number(row[2], V[k] ** 0.5, "se of " + NAMES[k])

    header, rows = table(os.path.join(out, "gst.tsv"))
    check(header == ["locus", "gst", "ht", "hs", "monomorphic"], "gst header")
    check([row[0] for row in rows] == ["all loci", "Adh", "Pgm-1", "Est"], "gst rows " + str(rows))
    same_number(rows[0][1], (ht - hs) / ht, "Gst of all loci")
    same_number(rows[0][2], ht, "Ht of all loci")
    same_number(rows[0][3], hs, "Hs of all loci")
    for row, locus in zip(rows[1:], loci):
        same_number(row[2], locus.diversity, "Ht of " + row[0])
        same_number(row[3], locus.mean_diversity, "Hs of " + row[0])
    check(rows[3][1] == "nan" and rows[3][4] == "TRUE", "the locus without diversity: " + str(rows[3]))
    check(rows[1][4] == "FALSE", "a polymorphic locus")

    for name, values in (("ds", D), ("ds_se", SE), ("da", DA)):
        header, rows = table(os.path.join(out, name + ".tsv"))
        check(header == ["population"] + NAMES, name + " header")
        square(rows, values, name)

    header, rows = table(os.path.join(out, "pairs.tsv"))
    check(header == ["pair", "population1", "population2", "ds", "ds_se", "da"], "pairs header " + str(header))
    for row, (i, j) in zip(rows, model.pairs(3)):
        check(row[:3] == [NAMES[i] + " / " + NAMES[j], NAMES[i], NAMES[j]], "pair names " + str(row))
        same_number(row[3], D[i, j], "pairs ds")
        same_number(row[4], SE[i, j], "pairs ds_se")
        same_number(row[5], DA[i, j], "pairs da")

    phylip = read(os.path.join(out, "ds.phy")).split("\n")
    check(phylip[0] == "3", "PHYLIP count")
    check(phylip[1].startswith("Oak_Hill   0 ") and phylip[2].startswith("Mill_Creek -0.0"), "PHYLIP labels")
    check(read(os.path.join(out, "phylip_names.tsv")) ==
          "phylip_name\tpopulation\nOak_Hill\tOak Hill\nMill_Creek\tMill Creek\nRed_Fen\tRed Fen\n", "PHYLIP names")
    pictures = [d + part for d in ("ds", "da") for part in ("_pcoa.tsv", "_pcoa_eigenvalues.tsv", "_pcoa.svg",
                                                             "_heatmap.svg")]
    check(sorted(os.listdir(out)) == sorted(["summary.txt", "heterozygosity.tsv", "gst.tsv", "ds.tsv", "ds.phy",
                                             "ds_se.tsv", "da.tsv", "da.phy", "pairs.tsv", "phylip_names.tsv",
                                             "ds.nex", "da.nex"] + pictures),
          str(os.listdir(out)))
    summary = read(os.path.join(out, "summary.txt"))
    check("Oak Hill\t{!s}".format(H[0]).split("\t")[0] in summary and " \u00b1 " in summary, "summary table")
    check("  summary.txt\n" in summary and "  pairs.tsv\n" in summary, "summary lists the files")

    if shutil.which("Rscript"):
        script = ('d <- read.delim("{}", row.names = 1); '
                  'cat(rownames(d), sep = "\\n"); cat(sprintf("%.17g", as.matrix(d)), sep = "\\n")').format(
            os.path.join(out, "ds.tsv"))
        lines = subprocess.run(["Rscript", "-e", script], capture_output=True, text=True).stdout.split("\n")
        check(lines[:3] == NAMES, "R reads the names: " + str(lines[:3]))
        values = [float(x) for x in lines[3:12]]
        check(values == [0.0 if i == j else D[min(i, j), max(i, j)] for j in range(3) for i in range(3)],
              "R reads the same doubles: " + str(values))
    try:
        import pandas
    except ImportError:
        return
    # pandas' default parser may miss the last bit; its round-trip parser
    # gives the very doubles.
    frame = pandas.read_csv(os.path.join(out, "ds.tsv"), sep="\t", index_col=0)
    check(list(frame.index) == NAMES and abs(frame.loc["Oak Hill", "Red Fen"] - D[0, 2]) < 1e-15, "pandas reads ds.tsv")
    frame = pandas.read_csv(os.path.join(out, "ds.tsv"), sep="\t", index_col=0, float_precision="round_trip")
    check(all(frame.loc[NAMES[i], NAMES[j]] == D[i, j] for i, j in model.pairs(3)), "pandas reads the same doubles")
    gst = pandas.read_csv(os.path.join(out, "gst.tsv"), sep="\t", index_col=0)
    check(gst.loc["Est", "gst"] != gst.loc["Est", "gst"] and bool(gst.loc["Est", "monomorphic"]), "pandas nan")


def case_further_distances_match_their_worked_values(work):
    """The engine's further distances, as tests/stats/distances_expected.py
    works them out for its three populations (one monomorphic locus)."""
    sys.path.insert(0, os.path.join(SOURCE, "tests", "stats"))
    import distances_expected as worked
    text = "#P = (A,B,C)\n#M = 1\n" + "".join(
        "@L L{}\n#A = {}\n".format(k + 1, len(locus[0][0]))
        + "".join(" ".join(str(x) for x in freqs) + " {}\n".format(size) for freqs, size in locus)
        for k, locus in enumerate(worked.LOCI))
    with open(os.path.join(work, "three.dat"), "w") as f:
        f.write(text)
    names = [name for name, _ in worked.DISTANCES]
    result = run(["-d", ",".join(names), "-t", "none", "three.dat"], work)
    check(result.returncode == 0, result.stderr.decode())
    for name, distance in worked.DISTANCES:
        values = dict(zip(worked.PAIRS, distance(3, [1, 1])))
        header, rows = table(os.path.join(work, "three-pelmor", name + ".tsv"))
        check(header == ["population", "A", "B", "C"], name + " header")
        for i, row in enumerate(rows):
            for j, cell in enumerate(row[1:]):
                same_number(cell, 0.0 if i == j else values[min(i, j), max(i, j)], "{} [{},{}]".format(name, i, j))


def case_data_faults_named_at_their_line(work):
    names = "#P = (Oak Hill,Mill Creek)\n"
    cases = [
        ("sum_below", names + "@L Adh\n#A = 2\n0.6 0.3 20\n0.5 0.5 20\n",
         "sum_below.dat:4: locus 'Adh' (1), population 'Oak Hill' (1): the allele frequencies sum to "
         "0.8999999999999999, below 0.9989"),
        ("sum_above", names + "@L Adh\n#A = 2\n0.5 0.5 20\n0.5 0.5 20\n/* next */\n@L  Pgm \n#A = 2\n"
         "0.5 0.5 20\n  0.7\n  0.4 20\n",
         "sum_above.dat:10: locus 'Pgm' (2), population 'Mill Creek' (2): the allele frequencies sum to "
         "1.1, above 1.0011"),
        ("small_sample", names + "@L Adh\n#A = 2\n0.5 0.5 20\n.5 .5 1.5\n",
         "small_sample.dat:5: locus 'Adh' (1), population 'Mill Creek' (2): a sample size of 1.5, below the 2 "
         "genes the estimates need"),
        ("no_alleles", names + "@L Adh\n#A = x\n", "no_alleles.dat:3: \"#A\" is followed by neither a "
         "number nor a list of alleles"),
        ("short_block", names + "@L Adh\n#A = 2\n0.5 0.5 20\n0.5 0.5\n",
         "short_block.dat:5: locus 'Adh' (1): the locus block ends before every population has its frequencies "
         "and its sample size"),
    ]
    for name, text, message in cases:
        with open(os.path.join(work, name + ".dat"), "w") as f:
            f.write(text)
        result = run([name + ".dat"], work)
        check(result.returncode == 1 and result.stderr.decode() == message + "\n",
              "{}: {} {!r}".format(name, result.returncode, result.stderr.decode()))
    result = run(["missing.dat"], work)
    check(result.stderr == b"missing.dat: cannot be opened as a data file (missing, unreadable or no regular file)\n",
          result.stderr.decode())
    leaves_nothing(work, [name + ".dat" for name, _, _ in cases], "faulty data")


def case_data_checks_the_reader_does_not_make(work):
    text = ("#P = (Oak,Elm,Oak,)\n@L Adh\n#A = 2\n" + "0.5 0.5 20\n" * 4 + ".4 .6 20\n.4 .6 20\n"
            "@L Pgm\n#A = 2\n" + "0.5 0.5 20\n" * 4 + " 5 6\n")
    with open(os.path.join(work, "odd.dat"), "w") as f:
        f.write(text)
    result = run(["-d", "ds", "-t", "nj", "odd.dat"], work)
    check(result.returncode == 0, result.stderr.decode())
    lines = result.stderr.decode().splitlines()
    for expected in (
            "pelmor-run: warning: odd.dat:8: locus 'Adh' (1): 2 more rows of numbers than the 4 populations "
            "\"#P\" names; they are not read",
            "pelmor-run: warning: odd.dat:16: locus 'Pgm' (2): 2 numbers left over after the locus block; "
            "they are not read",
            "pelmor-run: warning: odd.dat:1: populations 1 and 3 have the same name 'Oak'",
            "pelmor-run: warning: odd.dat:1: population 4 has an empty name"):
        check(expected in lines, "missing: " + expected + " in " + str(lines))
    written = os.listdir(os.path.join(work, "odd-pelmor"))
    check("ds.tsv" in written and not [n for n in written if n.endswith((".phy", ".nwk", ".svg"))],
          "repeated names: no PHYLIP, Newick or drawing: " + str(written))


def pelmor_trees(work, replicates, seed, root="file"):
    """pelmor's own run of the same analysis, and pelmor-tree on its files."""
    subprocess.run([PELMOR, "-o", "-ds", "-da", "-tu", "-tn", "-r{}".format(replicates), "-s{}".format(seed),
                    "-fexample.dat"], cwd=work, input=b"y\n", capture_output=True, check=True, timeout=300)
    trees = {}
    for distance, prefix in (("ds", "std"), ("da", "da")):
        for method in ("upgma", "nj"):
            tre = os.path.join(work, prefix + method + ".tre")
            svg = os.path.join(work, prefix + method + ".svg")
            if os.path.exists(svg):
                os.remove(svg)
            rooting = ["--root", root] if method == "nj" else []
            newick = subprocess.run([PELMOR_TREE, "--svg", svg] + rooting + [tre], capture_output=True,
                                    check=True).stdout
            trees[distance + "_" + method] = (newick, read(svg, "rb"))
    return trees


def case_trees_match_pelmor_tree(work):
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    # The neighbor-joining trees rooted three ways; UPGMA trees keep their root.
    for replicates, seed, root in ((0, 1, "file"), (7, 5, "midpoint"), (100, 32767, "file"),
                                   (100, 32767, "outgroup:Lake Nojiri,Lake Inawashiro")):
        trees = pelmor_trees(work, replicates, seed, root)
        out = "run-{}-{}".format(replicates, root.replace(" ", "_"))
        seeding = ["-b", str(replicates), "-s", str(seed)] if replicates else []
        result = run(["-d", "ds,da", "-t", "upgma,nj"] + seeding + ["-o", out, "--root", root, "example.dat"], work)
        check(result.returncode == 0, "pelmor-run -b {}: {}".format(replicates, result.stderr.decode()))
        # The summary names the pelmor run that pelmor_trees made.
        check("\nas pelmor\techo y | pelmor -o -ds -da -tu -tn -r{} -s{} -fexample.dat\n".format(replicates, seed)
              in read(os.path.join(work, out, "summary.txt")), "the summary's pelmor command")
        for stem, (newick, svg) in trees.items():
            check(read(os.path.join(work, out, stem + ".nwk"), "rb") == newick, "{}.nwk in {}".format(stem, out))
            check(read(os.path.join(work, out, stem + ".svg"), "rb") == svg, "{}.svg in {}".format(stem, out))
            newick_back_in_pelmor_tree(work, out, stem, newick, svg, replicates, root)
    # An outgroup that is no side of a branch is refused, and nothing is written.
    result = run(["--root", "outgroup:Lake Biwa,Lake Kizaki", "-o", "refused", "example.dat"], work)
    check(result.returncode == 1 and result.stderr.startswith(b"ds_nj tree: --root outgroup:Lake Biwa,Lake Kizaki: "),
          result.stderr.decode())
    check(not os.path.exists(os.path.join(work, "refused")), "a refused root writes nothing")


def drawn_elements(svg, caption):
    """The lines of a drawing that draw the tree, in any order (the nodes of
    a tree file and of a Newick file are numbered apart), with its caption
    line but without the size and the title, which follow the caption."""
    lines = svg.decode("utf-8").split("\n")
    kept = [line for line in lines if not line.startswith(("<svg ", "<title>", '<rect x="0" y="0"'))]
    check(sum(caption in line for line in kept) == 1, "the caption " + caption)
    return [line.replace(caption, "CAPTION") for line in kept]


NUMBER = re.compile(r"-?\d+\.\d+")


def same_drawing(a, b):
    """The same elements in any order, each coordinate within a hundredth
    (the Newick holds the lengths in six decimals, the tree file gives the
    root's edges as exact halves or heights)."""
    rest = list(b)
    for line in a:
        shape, numbers = NUMBER.sub("#", line), [float(x) for x in NUMBER.findall(line)]
        match = next((other for other in rest if NUMBER.sub("#", other) == shape and all(
            abs(x - float(y)) <= 0.0101 for x, y in zip(numbers, NUMBER.findall(other)))), None)
        if match is None:
            return False
        rest.remove(match)
    return not rest


def splits(newick):
    """A rooted Newick line as the splits below each node: (leaves below,
    support) with the length of the edge above, so that two lines of the
    same tree compare equal whatever the order of the children; the root's
    two edges are one split, with its support on either."""
    found = []

    def node(at, depth):
        leaves = []
        if newick[at] == "(":
            at += 1
            while True:
                below, at = node(at, depth + 1)
                leaves += below
                if newick[at] == ")":
                    break
                at += 1
            at += 1
        elif newick[at] == "'":
            end = newick.index("':", at + 1)
            leaves, at = [newick[at + 1:end]], end + 1
        else:
            end = min(newick.index(c, at) for c in ":,)" if c in newick[at:])
            leaves, at = [newick[at:end]], end
        end = at
        while newick[end] not in ",);":
            end += 1
        support, _, length = newick[at:end].partition(":")
        found.append((frozenset(leaves), support, float(length) if length else 0.0, depth))
        return leaves, end

    node(0, 0)
    at_root = [split for split in found if split[3] == 1]
    found = [split[:3] for split in found if split[3] > 1]
    if len(at_root) == 2:
        (a, support_a, length_a, _), (b, support_b, length_b, _) = at_root
        found.append((frozenset([a, b]), support_a or support_b, length_a + length_b))
    def key(split):
        return sorted(x if isinstance(x, str) else "\t".join(sorted(x)) for x in split[0]), split[1]

    return sorted(found, key=key)


def same_tree(a, b):
    """Equal splits and support, lengths within the rounding of two
    six-decimal lengths (a Newick file holds the halves of the first branch
    rounded)."""
    a, b = splits(a), splits(b)
    return len(a) == len(b) and all(x[:2] == y[:2] and abs(x[2] - y[2]) <= 2e-6 for x, y in zip(a, b))


def newick_back_in_pelmor_tree(work, out, stem, newick, svg, replicates, root):
    """pelmor-tree on pelmor-run's Newick: the same line and the same drawing
    as on pelmor's tree file, but for the caption's words about the file;
    rooted again, the same tree as pelmor's file rooted so."""
    nwk = os.path.join(work, out, stem + ".nwk")
    drawn = os.path.join(work, out, stem + ".again.svg")
    again = subprocess.run([PELMOR_TREE, "--svg", drawn, nwk], capture_output=True, timeout=60)
    check(again.returncode == 0 and again.stdout == newick, "pelmor-tree {}: {!r}".format(nwk, again))
    pelmor_file = ("std" if stem.startswith("ds") else "da") + stem.split("_")[1] + ".tre"
    if stem.endswith("upgma"):
        rooted = "root of the UPGMA tree"
    elif root.startswith("outgroup:"):
        rooted = "rooted on the outgroup " + root[len("outgroup:"):].replace(",", ", ")
    else:
        rooted = {"file": "root in the middle of the first branch of the file", "midpoint": "rooted at the midpoint"}[root]
    said = "{}: 6 populations; {}; {}".format(
        pelmor_file, "bootstrap support in % of {} replications".format(replicates) if replicates else "no bootstrap",
        rooted)
    says = "{}.nwk: 6 populations; {}; {}".format(
        stem, "bootstrap support in %" if replicates else "no bootstrap",
        "root of the UPGMA tree" if stem.endswith("upgma") else "root where the Newick file has it")
    check(same_drawing(drawn_elements(read(drawn, "rb"), says), drawn_elements(svg, said)), "the drawing of " + nwk)
    if stem.endswith("nj") and root == "file":
        for again_root in ("midpoint", "outgroup:Lake Biwa"):
            from_file = subprocess.run([PELMOR_TREE, "--root", again_root, os.path.join(work, pelmor_file)],
                                       capture_output=True, timeout=60).stdout.decode()
            from_newick = subprocess.run([PELMOR_TREE, "--root", again_root, nwk], capture_output=True,
                                         timeout=60).stdout.decode()
            check(same_tree(from_newick, from_file), "{} rooted by {}: {} and {}".format(
                nwk, again_root, from_newick, from_file))


def leaves_nothing(work, expected, what):
    check(sorted(os.listdir(work)) == sorted(expected), "{}: left {}".format(what, sorted(os.listdir(work))))


def case_failed_runs_leave_nothing(work):
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    # A full disk: files may grow to 1000 bytes, and pairs.tsv needs more.
    result = run(["-d", "ds,da", "example.dat"], work, limit=1000)
    check(result.returncode == 1, "full disk: exit status {}".format(result.returncode))
    check(b"cannot write example-pelmor/" in result.stderr, "full disk message: " + result.stderr.decode())
    leaves_nothing(work, ["example.dat"], "full disk")

    # Into an existing folder with --force: the folder stays as it was.
    os.mkdir(os.path.join(work, "kept"))
    for name, text in (("notes.txt", "mine\n"), ("ds.tsv", "old\n")):
        with open(os.path.join(work, "kept", name), "w") as f:
            f.write(text)
    result = run(["--force", "-o", "kept", "example.dat"], work, limit=1000)
    check(result.returncode == 1, "full disk into a folder: exit status {}".format(result.returncode))
    check(sorted(os.listdir(os.path.join(work, "kept"))) == ["ds.tsv", "notes.txt"], "the folder is as it was")
    check(read(os.path.join(work, "kept", "ds.tsv")) == "old\n", "the old ds.tsv is kept")

    # A data file that cannot be loaded writes nothing.
    with open(os.path.join(work, "bad.dat"), "w") as f:
        f.write("#P = 2\n@L A\n#A = 2\n0.6 0.3 20\n0.5 0.5 20\n")
    result = run(["bad.dat"], work)
    check(result.returncode == 1, "bad data: exit status")
    leaves_nothing(work, ["example.dat", "kept", "bad.dat"], "bad data")


def case_output_folder_rules(work):
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    os.mkdir(os.path.join(work, "out"))
    with open(os.path.join(work, "out", "notes.txt"), "w") as f:
        f.write("mine\n")
    result = run(["-o", "out", "example.dat"], work)
    check(result.returncode == 1 and b"not empty" in result.stderr, "a non-empty folder is refused")
    check(os.listdir(os.path.join(work, "out")) == ["notes.txt"], "and left alone")

    with open(os.path.join(work, "out", "ds.tsv"), "w") as f:
        f.write("old\n")
    result = run(["--force", "-o", "out", "example.dat"], work)
    check(result.returncode == 0, "--force: " + result.stderr.decode())
    check(read(os.path.join(work, "out", "notes.txt")) == "mine\n", "--force keeps the other files")
    check(read(os.path.join(work, "out", "ds.tsv")) != "old\n", "--force replaces its own")
    check(not [n for n in os.listdir(os.path.join(work, "out")) if n.startswith(".")], "no hidden folder left")

    os.mkdir(os.path.join(work, "empty"))
    result = run(["-o", "empty", "example.dat"], work)
    check(result.returncode == 0 and "summary.txt" in os.listdir(os.path.join(work, "empty")), "an empty folder is used")

    # A data file named like a result, in the folder written with --force,
    # is never replaced.
    with open(os.path.join(work, "out", "pairs.tsv"), "w") as f:
        f.write(read(EXAMPLE))
    result = run(["--force", "-o", "out", "out/pairs.tsv"], work)
    check(result.returncode == 1 and read(os.path.join(work, "out", "pairs.tsv")) == read(EXAMPLE),
          "the data file is kept: " + result.stderr.decode())

    with open(os.path.join(work, "file"), "w") as f:
        f.write("x\n")
    result = run(["-o", "file", "example.dat"], work)
    check(result.returncode == 1 and result.stderr == b"file: exists and is not a folder\n", result.stderr.decode())
    leaves_nothing(work, ["example.dat", "out", "empty", "file"], "refusals")


def frequency_blocks(text):
    """The loci of a data file without comments or lists: (freqs, sizes) per block."""
    loci = []
    for line in text.split("\n"):
        if line.startswith("@L"):
            loci.append(([], []))
        elif loci and line.strip() and line[0] in "0123456789.":
            numbers = [float(x) for x in line.split()]
            loci[-1][0].append(numbers[:-1])
            loci[-1][1].append(numbers[-1])
    return loci


# Six loci at which A and B have the same frequencies: their standard
# distance, -ln(sum x^2 / J) with the unbiased J below sum x^2, is negative
# in the observed data and whatever loci a replicate draws; C and D differ
# from them and from each other at every locus, and every population's
# heterozygosity differs from locus to locus.
TWINS_LOCI = [
    ([0.5, 0.3, 0.2], [0.05, 0.05, 0.9], [0.9, 0.05, 0.05]),
    ([0.6, 0.4], [0.95, 0.05], [0.05, 0.95]),
    ([0.25, 0.25, 0.25, 0.25], [0.9, 0.1, 0, 0], [0, 0, 0.1, 0.9]),
    ([0.7, 0.3], [0.02, 0.98], [0.98, 0.02]),
    ([0.4, 0.4, 0.2], [0.8, 0.15, 0.05], [0.1, 0.8, 0.1]),
    ([0.8, 0.1, 0.1], [0.02, 0.08, 0.9], [0.1, 0.85, 0.05]),
]
TWINS = "#P = (A,B,C,D)\n" + "".join(
    "@L L{}\n#A = {}\n".format(k + 1, len(ab)) + "".join(
        " ".join(str(x) for x in row) + " {}\n".format(size)
        for row, size in ((ab, 20), (ab, 20), (c, 200), (d, 200)))
    for k, (ab, c, d) in enumerate(TWINS_LOCI))
TWO = "#P = (A,B)\n@L L1\n#A = 2\n0.6 0.4 20\n0.3 0.7 20\n@L L2\n#A = 2\n0.5 0.5 20\n0.1 0.9 20\n"
# A's frequency 1.001 at L1, within the reader's tolerance, gives the
# unbiased estimate J = (20 * 1.002001 - 1) / 19, above 1.
ABOVE_ONE = ("#P = (A,B,C)\n@L L1\n#A = 2\n1.001 0 20\n0.5 0.5 20\n0.3 0.7 20\n"
             "@L L2\n#A = 2\n0.6 0.4 20\n0.5 0.5 20\n0.2 0.8 20\n")


def no_allele_shared_lines():
    """Isle shares no allele with any other population: its four pairs are
    completely differentiated; Heath's heterozygosity has, as the model
    works it out, a negative variance."""
    loci = [model.Locus(freqs, sizes) for freqs, sizes in frequency_blocks(read(NO_ALLELE_SHARED))]
    _, V = model.htrzgs(loci, [1] * len(loci), len(loci), 5, [])
    negative = [name for name, v in zip(["Fen", "Moor", "Heath", "Isle", "Dale"], V) if v < 0]
    check(negative == ["Heath"], "the model's negative variances: " + str(negative))
    return ("pelmor-run: warning: average heterozygosity: negative variance (Heath): its standard error written "
            "as nan; taken as it is in the standard errors of ds\n"
            "pelmor-run: warning: ds: distances at the largest number, 1.7976931348623157e+308 (Fen / Isle, "
            "Moor / Isle, Heath / Isle and 1 more): set there as the two populations share no allele at any locus "
            "counted; their standard errors set to the same\n"
            "pelmor-run: warning: ds: no principal coordinates: a distance or its square is not finite\n")


def case_messages_at_their_case(work):
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    for name, text in (("twins.dat", TWINS), ("two.dat", TWO), ("isle.dat", read(NO_ALLELE_SHARED)),
                       ("above.dat", ABOVE_ONE)):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    help_pointer = "Try 'pelmor-run --help' for the options.\n"
    cases = [
        (["-t", "upgma,nj", "-b", "40", "-o", "twins", "twins.dat"], 0,
         "pelmor-run: warning: ds: negative distances (A / B), in the observed data and in 40 of 40 bootstrap "
         "replicates of the upgma tree and 40 of 40 of the nj tree: set to 0 before the trees were built\n"),
        (["-t", "none", "-o", "isle", "isle.dat"], 0, no_allele_shared_lines()),
        (["-o", "above", "above.dat"], 0,
         "pelmor-run: warning: average heterozygosity: unbiased estimates of the sum of squared allele frequencies "
         "outside 0 to 1 (A at L1): used as they are\n"),
        (["-b", "10", "-o", "two", "two.dat"], 0,
         "pelmor-run: warning: data file: 2 populations: no tree and no bootstrap (a tree needs 3 populations)\n"),
        (["--root", "outgroup:Lake Biwa", "-t", "upgma", "example.dat"], 1,
         "pelmor-run: --root outgroup:Lake Biwa roots neighbor-joining trees, and -t upgma builds none (a UPGMA "
         "tree is rooted by its own method): give -t nj or leave out --root\n" + help_pointer),
        (["-b", "100", "-t", "none", "example.dat"], 1,
         "pelmor-run: -b 100 gives trees their bootstrap support, and -t none builds no tree: give -t or leave out "
         "-b\n" + help_pointer),
        (["-s", "7", "example.dat"], 1,
         "pelmor-run: -s 7 seeds the bootstrap replicates, and there are none: give -b N or leave out -s\n" +
         help_pointer),
        (["--bogus", "example.dat"], 1, "pelmor-run: unknown option '--bogus'\n" + help_pointer),
    ]
    for arguments, status, expected in cases:
        result = run(arguments, work)
        check(result.returncode == status and result.stderr.decode() == expected,
              "{}: {} {!r}".format(" ".join(arguments), result.returncode, result.stderr.decode()))
    # A warning is written once more in summary.txt.
    summary = read(os.path.join(work, "twins", "summary.txt"))
    check("\nWarnings\n  ds: negative distances (A / B), in the observed data and in 40 of 40 " in summary, summary)
    leaves_nothing(work, ["example.dat", "twins.dat", "two.dat", "isle.dat", "above.dat", "twins", "isle", "two",
                          "above"], "messages")


def case_command_line_and_streams(work):
    result = run(["--help"], work)
    check(result.returncode == 0 and result.stdout.startswith(b"usage: pelmor-run [options] DATA.dat\n"), "--help")
    result = run(["--version"], work)
    check(result.returncode == 0 and result.stdout.startswith(b"pelmor-run "), "--version")
    result = run(["-b", "65536", "x.dat"], work)
    check(result.returncode == 1 and result.stderr.startswith(
        b"pelmor-run: -b takes a whole number from 0 to 65535, not '65536'\n"), result.stderr.decode())
    result = run(["missing.dat"], work)
    check(result.returncode == 1 and result.stderr.startswith(b"missing.dat: "), result.stderr.decode())
    # The standard input is never read: a pipe nobody writes to must not hold the run.
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    reader, writer = os.pipe()
    try:
        result = run(["-b", "3", "example.dat"], work, stdin=reader)
    finally:
        os.close(reader)
        os.close(writer)
    check(result.returncode == 0 and result.stdout == b"", "no standard input, nothing on the standard output")
    leaves_nothing(work, ["example.dat", "example-pelmor"], "streams")


def case_progress_bar_only_on_a_terminal(work):
    import pty
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    for quiet in ([], ["-q"]):
        try:
            controller, terminal = pty.openpty()
        except OSError as error:
            print("no pseudo-terminal here (%s): skipped" % error)
            sys.exit(77)
        try:
            done = subprocess.run([PELMOR_RUN, "-b", "20", "-o", "bar{}".format(len(quiet))] + quiet + ["example.dat"],
                                  cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=terminal,
                                  timeout=120)
            os.close(terminal)
            shown = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(controller)
        check(done.returncode == 0, "run on a terminal")
        # The first step is always drawn, and the whole bar at the end.
        first = b"\rpelmor-run: [                              ]   0%: reading the data file"
        bar = b"\rpelmor-run: [##############################] 100%: done"
        check(shown.startswith(first) != bool(quiet), "first step {}: {!r}".format(quiet, shown[:100]))
        check((bar in shown) != bool(quiet), "bar {}: {!r}".format(quiet, shown[-300:]))
    # Not a terminal: no bar (the other cases read standard error from a pipe).
    result = run(["-b", "20", "-o", "piped", "example.dat"], work)
    check(b"[" not in result.stderr, "no bar into a pipe: " + result.stderr.decode())


def case_phylip_neighbor_reads_the_default_matrix(work):
    neighbor = "/usr/lib/phylip/bin/neighbor"
    if not os.path.exists(neighbor):
        print("PHYLIP's neighbor is not installed (Debian package phylip)")
        sys.exit(1)
    with open(os.path.join(work, "example.dat"), "w") as f:
        f.write(read(EXAMPLE))
    result = run(["-d", "ds,da", "example.dat"], work)
    check(result.returncode == 0, result.stderr.decode())
    os.chdir(work)
    os.rename(os.path.join("example-pelmor", "ds.phy"), "infile")
    done = subprocess.run([neighbor], input=b"Y\n", capture_output=True, timeout=60)
    check(done.returncode == 0, "neighbor: " + done.stdout.decode()[-500:])
    tree = read("outtree") if os.path.exists("outtree") else ""
    # The leaves of neighbor's tree are the names phylip_names.tsv lists.
    leaves = sorted(re.findall(r"[(,\s]([^(),:\s]+):", tree))
    _, rows = table(os.path.join("example-pelmor", "phylip_names.tsv"))
    check(leaves == sorted(row[0] for row in rows), "neighbor's tree names {}: {}".format(leaves, tree))
    check(["Lake_Biwa", "Lake Biwa"] in rows and ["Lake_Inawa", "Lake Inawashiro"] in rows, "phylip_names.tsv " + str(rows))


def case_one_spelling_of_a_name_in_every_file(work):
    # 0x81 is u-umlaut in code page 437, the byte of a data file written on
    # DOS; every file spells it in UTF-8. The two Inawashiro names share
    # their first ten bytes, so the second PHYLIP name is numbered.
    names = [b"Z\x81rich See", b"Lake Inawashiro", b"Lake Inawashiro East", b"Oak Hill"]
    data = b"#P = (" + b",".join(names) + b")\n@L A\n#A = 2\n0.6 0.4 50\n0.5 0.5 40\n0.3 0.7 60\n0.2 0.8 30\n" \
        b"@L B\n#A = 3\n0.5 0.3 0.2 50\n0.4 0.4 0.2 40\n0.1 0.6 0.3 60\n0.3 0.3 0.4 30\n"
    with open(os.path.join(work, "dos.dat"), "wb") as f:
        f.write(data)
    result = run(["--phylip-relaxed", "-b", "10", "dos.dat"], work)
    check(result.returncode == 0, "exit status " + result.stderr.decode())
    out = os.path.join(work, "dos-pelmor")
    zurich = "Z\u00fcrich See"
    spelt = {name: read(os.path.join(out, name), "rb").decode("utf-8")
             for name in ("ds.tsv", "pairs.tsv", "heterozygosity.tsv", "summary.txt", "ds_nj.nwk", "ds_nj.svg",
                          "ds.phy", "ds_relaxed.phy", "phylip_names.tsv")}
    for name in ("ds.tsv", "pairs.tsv", "heterozygosity.tsv", "summary.txt", "ds_nj.svg"):
        check(zurich in spelt[name], name + " spells " + zurich)
    check("'" + zurich + "':" in spelt["ds_nj.nwk"], "ds_nj.nwk spells " + zurich + ": " + spelt["ds_nj.nwk"])
    check(spelt["phylip_names.tsv"] == "phylip_name\tpopulation\n"
          "Z\u00fcrich_Se\tZ\u00fcrich See\nLake_Inawa\tLake Inawashiro\n"
          "Lake_Ina_2\tLake Inawashiro East\nOak_Hill\tOak Hill\n", "phylip_names.tsv: " + spelt["phylip_names.tsv"])
    # Ten bytes of name, then the row: the u-umlaut takes two of them.
    phy = read(os.path.join(out, "ds.phy"), "rb").split(b"\n")
    check([line[:11] for line in phy[1:5]] == [b"Z\xc3\xbcrich_Se ", b"Lake_Inawa ", b"Lake_Ina_2 ", b"Oak_Hill   "],
          "ds.phy labels: " + str(phy[1:5]))
    relaxed = spelt["ds_relaxed.phy"].split("\n")
    check([line.split(" ")[0] for line in relaxed[1:5]] ==
          ["Z\u00fcrich_See", "Lake_Inawashiro", "Lake_Inawashiro_East", "Oak_Hill"], "relaxed labels: " + str(relaxed))
    check([line.split(None, 1)[1].encode() for line in relaxed[1:5]] == [line[11:] for line in phy[1:5]],
          "the relaxed matrix holds the same numbers")
    # pelmor-tree on pelmor's tree file of the same run spells it so too.
    pelmor = subprocess.run([PELMOR, "-ds", "-tn", "-r10", "-s-1", "-fdos.dat"], input=b"y\n", cwd=work,
                            capture_output=True, timeout=120)
    check(pelmor.returncode == 0, "pelmor: " + pelmor.stderr.decode("cp437"))
    tree = subprocess.run([PELMOR_TREE, "stdnj.tre"], cwd=work, capture_output=True, timeout=60)
    check(tree.stdout.decode("utf-8") == spelt["ds_nj.nwk"], "pelmor-tree: " + repr(tree.stdout))
    # An outgroup is named as the files spell it.
    for program, arguments in ((PELMOR_TREE, ["stdnj.tre"]), (PELMOR_RUN, ["-q", "-o", "rooted", "dos.dat"])):
        rooted = subprocess.run([program, "--root", "outgroup:" + zurich] + arguments, cwd=work, capture_output=True,
                                timeout=120)
        check(rooted.returncode == 0, "--root outgroup:{}: {!r}".format(zurich, rooted.stderr))
    check(read(os.path.join(work, "rooted", "ds_nj.nwk"), "rb").decode().startswith("('" + zurich + "':"),
          "rooted on " + zurich)


def nexus_matrix(text):
    """The DISTANCES block's rows as (name, numbers), read by hand: a name
    in single quotes with doubled inner quotes, or bare."""
    block = text.split("BEGIN DISTANCES;")[1].split("END;")[0]
    rows = []
    for line in block.split("MATRIX\n")[1].split("\n"):
        line = line.strip()
        if not line or line == ";":
            continue
        if line.startswith("'"):
            end = 1
            while not (line[end] == "'" and line[end + 1:end + 2] != "'"):
                end += 2 if line[end] == "'" else 1
            name, rest = line[1:end].replace("''", "'"), line[end + 1:]
        else:
            name, _, rest = line.partition(" ")
        rows.append((name, rest.split()))
    return rows


def case_nexus_read_by_dendropy(work):
    try:
        import dendropy
    except ImportError:
        print("DendroPy is not installed (Debian package python3-dendropy)")
        sys.exit(77)
    names = ["Oak Hill", "N'Dama", "Zebu_Bororo", "Red Fen", "Mill Creek"]
    data = "#P = ({})\n@L A\n#A = 2\n0.6 0.4 50\n0.5 0.5 40\n0.3 0.7 60\n0.2 0.8 30\n0.45 0.55 44\n" \
           "@L B\n#A = 3\n0.5 0.3 0.2 50\n0.4 0.4 0.2 40\n0.1 0.6 0.3 60\n0.3 0.3 0.4 30\n0.2 0.5 0.3 44\n"
    with open(os.path.join(work, "cattle.dat"), "w") as f:
        f.write(data.format(",".join(names)))
    result = run(["-d", "ds,da", "-t", "upgma,nj", "-b", "50", "cattle.dat"], work)
    check(result.returncode == 0, result.stderr.decode())
    out = os.path.join(work, "cattle-pelmor")
    for distance in ("ds", "da"):
        path = os.path.join(out, distance + ".nex")
        text = read(path)
        header, rows = table(os.path.join(out, distance + ".tsv"))
        check(nexus_matrix(text) == [(row[0], row[1:]) for row in rows], distance + ".nex: the matrix of the table")
        # DendroPy as it reads NEXUS by default: the quoted names keep their
        # underscore and their quote.
        dataset = dendropy.DataSet.get(path=path, schema="nexus")
        namespace = dataset.taxon_namespaces[0]
        check([taxon.label for taxon in namespace] == names, "{}: the taxa {}".format(path, list(namespace)))
        trees = {tree.label: tree for tree in dataset.tree_lists[0]}
        check(sorted(trees) == ["nj", "upgma"], "{}: the trees {}".format(path, sorted(trees)))
        for method, tree in trees.items():
            newick = dendropy.Tree.get(path=os.path.join(out, "{}_{}.nwk".format(distance, method)), schema="newick",
                                       taxon_namespace=namespace, preserve_underscores=True, rooting="force-rooted")
            check(edges_of(tree) == edges_of(newick), "{} {}: the splits and support of the Newick".format(path, method))
            check(any(label for label, _ in edges_of(tree).values()), "{} {}: support is there".format(path, method))


def edges_of(tree):
    """Each edge of a DendroPy tree by the split of the leaves below it: the
    support label of the node below and the length."""
    tree.encode_bipartitions()
    return {edge.bipartition.leafset_bitmask: (edge.head_node.label, edge.length) for edge in tree.postorder_edge_iter()}


def newick_tips(text):
    """The names of a Newick string's leaves, left to right."""
    names, at = [], 0
    while at < len(text):
        if text[at] in "(,":
            at += 1
            if text[at] in "(":
                continue
            if text[at] == "'":
                end = at + 1
                while not (text[end] == "'" and text[end + 1:end + 2] != "'"):
                    end += 2 if text[end] == "'" else 1
                names.append(text[at + 1:end].replace("''", "'"))
                at = end + 1
            else:
                end = at
                while text[end] not in ":,)":
                    end += 1
                names.append(text[at:end])
                at = end
        else:
            at += 1
    return names


def heatmap_names(svg):
    """The row names of a heatmap (right-aligned left of the rows) and the
    column names (turned upwards), in drawing order."""
    names = svg[svg.index('xml:space="preserve">'):]
    names = names[:names.index("</g>")]
    rows = re.findall(r'text-anchor="end">([^<]*)</text>', names)
    columns = re.findall(r'transform="rotate\(-90[^"]*"\>([^<]*)</text>', names)
    return [html.unescape(n) for n in rows], [html.unescape(n) for n in columns]


def case_pictures_in_tree_order_and_valid(work):
    data = os.path.join(SOURCE, "tests", "fixtures", "real", "microbov.dat")
    result = run(["-d", "ds,da", "-t", "upgma,nj", "-b", "20", "-o", "trees", data], work)
    check(result.returncode == 0, result.stderr.decode())
    result = run(["-d", "ds", "-t", "none", "-o", "plain", data], work)
    check(result.returncode == 0, result.stderr.decode())
    with open(data, encoding="utf-8") as f:
        file_order = re.search(r"#P = \(([^)]*)\)", f.read()).group(1).split(",")
    for distance in ("ds", "da"):
        tips = newick_tips(read(os.path.join(work, "trees", distance + "_upgma.nwk")))
        check(sorted(tips) == sorted(file_order), "{}: the UPGMA tree's tips are the populations".format(distance))
        rows, columns = heatmap_names(read(os.path.join(work, "trees", distance + "_heatmap.svg")))
        check(rows == tips and columns == tips, "{} heatmap in the UPGMA tree's order: {}".format(distance, rows))
    rows, columns = heatmap_names(read(os.path.join(work, "plain", "ds_heatmap.svg")))
    check(rows == file_order and columns == file_order, "without a tree, the heatmap in the file's order")
    # Fifteen populations: every value written in its cell, the diagonal's
    # zeros included, to three significant digits of the largest.
    values = re.findall(r'<text x="[^"]*" y="[^"]*"(?: fill="white")?>(-?[0-9.]+)</text>', read(
        os.path.join(work, "plain", "ds_heatmap.svg")))
    with open(os.path.join(work, "plain", "ds.tsv")) as f:
        matrix = [line.rstrip("\n").split("\t")[1:] for line in list(f)[1:]]
    expected = [float(row[k]) for row in matrix for k in range(15)]
    check(len(values) == 15 * 15 and all(abs(float(a) - b) <= 0.0005 for a, b in zip(values, expected)),
          "the values in the cells, row by row: {}".format(values[:20]))
    summary = read(os.path.join(work, "plain", "summary.txt"))
    check(re.search(r"\nPCoA ds\t\d+ axes; \d+ negative eigenvalues \(the most negative -[0-9.e-]+\)\n", summary),
          "summary.txt reports the negative eigenvalues: " + summary)
    svg11 = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-SVG11-20110816/svg11.dtd"
    if not os.path.exists(svg11) or not shutil.which("xmllint"):
        print("no SVG 1.1 DTD or no xmllint (w3c-sgml-lib, libxml2-utils): validity not checked")
        return
    for folder in ("trees", "plain"):
        for name in sorted(os.listdir(os.path.join(work, folder))):
            if name.endswith(".svg"):
                done = subprocess.run(["xmllint", "--noout", "--dtdvalid", svg11, os.path.join(work, folder, name)],
                                      capture_output=True, text=True)
                check(done.returncode == 0, "{}/{} is valid SVG 1.1: {}".format(folder, name, done.stderr[:500]))


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    case = sys.argv[5]
    with tempfile.TemporaryDirectory() as work:
        CASES[case](work)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)
