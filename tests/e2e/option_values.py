"""The values of -r and -s at and beyond their limits, run through the built
pelmor: a value the 16-bit count or seed holds is taken as it stands, and
anything else ends the run with one message and exit status 1 before any
prompt, with every file as it was.

A taken value is seen through the seed prompt, on a data file without
locus blocks (the run ends at "no polymorphic locus" right after the
dialogue): -r with a number above 0 asks for a seed, -r0 does not; -s with
a seed other than 0 spares the prompt, -s0 does not.

    python3 option_values.py PELMOR
"""
import os
import subprocess
import sys
import tempfile

from make_cases import ASK_SEED, NO_LOCUS, show_sizes

REPLICATIONS = "\r pelmor: %s: -r takes a number of replications from 0 to 65535\n"
SEED = "\r pelmor: %s: -s takes a seed from -32767 to 32767\n"

# (arguments, the argument refused, whether the seed is asked when none is)
CASES = [
    (["-r"], None, False),
    (["-r0"], None, False),
    (["-r1"], None, True),
    (["-r65535"], None, True),
    (["-r000000000000000000000000065535"], None, True),
    (["-r65536"], "-r65536", None),
    (["-r100000"], "-r100000", None),
    (["-r99999999999999999999999"], "-r99999999999999999999999", None),
    (["-r-5"], "-r-5", None),
    (["-r-0"], "-r-0", None),
    (["-r+5"], "-r+5", None),
    (["-rabc"], "-rabc", None),
    (["-r5x"], "-r5x", None),
    (["-r 5"], "-r 5", None),
    (["-r5 "], "-r5 ", None),
    (["-r1e3"], "-r1e3", None),
    (["-r1", "-s"], None, True),
    (["-r1", "-s0"], None, True),
    (["-r1", "-s-0"], None, True),
    (["-r1", "-s+0"], None, True),
    (["-r1", "-s1"], None, False),
    (["-r1", "-s32767"], None, False),
    (["-r1", "-s-32767"], None, False),
    (["-r1", "-s+32767"], None, False),
    (["-r1", "-s32768"], "-s32768", None),
    (["-r1", "-s-32768"], "-s-32768", None),
    (["-r1", "-s40000"], "-s40000", None),
    (["-r1", "-s65535"], "-s65535", None),
    (["-r1", "-s-"], "-s-", None),
    (["-r1", "-s+"], "-s+", None),
    (["-r1", "-s--5"], "-s--5", None),
    (["-r1", "-s5x"], "-s5x", None),
    (["-r1", "-sabc"], "-sabc", None),
    (["-r1", "-s 5"], "-s 5", None),
    # The letters and the characters ignored past them stay as they were.
    (["-gx", "-dsx", "-tux", "-ox"], None, False),
    # A later value replaces an earlier one, and is checked as it comes.
    (["-r70000", "-r5"], "-r70000", None),
    (["-r5", "-r0"], None, False),
]

NOLOCUS = "#P = (a,b)\n/* no locus block */\n"
OLDER = "an older report\n"


def run(binary, arguments):
    with tempfile.TemporaryDirectory() as work:
        for name, text in (("nolocus.dat", NOLOCUS), ("pelmor.dst", OLDER)):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        done = subprocess.run([binary] + arguments + ["-fnolocus.dat"], input=b"y\n-1\n",
                              capture_output=True, cwd=work, timeout=60)
        with open(os.path.join(work, "pelmor.dst")) as f:
            report = f.read()
        return done, sorted(os.listdir(work)), report


def main(binary):
    failures = []
    for arguments, refused, asks_seed in CASES:
        done, files, report = run(binary, arguments)
        if refused is not None:
            wanted = (1, b"", (REPLICATIONS if refused.startswith("-r") else SEED) % refused)
        else:
            wanted = (0, b"", show_sizes("nolocus.dat", 2, 0, 0, 0) + (ASK_SEED if asks_seed else "") + NO_LOCUS)
        got = (done.returncode, done.stdout, done.stderr.decode("latin-1"))
        if got != wanted:
            failures.append("%s: got %r, expected %r" % (" ".join(arguments), got, wanted))
        if files != ["nolocus.dat", "pelmor.dst"] or report != OLDER:
            failures.append("%s: the files changed: %s" % (" ".join(arguments), files))
    print("\n".join(failures) or "%d option values as expected" % len(CASES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
