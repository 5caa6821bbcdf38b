#!/usr/bin/env python3
"""Every allocation and every output write of one full run, made to fail in turn.

The programs are built with the fault seam (PELMOR_FAULT_SEAM): PELMOR_FAULT=count
tells how many allocations, allocations through operator new and output writes a
run makes, alloc:N, new:N and write:N make the N-th one fail (of those through
operator new, which may come on any thread, the first ones and a spread over the
rest, at most `new_faults` runs). Each failing run must end with exit status 1 and a
message, leave the data file as it was and leave no part of a file behind: what
it wrote is whole (as the run without a fault wrote it) or not there. A fault the
program gets round (a work space it can do without) must leave a run exactly like
the one without it.

    fault_table.py FRONT_END PROGRAM DATA_FILE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

failure_line = re.compile(rb"(fail|Memory overflow|Run-Time Error|cannot|not enough memory|out of memory)")
new_faults = 120


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(folder):
    """Every file under `folder`, by its path relative to it, with its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = read(path)
    return found


class Pelmor:
    """A run of every distance, tree and the bootstrap, appended to an older report."""

    older_report = b"older report\n"
    tree_files = ("stdupgma.tre", "stdnj.tre", "daupgma.tre", "danj.tre")

    def __init__(self, program):
        self.program = program

    def prepare(self, folder):
        with open(os.path.join(folder, "pelmor.dst"), "wb") as f:
            f.write(self.older_report)

    def command(self):
        return [self.program, "-ds", "-da", "-tu", "-tn", "-g", "-r3", "-s-7", "-fdata.dat"]

    stdin = b"y\n"

    @staticmethod
    def untimed(report):
        return re.sub(rb"( Input file: data\.dat) at [^\n]*\n", rb"\1 at (time)\n", report)

    def comparable(self, files):
        files = dict(files)
        if "pelmor.dst" in files:
            files["pelmor.dst"] = self.untimed(files["pelmor.dst"])
        return files

    def check_failed(self, reference, files):
        """The report ends with the last section written whole; a tree file is whole or absent."""
        problems = []
        report = files.pop("pelmor.dst", None)
        full = reference["pelmor.dst"]
        ends = [full.index(b"\n matrix: Standard genetic distances"),
                full.index(b"\n matrix: DA distances"), len(full)]
        whole = [self.older_report] + [full[:end] for end in ends]
        if report not in whole:
            problems.append("the report is not the older one followed by whole sections:\n%r" % report)
        for name, text in files.items():
            if name not in reference or text != reference[name]:
                problems.append("%s is not as the run without a fault wrote it" % name)
        return problems


class PelmorRun:
    """pelmor-run with both of pelmor's distances, both trees, Gst per locus and
    the bootstrap, into a new output folder."""

    stdin = b""

    def __init__(self, program):
        self.program = program

    def prepare(self, folder):
        pass

    def command(self):
        return [self.program, "-d", "ds,da", "-t", "upgma,nj", "-g", "-b", "3", "-s", "7", "-o", "out", "data.dat"]

    def comparable(self, files):
        return files

    def check_failed(self, reference, files):
        """A failed run leaves no output folder, nor a temporary one."""
        return ["left %s" % name for name in sorted(files)]


FRONT_ENDS = {"pelmor": Pelmor, "pelmor-run": PelmorRun}


def run(front_end, data, fault):
    folder = tempfile.mkdtemp(prefix="pelmor_fault_")
    try:
        shutil.copy(data, os.path.join(folder, "data.dat"))
        front_end.prepare(folder)
        env = dict(os.environ, PELMOR_FAULT=fault)
        done = subprocess.run(front_end.command(), cwd=folder, input=front_end.stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
        files = front_end.comparable(files_in(folder))
        return done, files
    finally:
        shutil.rmtree(folder)


def counts(stderr):
    found = dict((kind, int(n)) for n, kind in re.findall(rb"PELMOR_FAULT: (\d+) (\w+)\n", stderr))
    return found.get(b"allocations", 0), found.get(b"new_allocations", 0), found.get(b"writes", 0)


def tried(kind, total):
    """The Ns of a kind to try: every one, or for operator new a spread."""
    if kind != "new" or total <= new_faults:
        return range(1, total + 1)
    first = list(range(1, new_faults // 4 + 1))
    step = (total - len(first)) / (new_faults - len(first))
    return sorted(set(first + [len(first) + 1 + int(k * step) for k in range(new_faults - len(first))]))


def main():
    name, program, data = sys.argv[1:4]
    front_end = FRONT_ENDS[name](program)
    original = read(data)
    counted, reference = run(front_end, data, "count")
    if counted.returncode != 0:
        print(counted.stderr.decode(errors="replace"))
        sys.exit("the run without a fault failed")
    allocations, news, writes = counts(counted.stderr)
    if allocations == 0 or news == 0 or writes == 0:
        sys.exit("the program counted no allocation or no write: is it built with the fault seam?")

    problems = []
    failed = {"alloc": 0, "new": 0, "write": 0}
    for kind, total in (("alloc", allocations), ("new", news), ("write", writes)):
        for n in tried(kind, total):
            fault = "%s:%d" % (kind, n)
            done, files = run(front_end, data, fault)
            said = [line for line in done.stderr.split(b"\n") if line.strip()]
            found = []
            if files.get("data.dat") != original:
                found.append("the data file was changed")
            files.pop("data.dat", None)
            if done.returncode == 0:
                if files != {k: v for k, v in reference.items() if k != "data.dat"}:
                    found.append("exit status 0, but the files differ from the run without a fault")
            elif done.returncode == 1:
                failed[kind] += 1
                if not said or not failure_line.search(said[-1]):
                    found.append("no message of the failure: %r" % done.stderr[-200:])
                found += front_end.check_failed(reference, files)
            else:
                found.append("exit status %d: %r" % (done.returncode, done.stderr[-300:]))
            problems += ["%s: %s" % (fault, p) for p in found]
    print("%s: %d allocations (%d failed the run), %d through operator new (%d of %d tried failed the run), "
          "%d writes (%d failed the run)" % (name, allocations, failed["alloc"], news, failed["new"],
                                             len(tried("new", news)), writes, failed["write"]))
    if failed["new"] == 0:
        problems.append("no allocation through operator new that failed ended the run")
    if failed["write"] != writes:
        problems.append("a lost write left a run with exit status 0")
    if problems:
        print("\n".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
