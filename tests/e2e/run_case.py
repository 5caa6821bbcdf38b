"""Runs one end-to-end case: the built pelmor in a fresh temporary directory
holding the case's files, with its arguments and standard input; then the
exit status, both streams and every output file are compared byte for byte
with the case's expected ones, and no other file may have appeared. A case
with an expected `merged` runs once more with both streams into one file.

    python3 run_case.py PELMOR CASE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The report's header holds the time of the run.
TIME = re.compile(rb" at [A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def show(data):
    return repr(data[:2000])


def merged_differences(binary, case, args, stdin, given, starting, wanted):
    """Both streams into one file (as `2>&1` does): the order in which the
    standard output's buffer and the messages reach it."""
    with tempfile.TemporaryDirectory() as work:
        for name in starting:
            shutil.copy(os.path.join(given, name), work)
        with open(os.path.join(work, ".both"), "wb") as both:
            subprocess.run([binary] + args, input=stdin, stdout=both, stderr=both, cwd=work,
                           timeout=120)
        actual = read(os.path.join(work, ".both"))
    if actual == wanted:
        return []
    return ["both streams in one file differ:\n  got      %s\n  expected %s" % (show(actual), show(wanted))]


def main(binary, case):
    args = read(os.path.join(case, "args")).decode().splitlines()
    stdin = read(os.path.join(case, "stdin"))
    expected = os.path.join(case, "expected")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        given = os.path.join(case, "files")  # git keeps no empty folder
        starting = os.listdir(given) if os.path.isdir(given) else []
        for name in starting:
            shutil.copy(os.path.join(given, name), work)
        run = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=work, timeout=120)
        status = int(read(os.path.join(expected, "status")))
        if run.returncode != status:
            failures.append("exit status %d, expected %d" % (run.returncode, status))
        for stream, actual in (("stdout", run.stdout), ("stderr", run.stderr)):
            wanted = read(os.path.join(expected, stream))
            if actual != wanted:
                failures.append("%s differs:\n  got      %s\n  expected %s" % (stream, show(actual), show(wanted)))
        outputs = {n[4:] for n in os.listdir(expected) if n.startswith("out.")}
        for name in sorted(outputs):
            path = os.path.join(work, name)
            if not os.path.exists(path):
                failures.append("%s was not written" % name)
                continue
            actual = read(path)
            if name == "pelmor.dst":
                actual = TIME.sub(b" at <time>\n", actual)
            wanted = read(os.path.join(expected, "out." + name))
            if actual != wanted:
                failures.append("%s differs:\n  got      %s\n  expected %s" % (name, show(actual), show(wanted)))
        for name in sorted(set(os.listdir(work)) - outputs - set(starting)):
            failures.append("unexpected file %s" % name)
    merged = os.path.join(expected, "merged")
    if os.path.exists(merged):
        failures += merged_differences(binary, case, args, stdin, given, starting, read(merged))
    if failures:
        print("case %s:" % os.path.basename(case))
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2]))
