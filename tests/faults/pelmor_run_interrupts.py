#!/usr/bin/env python3
"""pelmor-run interrupted at each point of its run, and out of memory at each
allocation, through the fault seam of the built program.

PELMOR_FAULT=stop:AT stops the program at the point AT; the test then sends it
a signal and lets it go on, so the signal comes exactly there. The output folder
must then be all as it was or all the new run's, nothing temporary left, one line
saying which, and the program ended by the signal.

    pelmor_run_interrupts.py PELMOR_RUN DATA_FILE CASE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

PELMOR_RUN, DATA = sys.argv[1:3]
HERDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pelmor-genepop", "fixtures", "four_herds.gen")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(folder):
    return {name: read(os.path.join(folder, name)) for name in os.listdir(folder)}


EARLIER = ["-d", "ds", "-t", "upgma"]
LATER = ["-d", "da,ds", "-t", "nj", "-b", "3"]


def prepared(work, name, earlier):
    """A folder with the data file and, if `earlier`, an earlier run in out."""
    folder = os.path.join(work, name)
    os.mkdir(folder)
    shutil.copy(DATA, os.path.join(folder, "data.dat"))
    if earlier:
        subprocess.run([PELMOR_RUN, "-q", "-o", "out"] + EARLIER + ["data.dat"], cwd=folder, check=True)
    return folder


def interrupted(folder, at, sent, arguments, data="data.dat", env=None):
    """The run stopped at `at`, sent `sent`, let go on: its status and standard error."""
    env = dict(env or os.environ, PELMOR_FAULT="stop:" + at)
    with tempfile.TemporaryFile() as errors:
        process = subprocess.Popen([PELMOR_RUN, "-q", "-o", "out"] + arguments + [data], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            process.returncode = os.waitstatus_to_exitcode(status)
            return None, b"never stopped at " + at.encode()
        os.kill(process.pid, sent)
        os.kill(process.pid, signal.SIGCONT)
        code = process.wait(timeout=120)
        errors.seek(0)
        return code, errors.read()


def case_interrupts_leave_one_whole_folder(work):
    new = prepared(work, "new", False)
    subprocess.run([PELMOR_RUN, "-q", "-o", "out"] + LATER + ["data.dat"], cwd=new, check=True)
    later = files_in(os.path.join(new, "out"))
    old = prepared(work, "old", True)
    earlier = files_in(os.path.join(old, "out"))
    removed = [name for name in earlier if name not in later]
    order = [line[2:] for line in earlier["summary.txt"].decode().split("\nFiles\n")[1].splitlines()]
    removed.sort(key=order.index)
    later_over_earlier = dict(later)
    later_over_earlier["summary.txt"] = later["summary.txt"] + (
        "\nFiles of an earlier run removed (this run does not write them)\n" +
        "".join("  " + name + "\n" for name in removed)).encode()
    as_it_was = "pelmor-run: interrupted; out is left as it was\n"
    complete = "pelmor-run: interrupted as the results went into place; out holds this run's complete results\n"
    cases = [
        # stop point, signal, an earlier run in out, the message, out after it (None: no folder)
        ("analysis", signal.SIGINT, False, "pelmor-run: interrupted; nothing was written, out was not made\n", None),
        ("analysis", signal.SIGTERM, True, as_it_was, earlier),
        ("write", signal.SIGINT, True, as_it_was, earlier),
        ("write", signal.SIGHUP, False, "pelmor-run: interrupted; nothing was written, out was not made\n", None),
        ("commit", signal.SIGINT, True, complete, later_over_earlier),
        ("commit", signal.SIGTERM, False, complete, later),
    ]
    for number, (at, sent, earlier_run, message, expected) in enumerate(cases):
        what = "{} at {}{}".format(signal.Signals(sent).name, at, " over an earlier run" if earlier_run else "")
        folder = prepared(work, "case{}".format(number), earlier_run)
        arguments = LATER + (["--force"] if earlier_run else [])
        code, said = interrupted(folder, at, sent, arguments)
        check(code == -sent, "{}: status {}".format(what, code))
        check(said == message.encode(), "{}: said {!r}".format(what, said))
        out = os.path.join(folder, "out")
        entries = sorted(os.listdir(folder))
        check(entries == (["data.dat", "out"] if expected is not None else ["data.dat"]),
              "{}: the folder holds {}".format(what, entries))
        if expected is not None and os.path.isdir(out):
            check(files_in(out) == expected, "{}: out holds {}".format(what, sorted(os.listdir(out))))


def case_interrupted_conversion_leaves_no_temporary_file(work):
    # A GENEPOP file is converted into a temporary folder, which an
    # interrupt during the analysis removes.
    temporary = os.path.join(work, "tmp")
    os.mkdir(temporary)
    shutil.copy(HERDS, os.path.join(work, "herds.gen"))
    env = dict(os.environ, TMPDIR=temporary)
    code, said = interrupted(work, "converted", signal.SIGINT, ["-b", "3"], "herds.gen", env)
    check(code == -signal.SIGINT, "status {}".format(code))
    check(said == b"pelmor-run: interrupted; nothing was written, out was not made\n", "said {!r}".format(said))
    check(os.listdir(temporary) == [], "left in the temporary folder: " + str(os.listdir(temporary)))
    check(sorted(os.listdir(work)) == ["herds.gen", "tmp"], "left " + str(os.listdir(work)))


def case_memory_failures_said_in_words(work):
    shutil.copy(DATA, os.path.join(work, "data.dat"))
    arguments = [PELMOR_RUN, "-q", "-g", "-b", "3", "-d", "ds,da", "-t", "upgma,nj", "-o", "out", "data.dat"]

    def with_fault(fault):
        return subprocess.run(arguments, cwd=work, env=dict(os.environ, PELMOR_FAULT=fault), capture_output=True,
                              timeout=120)

    counted = with_fault("count").stderr.decode()
    shutil.rmtree(os.path.join(work, "out"))
    allocations = int(counted.split(" allocations")[0].split()[-1])
    # The first allocations are the records' (the trial of their size, then
    # the records one by one, which end the program where one fails).
    for n in (1, 3):
        result = with_fault("alloc:{}".format(n))
        check(result.returncode == 1 and result.stderr ==
              b"pelmor-run: data.dat: not enough memory for the records of 3 populations and 2 loci\n",
              "alloc:{}: {!r}".format(n, result.stderr))
    for n in range(1, allocations + 1):
        result = with_fault("alloc:{}".format(n))
        lines = result.stderr.decode().splitlines()
        if result.returncode == 0:
            shutil.rmtree(os.path.join(work, "out"))
            continue
        check(result.returncode == 1 and len(lines) == 1 and
              lines[0].startswith("pelmor-run: data.dat: not enough memory for "),
              "alloc:{}: {} {!r}".format(n, result.returncode, result.stderr))
    check(sorted(os.listdir(work)) == ["data.dat"], "a failed run left " + str(os.listdir(work)))


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as work:
        CASES[sys.argv[3]](work)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)
