#!/usr/bin/env python3
"""The whole path from genotypes to a tree: a GENEPOP file converted by
pelmor-genepop, loaded by `pelmor -ds -tn` without a warning, gives the report
and the tree file worked out independently by pelmor_figures.py (kept in
expected/; the report is compared without its header line, which holds the
time).

    through_pelmor.py PELMOR_GENEPOP PELMOR CASES_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile


def read(path):
    with open(path, "rb") as text:
        return text.read()


def main(converter, pelmor, cases):
    fixture = os.path.join(cases, "fixtures", "four_herds.gen")
    expected = os.path.join(cases, "expected")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(fixture, work)
        with open(os.path.join(work, "herds.dat"), "wb") as out:
            converted = subprocess.run([converter, "four_herds.gen"], cwd=work, stdout=out, stderr=subprocess.PIPE)
        if converted.returncode != 0:
            failures.append("pelmor-genepop failed: %r" % converted.stderr)
        if read(os.path.join(work, "herds.dat")) != read(os.path.join(expected, "four_herds.dat")):
            failures.append("the converted file differs from expected/four_herds.dat")

        run = subprocess.run([pelmor, "-ds", "-tn", "-fherds.dat", "-o"], cwd=work, input=b"y\n",
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            failures.append("pelmor ended with status %d: %r" % (run.returncode, run.stderr))
        if b"Run-Time" in run.stderr:
            failures.append("pelmor warned while loading or computing: %r" % run.stderr)

        report = read(os.path.join(work, "pelmor.dst"))
        if not report.startswith(b" Input file: herds.dat at "):
            failures.append("unexpected report header: %r" % report.split(b"\n")[0])
        if report[report.index(b"\n") + 1:] != read(os.path.join(expected, "four_herds.dst")):
            failures.append("the report differs from expected/four_herds.dst:\n" + report.decode("cp437"))
        tree = read(os.path.join(work, "stdnj.tre"))
        if tree != read(os.path.join(expected, "four_herds_stdnj.tre")):
            failures.append("the tree differs from expected/four_herds_stdnj.tre:\n" + tree.decode("cp437"))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
