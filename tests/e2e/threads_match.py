"""The bootstrap on one CPU and on every CPU: pelmor runs the same command
under `taskset -c 0` (one thread) and with the whole affinity mask of the
test (as many threads as CPUs), and everything must come out byte for byte
the same: the exit status, the standard output, the standard error, both
streams written into one file, and every file the run leaves.

The data have ties, negative distances, completely differentiated
populations and a replicate that fails after several batches, so that the
warnings of every replicate and the end of a failing run must keep their
cycle order however the replicates were shared out.

    python3 threads_match.py PELMOR FIXTURES
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (what it shows, data file, arguments, exit status, a text of its stderr)
CASES = [
    ("negative distances and ties warn in every replicate, over several batches",
     "close_lakes_with_negative_distances_and_ties.dat",
     ["-ds", "-da", "-tu", "-tn", "-r150", "-s3"], 0,
     b"\r njt: negative distance converted to zero\n"),
    ("complete differentiation: maximal distances, infinite and not-a-number lengths",
     "populations_sharing_no_allele.dat",
     ["-ds", "-da", "-tu", "-tn", "-r130", "-s-2"], 0,
     b"\r upgma: some distances are too large and may cause overflow\n"),
    ("a replicate refused at cycle 66 of the second tree loop ends the run there",
     "tiny_sample_fails_a_late_replicate.dat",
     ["-ds", "-tu", "-tn", "-r70", "-s84"], 1,
     b"\r pelmor:(stddst) fail to estimate standard genetic distances at 66 cycle\n"),
]


def run(binary, data, args, one_cpu, merged):
    """Runs pelmor in a fresh directory; returns (status, streams, files)."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(data, work)
        command = [binary] + args + ["-f" + os.path.basename(data)]
        if one_cpu:
            command = ["taskset", "-c", "0"] + command
        if merged:
            with open(os.path.join(work, "both.txt"), "wb") as both:
                done = subprocess.run(command, input=b"y\n", stdout=both, stderr=both,
                                      cwd=work, timeout=300)
            streams = {}
        else:
            done = subprocess.run(command, input=b"y\n", capture_output=True, cwd=work,
                                  timeout=300)
            streams = {"stdout": done.stdout, "stderr": done.stderr}
        files = {}
        for name in sorted(os.listdir(work)):
            with open(os.path.join(work, name), "rb") as f:
                files[name] = f.read()
        return done.returncode, streams, files


def differences(one, many):
    found = []
    if one[0] != many[0]:
        found.append("exit status %d on one CPU, %d on all" % (one[0], many[0]))
    for kind, a, b in (("stream", one[1], many[1]), ("file", one[2], many[2])):
        for name in sorted(set(a) | set(b)):
            if name not in a or name not in b:
                found.append("%s %s written by only one run" % (kind, name))
            elif a[name] != b[name] and name != "pelmor.dst":
                found.append("%s %s differs" % (kind, name))
            elif a[name] != b[name]:
                # The report's header holds the time of the run.
                strip = lambda text: b"\n".join(l for l in text.split(b"\n")
                                                if not l.startswith(b" Input file: "))
                if strip(a[name]) != strip(b[name]):
                    found.append("file pelmor.dst differs")
    return found


def main(binary, fixtures):
    if shutil.which("taskset") is None:
        print("taskset is needed to run pelmor on one CPU")
        return 1
    failures = 0
    for what, data, args, status, message in CASES:
        path = os.path.join(fixtures, data)
        for merged in (False, True):
            one = run(binary, path, args, True, merged)
            many = run(binary, path, args, False, merged)
            found = differences(one, many)
            stderr = many[2]["both.txt"] if merged else many[1]["stderr"]
            if many[0] != status or message not in stderr:
                found.append("the run did not end as the case says (status %d)" % many[0])
            layout = "both streams in one file" if merged else "streams apart"
            if found:
                failures += 1
                print("%s (%s):\n  %s" % (what, layout, "\n  ".join(found)))
    print("%d passed, %d failed" % (2 * len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2]))
