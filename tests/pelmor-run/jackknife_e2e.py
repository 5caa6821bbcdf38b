"""pelmor-run's --jackknife against a plain delete-one loop.

    python3 jackknife_e2e.py PELMOR_RUN

For every locus of a data file (four populations, five loci with a block,
two monomorphic) the loop writes the data file without it (a block left
out, or #M one lower), runs pelmor-run on it and reads the distances of
every pair; the jackknife standard error sqrt((L - 1) / L sum (D(i) -
D(.))^2) of those L runs must be the D_jack_se of the run on the whole
file, for every distance and pair.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

PELMOR_RUN = sys.argv[1]
DISTANCES = ["ds", "da", "chord", "reynolds"]
POPULATIONS = ["North", "South", "East", "West"]
MONOMORPHIC = 2

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def blocks():
    rng = random.Random(5)
    made = []
    for locus in range(5):
        alleles = rng.randint(2, 4)
        rows = []
        for _ in POPULATIONS:
            weights = [rng.randint(1, 9) for _ in range(alleles)]
            rows.append(" ".join("{:.6f}".format(w / sum(weights)) for w in weights) + " {}".format(rng.randint(10, 90)))
        made.append("@L L{}\n#A = {}\n".format(locus + 1, alleles) + "\n".join(rows) + "\n")
    return made


def data_text(loci, monomorphic):
    return "#P = ({})\n#M = {}\n".format(",".join(POPULATIONS), monomorphic) + "".join(loci)


def pairs_table(folder, path, extra=()):
    out = os.path.join(folder, os.path.basename(path) + "-out")
    result = subprocess.run([PELMOR_RUN, "-q", "-d", ",".join(DISTANCES), "-t", "none", *extra, "-o", out, path],
                            capture_output=True, timeout=120)
    check(result.returncode == 0, path + ": " + result.stderr.decode(errors="replace"))
    lines = open(os.path.join(out, "pairs.tsv")).read().splitlines()
    header = lines[0].split("\t")
    return {row.split("\t")[0]: dict(zip(header, row.split("\t"))) for row in lines[1:]}


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


with tempfile.TemporaryDirectory() as work:
    loci = blocks()
    whole = pairs_table(work, write(os.path.join(work, "whole.dat"), data_text(loci, MONOMORPHIC)), ["--jackknife"])
    deleted = []
    for k in range(len(loci)):
        path = write(os.path.join(work, "without_L{}.dat".format(k + 1)), data_text(loci[:k] + loci[k + 1:], MONOMORPHIC))
        deleted.append(pairs_table(work, path))
    for m in range(MONOMORPHIC):
        path = write(os.path.join(work, "without_monomorphic_{}.dat".format(m + 1)), data_text(loci, MONOMORPHIC - 1))
        deleted.append(pairs_table(work, path))
    count = len(deleted)
    check(count == len(loci) + MONOMORPHIC, "one run per locus")
    for pair, row in whole.items():
        for distance in DISTANCES:
            values = [float(run[pair][distance]) for run in deleted]
            mean = sum(values) / count
            expected = math.sqrt((count - 1) / count * sum((v - mean) ** 2 for v in values))
            got = float(row[distance + "_jack_se"])
            check(abs(got - expected) <= 1e-12 + 1e-9 * expected,
                  "{} {}: D_jack_se {!r}, the delete-one loop {!r}".format(pair, distance, got, expected))
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)
