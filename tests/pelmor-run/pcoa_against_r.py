"""pelmor-run's principal coordinates against R's: ape::pcoa and stats::cmdscale
on the distance matrices pelmor-run writes for real data sets, without a
correction and with Lingoes' and Cailliez's.

    python3 pcoa_against_r.py PELMOR_RUN SOURCE_DIR

Eigenvalues must agree to 1e-10 of their size (those within a millionth of
the largest, to 1e-10 of the largest), coordinates to 1e-8 of the largest
on their axis, each axis up to its sign; an axis whose eigenvalue nearly
equals a neighbour's has no fixed direction and is not compared. Without R
and ape the test is skipped (exit 77). eHGDP is made from adegenet where R
has it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, SOURCE = sys.argv[1:3]
REAL = os.path.join(SOURCE, "tests", "fixtures", "real")

R_SCRIPT = r"""
suppressMessages(library(ape))
args <- commandArgs(trailingOnly = TRUE)
d <- as.dist(as.matrix(read.delim(args[1], row.names = 1, check.names = FALSE)))
out <- args[2]
for (correction in c("none", "lingoes", "cailliez")) {
  p <- pcoa(d, correction = correction)
  values <- if (correction == "none") p$values$Eigenvalues else p$values$Corr_eig
  vectors <- if (correction == "none") p$vectors else p$vectors.cor
  write.table(values, file.path(out, paste0("ape_", correction, "_values.tsv")), row.names = FALSE, col.names = FALSE)
  write.table(vectors, file.path(out, paste0("ape_", correction, "_vectors.tsv")), row.names = FALSE, col.names = FALSE, sep = "\t")
  if (correction == "none")
    write.table(p$values$Relative_eig, file.path(out, "ape_none_relative.tsv"), row.names = FALSE, col.names = FALSE)
}
n <- attr(d, "Size")
plain <- cmdscale(d, k = n - 1, eig = TRUE)
write.table(plain$eig, file.path(out, "cmdscale_values.tsv"), row.names = FALSE, col.names = FALSE)
write.table(plain$points, file.path(out, "cmdscale_vectors.tsv"), row.names = FALSE, col.names = FALSE, sep = "\t")
added <- cmdscale(d, k = n - 1, eig = TRUE, add = TRUE)
write.table(added$ac, file.path(out, "cmdscale_constant.tsv"), row.names = FALSE, col.names = FALSE)
"""

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def numbers(path):
    with open(path) as f:
        return [[float(x) for x in line.split()] for line in f if line.strip()]


def ours(folder, distance):
    with open(os.path.join(folder, distance + "_pcoa_eigenvalues.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    values = [float(row[1]) for row in rows]
    relative = [float(row[2]) for row in rows]
    with open(os.path.join(folder, distance + "_pcoa.tsv")) as f:
        coordinates = [[float(x) for x in line.rstrip("\n").split("\t")[1:]] for line in list(f)[1:]]
    return values, relative, coordinates


def same_values(mine, theirs, what):
    top = max(abs(v) for v in theirs)
    check(len(mine) >= len(theirs) - 1, "{}: {} eigenvalues, R has {}".format(what, len(mine), len(theirs)))
    for k, (a, b) in enumerate(zip(mine, theirs)):
        scale = abs(b) if abs(b) >= 1e-6 * top else top
        check(abs(a - b) <= 1e-10 * scale, "{}: eigenvalue {}: {!r} against R's {!r}".format(what, k + 1, a, b))


def same_axes(mine, theirs, values, what):
    """Coordinates, axis by axis up to the sign, where the axis is fixed."""
    axes = min(len(mine[0]) if mine else 0, len(theirs[0]) if theirs else 0)
    top = max(abs(v) for v in values)
    check(axes >= 2 or len(mine) < 3, "{}: only {} axes to compare".format(what, axes))
    for axis in range(axes):
        neighbours = [values[k] for k in (axis - 1, axis + 1) if 0 <= k < len(values)]
        if any(abs(values[axis] - v) <= 1e-8 * top for v in neighbours):
            continue
        a = [row[axis] for row in mine]
        b = [row[axis] for row in theirs]
        size = max(abs(x) for x in b)
        sign = 1 if sum(x * y for x, y in zip(a, b)) >= 0 else -1
        worst = max(abs(x - sign * y) for x, y in zip(a, b))
        check(worst <= 1e-8 * size, "{}: axis {} differs by {!r} (largest {!r})".format(what, axis + 1, worst, size))


def compare(work, data, distance):
    name = os.path.basename(data)[:-4] + "-" + distance
    runs = {}
    for correction in ("none", "lingoes", "cailliez"):
        out = os.path.join(work, "{}-{}".format(name, correction))
        done = subprocess.run([PELMOR_RUN, "-q", "-d", distance, "-t", "none", "--pcoa-correction", correction,
                               "-o", out, data], capture_output=True, text=True, timeout=300)
        check(done.returncode == 0, "{} {}: pelmor-run failed: {}".format(name, correction, done.stderr))
        runs[correction] = out
    r_out = os.path.join(work, name + "-r")
    os.mkdir(r_out)
    script = os.path.join(work, "pcoa.R")
    with open(script, "w") as f:
        f.write(R_SCRIPT)
    done = subprocess.run(["Rscript", script, os.path.join(runs["none"], distance + ".tsv"), r_out],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        failures.append("{}: R failed: {}".format(name, done.stderr))
        return
    what = "{} {}".format(name, distance)
    values, relative, coordinates = ours(runs["none"], distance)
    same_values(values, [v[0] for v in numbers(os.path.join(r_out, "ape_none_values.tsv"))], what + " ape")
    same_values(values, [v[0] for v in numbers(os.path.join(r_out, "cmdscale_values.tsv"))], what + " cmdscale")
    ape_relative = [v[0] for v in numbers(os.path.join(r_out, "ape_none_relative.tsv"))]
    for k, (a, b) in enumerate(zip(relative, ape_relative)):
        check(abs(a - b) <= max(1e-10 * abs(b), 1e-12), "{}: relative eigenvalue {}: {!r} against {!r}".format(what, k + 1, a, b))
    same_axes(coordinates, numbers(os.path.join(r_out, "ape_none_vectors.tsv")), values, what + " ape")
    same_axes(coordinates, numbers(os.path.join(r_out, "cmdscale_vectors.tsv")), values, what + " cmdscale")
    for correction in ("lingoes", "cailliez"):
        values, _, coordinates = ours(runs[correction], distance)
        theirs = [v[0] for v in numbers(os.path.join(r_out, "ape_{}_values.tsv".format(correction)))]
        same_values(values, theirs, "{} {}".format(what, correction))
        same_axes(coordinates, numbers(os.path.join(r_out, "ape_{}_vectors.tsv".format(correction))), values,
                  "{} {}".format(what, correction))
    with open(os.path.join(runs["cailliez"], "summary.txt")) as f:
        summary = f.read()
    constant = numbers(os.path.join(r_out, "cmdscale_constant.tsv"))[0][0]
    line = [l for l in summary.split("\n") if l.startswith("PCoA " + distance + "\t")]
    check(line and "correction adds " in line[0], what + ": summary.txt names Cailliez's constant: " + str(line))
    if line and "correction adds " in line[0]:
        mine = float(line[0].split("correction adds ")[1].split()[0])
        check(abs(mine - constant) <= 1e-9 * abs(constant), "{}: Cailliez's constant {!r} against cmdscale's {!r}".format(
            what, mine, constant))


def main():
    if not shutil.which("Rscript") or subprocess.run(["Rscript", "-e", "library(ape)"], capture_output=True).returncode:
        print("no R with ape: principal coordinates not compared")
        return 77
    work = tempfile.mkdtemp(prefix="pelmor-pcoa-")
    try:
        data_sets = [os.path.join(REAL, "microbov.dat"), os.path.join(REAL, "nancycats.dat")]
        ehgdp = os.path.join(work, "ehgdp.dat")
        if subprocess.run(["Rscript", os.path.join(REAL, "ehgdp.R"), ehgdp], capture_output=True).returncode == 0:
            data_sets.append(ehgdp)
        else:
            print("no adegenet: eHGDP left out")
        for data in data_sets:
            for distance in ("ds", "da"):
                compare(work, data, distance)
        for failure in failures:
            print(failure)
        print("{} data sets, ds and da, three corrections each: {} failures".format(len(data_sets), len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
