"""Writes the end-to-end cases under tests/e2e/cases/: for each case its
arguments, its standard input, the files the run starts from and the files,
streams and exit status it must end with. The expected texts come from the
dialogue and report formats and from model.py, never from pelmor's output.

    python3 tests/e2e/make_cases.py [FOLDER]

FOLDER (default tests/e2e/cases) is emptied first; CI writes the cases into
a folder of its own and compares it with tests/e2e/cases, so that an
expected file edited by hand cannot pass.
"""
import os
import re
import shutil
import sys

import model as m

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")
DATA = os.path.join(HERE, "..", "..", "data")

USAGE = (
    "\r pelmor [-da/s] [-f<filename>] [-g] [-o] [-r<number>] [-s<number>] [-tn/u]\n"
    "     -d<a/s>      <DA distance/Nei's standard genetic distance>\n"
    "     -f<filename> input file name\n"
    "     -g           output Gst for each locus\n"
    "     -o           overwrite the file pelmor.dst\n"
    "     -r<number>   number of replications for bootstrap test\n"
    "     -s<number>   seed for random number generator\n"
    "     -t<n/u>      <NJ/UPGMA>\n")
ASK_FILE = "\r pelmor: enter input file name: "
ASK_CHANGE = "\r pelmor: do you want to change the input file ?  { Y)es, N)o } :"
ASK_SEED = "\r pelmor: enter nagetive integer(seed for randum number generator): "
END_OF_ANSWERS = "\r pelmor: the standard input ended before an answer: abort the execution.\n"
# A question that refused 100 answers in a row from a file or a pipe.
ENDLESS = ("\r pelmor: 100 answers in a row refused from a standard input that is no terminal: "
           "abort the execution.\n")
NO_LOCUS = "\r pelmor: no polymorphic locus is registered\n"


def version():
    """The project's version, as the build gives it to every program."""
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(pelmor VERSION ([0-9.]+)", f.read()).group(1)


def show_sizes(name, populations, loci, registered, alleles):
    return ("\r pelmor: essential paramters registered in the file %s\n" % name +
            "         the number of populations = %u\n" % populations +
            "         the number of loci = %u\n" % loci +
            "         the number of registered loci = %u\n" % registered +
            "         the maximum number of alleles = %u\n\n" % alleles +
            "         O.K. ?  { Y)es, N)o } :")


class Data:
    """A data set both as a pelmor data file and as model values."""

    def __init__(self, names, monomorphic, loci, text):
        self.names = names
        self.monomorphic = monomorphic
        self.loci = loci  # (title, freqs per population, sizes)
        self.text = text

    @property
    def sizes(self):
        registered = len(self.loci)
        alleles = max(len(f[0]) for _, f, _ in self.loci)
        return len(self.names), registered + self.monomorphic, registered, alleles


def data_file(names, monomorphic, loci, comment="made for an end-to-end case"):
    lines = ["/* %s */" % comment, "#P = (%s)" % ",".join(names)]
    if monomorphic:
        lines.append("#M = %d" % monomorphic)
    for title, freqs, sizes in loci:
        lines.append("@L %s" % title)
        lines.append("#A = %d" % len(freqs[0]))
        for row, size in zip(freqs, sizes):
            lines.append(" ".join("%g" % x for x in row) + "  %g" % size)
    return Data(names, monomorphic, loci, "\n".join(lines) + "\n")


# The rows of data/example.dat, as values.
EXAMPLE_LOCI = [('Lsn1', [[0.44, 0.01, 0.4, 0.15], [0.48, 0.01, 0.44, 0.07], [0.27, 0.19, 0.41, 0.13], [0.26, 0.04, 0.58, 0.12], [0.61, 0.04, 0.18, 0.17], [0.53, 0.26, 0.18, 0.03]], [40, 36, 50, 44, 60, 48]),
    ('Lsn2', [[0.04, 0.02, 0.01, 0.93], [0.19, 0.23, 0.01, 0.57], [0.23, 0.18, 0.01, 0.58], [0.1, 0.06, 0.01, 0.83], [0.01, 0.03, 0.04, 0.92], [0.01, 0.14, 0.04, 0.81]], [40, 36, 50, 44, 60, 48]),
    ('Lsn3', [[0.01, 0.36, 0.21, 0.42], [0.01, 0.12, 0.13, 0.74], [0.07, 0.45, 0.01, 0.47], [0.01, 0.14, 0.03, 0.82], [0.01, 0.69, 0.01, 0.29], [0.02, 0.44, 0.01, 0.53]], [40, 36, 50, 44, 60, 48]),
    ('Lsn4', [[0.25, 0.01, 0.72, 0.02], [0.14, 0.09, 0.76, 0.01], [0.28, 0.19, 0.47, 0.06], [0.06, 0.1, 0.74, 0.1], [0.01, 0.38, 0.58, 0.03], [0.16, 0.26, 0.42, 0.16]], [40, 36, 50, 44, 60, 48]),
    ('Lsn5', [[0.65, 0.19, 0.16], [0.57, 0.02, 0.41], [0.32, 0.19, 0.49], [0.09, 0.35, 0.56], [0.7, 0.21, 0.09], [0.48, 0.38, 0.14]], [40, 36, 50, 44, 60, 48]),
    ('Lsn6', [[0.37, 0.39, 0.24], [0.11, 0.59, 0.3], [0.36, 0.63, 0.01], [0.51, 0.48, 0.01], [0.04, 0.83, 0.13], [0.16, 0.7, 0.14]], [40, 36, 50, 44, 60, 48]),
    ('Lsn7', [[0.16, 0.16, 0.01, 0.52, 0.15], [0.37, 0.18, 0.01, 0.32, 0.12], [0.21, 0.12, 0.2, 0.04, 0.43], [0.13, 0.14, 0.18, 0.07, 0.48], [0.27, 0.25, 0.04, 0.43, 0.01], [0.47, 0.19, 0.07, 0.26, 0.01]], [40, 36, 50, 44, 60, 48]),
    ('Lsn8', [[0.64, 0.36], [0.94, 0.06], [0.13, 0.87], [0.18, 0.82], [0.39, 0.61], [0.36, 0.64]], [40, 36, 50, 44, 60, 48])]


def example_data():
    """data/example.dat; every row of EXAMPLE_LOCI must stand in the file."""
    names = ["Lake Biwa", "Lake Suwa", "Lake Kizaki", "Lake Aoki", "Lake Nojiri", "Lake Inawashiro"]
    with open(os.path.join(DATA, "example.dat")) as f:
        text = f.read()
    for _, freqs, sizes in EXAMPLE_LOCI:
        for row, size in zip(freqs, sizes):
            assert " ".join("%.2f" % x for x in row) + "  %d" % size in text
    return Data(names, 1, EXAMPLE_LOCI, text)


def close_populations():
    """Pairs of lakes so alike that their standard distances come out below 0."""
    names = ["Lake Biwa", "Lake Suwa", "Lake Kizaki", "Lake Aoki", "Lake Nojiri"]
    sizes = [40, 36, 50, 44, 60]
    return data_file(names, 1, [
        ("Lsn1", [[0.50, 0.30, 0.20], [0.45, 0.35, 0.20], [0.10, 0.60, 0.30],
                  [0.15, 0.55, 0.30], [0.30, 0.30, 0.40]], sizes),
        ("Lsn2", [[0.40, 0.30, 0.20, 0.10], [0.35, 0.35, 0.20, 0.10], [0.05, 0.15, 0.40, 0.40],
                  [0.10, 0.10, 0.45, 0.35], [0.25, 0.25, 0.25, 0.25]], sizes),
        ("Lsn3", [[0.80, 0.20], [0.75, 0.25], [0.30, 0.70], [0.35, 0.65], [0.55, 0.45]], sizes),
        ("Lsn4", [[0.60, 0.30, 0.10], [0.50, 0.40, 0.10], [0.20, 0.20, 0.60],
                  [0.25, 0.15, 0.60], [0.40, 0.40, 0.20]], sizes)])


class Failed(Exception):
    """A replicate that a stage refused: the run ends with exit status 1."""


class Pelmor:
    """The outputs of one run of pelmor on a data set, worked out with the model.

    Besides each stream on its own, `merged` is what both streams written to
    one file give: the standard error unbuffered, the standard output held
    in its buffer until pelmor flushes it, after each locus's reading line
    and each progress line and at the end (the cases that use it write less
    than a buffer in between)."""

    def __init__(self, data, infile, bstddst=False, bdadst=False, bupgma=False, bnjt=False,
                 bgst=False, replications=0, seed=0):
        self._stdout = ""
        self._stderr = ""
        self.merged = ""
        self._held = ""
        self.files = {}
        self.status = 0
        d = data
        P = len(d.names)
        n = len(d.loci) + d.monomorphic
        loci = []
        for title, f, s in d.loci:
            self.stdout += "\r prepgn: reading @L %s\n" % title
            self.flush()  # each locus's line, as it is read
            try:
                loci.append(m.Locus(f, s))
            except m.SampleSizeBelowTwo as refused:
                self.refuse_locus(refused.population, len(loci) + 1)
                return
        equal = [1] * len(loci)
        warnings = []
        H, V = m.htrzgs(loci, equal, n, P, warnings)
        ht, hs = m.gst(loci, equal, n)
        report = " Input file: %s at <time>\n\n" % infile
        report += "\n Average heterozygousity and its standard error\n"
        for k in range(P):
            if V[k] < 0:
                warnings.append("\n Run-Time Warning: \r pelmor: negative variance for an average heterozygousity is detected\n\n")
                report += "  (population %u) %s: %f %s n/a\n" % (k + 1, d.names[k], H[k], m.PLUS_MINUS)
            else:
                report += "  (population %u) %s: %f %s %f\n" % (k + 1, d.names[k], H[k], m.PLUS_MINUS, V[k] ** 0.5)
        if ht > 0:
            report += "\n All loci  Gst %f Ht %f Hs %f\n" % ((ht - hs) / ht, ht, hs)
        elif ht == 0:
            report += "\n Fail to obtain Gst since average Ht is zero\n"
        if bgst:
            for i, locus in enumerate(loci):
                Ht, Hs = locus.diversity, locus.mean_diversity
                if Ht > 0:
                    report += " Locus %u  Gst %f Ht %f Hs %f\n" % (i + 1, (Ht - Hs) / Ht, Ht, Hs)
                elif Ht == 0:
                    report += " Locus %u  -- no diversity --\n" % (i + 1)
        self.report = report
        self.stderr += "".join(warnings)
        self.ran1 = m.Ran1()
        self.seed = seed
        try:
            self.distances(d, loci, n, P, H, V, equal, bstddst, bdadst, bupgma, bnjt, replications)
        except Failed:
            pass
        self.flush()

    @property
    def stdout(self):
        return self._stdout

    @stdout.setter
    def stdout(self, text):
        assert text.startswith(self._stdout)  # only ever appended to
        self._held += text[len(self._stdout):]
        self._stdout = text

    @property
    def stderr(self):
        return self._stderr

    @stderr.setter
    def stderr(self, text):
        assert text.startswith(self._stderr)
        self.merged += text[len(self._stderr):]
        self._stderr = text

    def flush(self):
        self.merged += self._held
        self._held = ""

    def refuse_locus(self, population, locus):
        """The loading pass stops at a locus with a sample below two genes."""
        self.stderr += ("\r estss: sample size below 2 at %u population\n" % population +
                        "\n Run-Time Error: \r prepgn: sample size below 2 at registered locus %u\n\n" % locus +
                        "\n Run-Time Error: \r prepgn: fail to estimate summary statistics\n\n" +
                        "\r pelmor:(prepgn) fail to prepare summary statistics\n")
        self.status = 1
        self.report = None

    def distances(self, d, loci, n, P, H, V, equal, bstddst, bdadst, bupgma, bnjt, replications):
        if P > 1:
            if bstddst:
                warnings = []
                D, SE = m.stddst(loci, equal, n, P, H, V, warnings, True)
                self.stderr += "".join(warnings)
                self.report += m.matrix_text("Standard genetic distances", D, P)
                if n > 1:
                    self.report += m.matrix_text("Standard error of standard genetic distances", SE, P)
                if P > 2:
                    for method, flag, file, done in (
                            (m.upgma, bupgma, "stdupgma.tre", "\r pelmor: done for a UPGMA tree with standard genetic distances\n"),
                            (m.njt, bnjt, "stdnj.tre", "\r pelmor: done for a NJ tree with standard genetic distances\n")):
                        if flag:
                            self.tree_loop(d, loci, n, D, method, file, done, replications, True)
            if bdadst:
                D = m.dadst(loci, equal, n, P)
                self.report += m.matrix_text("DA distances", D, P)
                if P > 2:
                    for method, flag, file, done in (
                            (m.upgma, bupgma, "daupgma.tre", "\r pelmor: done for a UPGMA tree with DA distances\n"),
                            (m.njt, bnjt, "danj.tre", "\r pelmor: done for a NJ tree with DA distances\n")):
                        if flag:
                            self.tree_loop(d, loci, n, D, method, file, done, replications, False)

    def tree_loop(self, d, loci, n, D, method, file, done, replications, standard):
        P = len(d.names)
        warnings = []
        observed = m.branches(method(D, P, warnings), P)
        self.stderr += "".join(warnings)
        warnings = []
        counts = [0] * len(observed)
        if replications:
            self.stdout += "\n pelmor: resampling start"
        for cycle in range(1, replications + 1):
            # A replicate's messages follow its progress line, flushed.
            self.stderr += "".join(warnings)
            warnings = []
            self.stdout += "\r pelmor: resampling cycle %u" % cycle
            self.flush()
            weights, self.seed = m.resample(self.ran1, self.seed, n, len(loci))
            if standard:
                H, V = m.htrzgs(loci, weights, n, P, warnings)
                if any(h < 0 or not h < 1 for h in H):
                    self.stderr += "".join(warnings)
                    self.stderr += "\n Run-Time Error: \r stddst: an average heterozygosity is out of range\n\n"
                    self.stderr += "\r pelmor:(stddst) fail to estimate standard genetic distances at %u cycle\n" % cycle
                    self.status = 1
                    raise Failed()
                R, _ = m.stddst(loci, weights, n, P, H, V, warnings, False)
            else:
                R = m.dadst(loci, weights, n, P)
            sides = {b[3] for b in m.branches(method(R, P, warnings), P)}
            counts = [c + (b[3] in sides) for b, c in zip(observed, counts)]
        self.stderr += "".join(warnings)
        self.files[file] = m.tree_file(d.names, observed, counts, replications)
        self.stdout += done


def write_case(name, args, stdin="", files=None, stdout="", stderr="", status=0, outputs=None,
               merged=None):
    case = os.path.join(CASES, name)
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(os.path.join(case, "files"))
    os.makedirs(os.path.join(case, "expected"))

    def put(path, text):
        with open(path, "wb") as f:
            f.write(text.encode("latin-1") if isinstance(text, str) else text)

    put(os.path.join(case, "args"), "".join(a + "\n" for a in args))
    put(os.path.join(case, "stdin"), stdin)
    for file, text in (files or {}).items():
        put(os.path.join(case, "files", file), text)
    put(os.path.join(case, "expected", "stdout"), stdout)
    put(os.path.join(case, "expected", "stderr"), stderr)
    put(os.path.join(case, "expected", "status"), "%d\n" % status)
    if merged is not None:
        put(os.path.join(case, "expected", "merged"), merged)
    for file, text in (outputs or {}).items():
        put(os.path.join(case, "expected", "out." + file), text)


def main():
    global CASES
    if len(sys.argv) > 1:
        CASES = sys.argv[1]
    shutil.rmtree(CASES, ignore_errors=True)
    example = example_data()
    ex_sizes = example.sizes
    three = data_file(["North", "South", "East"], 1, [
        ("ADA", [[0.60, 0.40], [0.55, 0.45], [0.70, 0.30]], [100, 80, 120]),
        ("PGM1", [[0.50, 0.30, 0.20], [0.45, 0.35, 0.20], [0.40, 0.40, 0.20]], [50, 60, 40])])
    two = data_file(["Alpha", "Beta"], 0, [
        ("L1", [[0.9, 0.1], [0.2, 0.8]], [30, 40]),
        ("L2", [[0.5, 0.5], [0.1, 0.9]], [30, 40])])
    one = data_file(["Solo"], 1, [
        ("L1", [[0.7, 0.3]], [20]), ("L2", [[0.25, 0.25, 0.5]], [20])])
    nolocus = Data(["a", "b"], 0, [], "#P = (a,b)\n/* no locus block */\n")

    write_case("usage", [], stderr=USAGE)
    write_case("argument_without_option_asks_for_a_file", ["example.dat"],
               stderr=ASK_FILE + END_OF_ANSWERS, status=1)
    write_case("unknown_options", ["-d", "-dx", "-t", "-tz", "-q", "-", "-fmissing.dat"],
               stderr="".join("\r pelmor: unknown option %s\n" % a for a in ["-d", "-dx", "-t", "-tz", "-q", "-"]) +
               "\n Run-Time Error: \r getnum: fail to open the input file\n\n" +
               "\r pelmor:(getnum) fail to obtain parameters from the file\n", status=1)
    write_case("dialogue_loops_and_abort", ["-fexample.dat"], stdin="x\n\nN\nq\nY\ntwo.dat\nN\nN\n",
               files={"example.dat": example.text, "two.dat": two.text},
               stderr=show_sizes("example.dat", *ex_sizes) * 3 + ASK_CHANGE * 2 + ASK_FILE +
               show_sizes("two.dat", *two.sizes) + ASK_CHANGE + "\r pelmor: abort the execution.\n")
    write_case("end_of_input_at_the_confirmation", ["-fexample.dat"], files={"example.dat": example.text},
               stderr=show_sizes("example.dat", *ex_sizes) + END_OF_ANSWERS, status=1)
    write_case("end_of_input_at_the_change_question", ["-fexample.dat"], stdin="n\n",
               files={"example.dat": example.text},
               stderr=show_sizes("example.dat", *ex_sizes) + ASK_CHANGE + END_OF_ANSWERS, status=1)
    write_case("seed_prompt_accepts_only_a_negative_number", ["-r10", "-fnolocus.dat"],
               stdin="y\n7\n0\nabc\n-7\n", files={"nolocus.dat": nolocus.text},
               stderr=show_sizes("nolocus.dat", 2, 0, 0, 0) + ASK_SEED * 4 +
               "\r pelmor: no polymorphic locus is registered\n")
    write_case("end_of_input_at_the_seed_prompt", ["-r5", "-fnolocus.dat"], stdin="Y\n",
               files={"nolocus.dat": nolocus.text},
               stderr=show_sizes("nolocus.dat", 2, 0, 0, 0) + ASK_SEED + END_OF_ANSWERS, status=1)

    run = Pelmor(one, "one.dat", bstddst=True)
    write_case("one_population_gives_only_the_summary", ["-ds", "-o", "-tu", "-fone.dat"], stdin="yes\n",
               files={"one.dat": one.text, "pelmor.dst": "an older report\n"},
               stdout=run.stdout, stderr=show_sizes("one.dat", *one.sizes) + run.stderr,
               outputs={"pelmor.dst": run.report})

    run = Pelmor(two, "two.dat", bstddst=True, bupgma=True)
    write_case("two_populations_give_matrices_but_no_tree", ["-ds", "-tu", "-ftwo.dat"], stdin="Y\n",
               files={"two.dat": two.text}, stdout=run.stdout,
               stderr=show_sizes("two.dat", *two.sizes) + run.stderr, outputs={"pelmor.dst": run.report})

    run = Pelmor(three, "three.dat", bstddst=True, bnjt=True, bgst=True, replications=3, seed=-7)
    write_case("three_populations_with_gst_per_locus_and_bootstrap", ["-ds", "-tn", "-g", "-r3", "-s7", "-fthree.dat"],
               stdin="Y\n", files={"three.dat": three.text}, stdout=run.stdout,
               stderr=show_sizes("three.dat", *three.sizes) + run.stderr,
               outputs={"pelmor.dst": run.report, "stdnj.tre": run.files["stdnj.tre"]})

    run = Pelmor(example, "example.dat", bgst=True)
    write_case("report_is_appended_to", ["-g", "-fexample.dat"], stdin="Y\n",
               files={"example.dat": example.text, "pelmor.dst": "an older report\n"},
               stdout=run.stdout, stderr=show_sizes("example.dat", *ex_sizes) + run.stderr,
               outputs={"pelmor.dst": "an older report\n" + run.report})

    run = Pelmor(example, "example.dat", bdadst=True, bupgma=True)
    write_case("tree_without_bootstrap", ["-da", "-tu", "-fexample.dat"], stdin="Y\n",
               files={"example.dat": example.text}, stdout=run.stdout,
               stderr=show_sizes("example.dat", *ex_sizes) + run.stderr,
               outputs={"pelmor.dst": run.report, "daupgma.tre": run.files["daupgma.tre"]})

    run = Pelmor(example, "example.dat", True, True, True, True, replications=100, seed=-5)
    write_case("example_all_four_combinations", ["-ds", "-da", "-tu", "-tn", "-r100", "-s-5", "-fexample.dat"],
               stdin="y\n", files={"example.dat": example.text}, stdout=run.stdout,
               stderr=show_sizes("example.dat", *ex_sizes) + run.stderr,
               outputs=dict(run.files, **{"pelmor.dst": run.report}))

    # Population 1's two genes at L1 are of two alleles: its unbiased estimate
    # is 0 and its heterozygosity 1. With the monomorphic locus its average is
    # 0.5, but the second replicate of the seed -1 draws L1 twice.
    small = data_file(["Tiny", "Big", "Other"], 1, [
        ("L1", [[0.5, 0.5], [0.9, 0.1], [0.3, 0.7]], [2, 40, 40])])
    run = Pelmor(small, "small.dat", bstddst=True, bupgma=True, replications=5, seed=-1)
    assert run.status == 1 and "at 2 cycle" in run.stderr
    write_case("failing_replicate_writes_no_tree_file", ["-ds", "-tu", "-r5", "-s1", "-fsmall.dat"],
               stdin="y\n", files={"small.dat": small.text}, stdout=run.stdout,
               stderr=show_sizes("small.dat", *small.sizes) + run.stderr, status=1,
               outputs={"pelmor.dst": run.report},
               merged=show_sizes("small.dat", *small.sizes) + run.merged)

    close = close_populations()
    run = Pelmor(close, "close.dat", True, False, True, True, replications=20, seed=-3)
    write_case("negative_distances_warn_in_every_replicate", ["-ds", "-tu", "-tn", "-r20", "-s3", "-fclose.dat"],
               stdin="y\n", files={"close.dat": close.text}, stdout=run.stdout,
               stderr=show_sizes("close.dat", *close.sizes) + run.stderr,
               outputs=dict(run.files, **{"pelmor.dst": run.report}),
               merged=show_sizes("close.dat", *close.sizes) + run.merged)

    # Each population has an allele of its own at the only locus: every
    # standard distance is the largest one, neighbor joining's sums overflow
    # and its branch lengths are NaN, printed "-nan" on every CPU.
    apart = data_file(["North", "South", "East", "West"], 0, [
        ("L1", [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], [20, 20, 20, 20])])
    run = Pelmor(apart, "apart.dat", bstddst=True, bnjt=True)
    assert "-nan" in run.files["stdnj.tre"]
    write_case("nan_branch_lengths_of_populations_sharing_no_allele", ["-ds", "-tn", "-fapart.dat"],
               stdin="y\n", files={"apart.dat": apart.text}, stdout=run.stdout,
               stderr=show_sizes("apart.dat", *apart.sizes) + run.stderr,
               outputs=dict(run.files, **{"pelmor.dst": run.report}))

    hostile_cases()
    refusal_cases(example, three)


def refusal_cases(example, three):
    """What a new user meets: option values the counts cannot hold, answers
    that never end, samples too small for the estimates, and --help and
    --version. Each refusal ends the run before it does other work than
    asked, and leaves every file as it was."""
    older = "an older report\n"
    ex_files = {"example.dat": example.text, "pelmor.dst": older}

    # Values that a 16-bit count or seed would wrap (100000 replicates would
    # run 34464, 40000 as a seed -25536): refused before any prompt.
    write_case("replications_beyond_65535_refused_before_any_prompt",
               ["-o", "-ds", "-tu", "-r100000", "-fexample.dat"], stdin="y\n", files=ex_files,
               stderr="\r pelmor: -r100000: -r takes a number of replications from 0 to 65535\n",
               status=1, outputs={"pelmor.dst": older})
    write_case("seed_beyond_32767_refused_before_the_file_prompt", ["-o", "-r5", "-s40000"],
               stdin="example.dat\ny\n", files=ex_files,
               stderr="\r pelmor: -s40000: -s takes a seed from -32767 to 32767\n",
               status=1, outputs={"pelmor.dst": older})
    # The largest seed taken: 32767 is the seed -32767, as -s-32767 is.
    run = Pelmor(three, "three.dat", bstddst=True, bupgma=True, replications=4, seed=-32767)
    write_case("seed_32767_is_the_seed_minus_32767", ["-ds", "-tu", "-r4", "-s32767", "-fthree.dat"],
               stdin="y\n", files={"three.dat": three.text}, stdout=run.stdout,
               stderr=show_sizes("three.dat", *three.sizes) + run.stderr,
               outputs={"pelmor.dst": run.report, "stdupgma.tre": run.files["stdupgma.tre"]})

    # --help and --version answer before any other option is looked at, a
    # bad value or an unknown letter included.
    write_case("help_prints_the_usage_before_anything_else", ["-q", "--help", "-r99999", "-fexample.dat"],
               files=ex_files, stdout=USAGE, outputs={"pelmor.dst": older})
    write_case("version_answers_before_anything_else", ["-o", "-s99999", "--version"],
               files=ex_files, stdout="pelmor %s\n" % version(), outputs={"pelmor.dst": older})

    # Answers from a pipe that a question never takes (yes | pelmor): the
    # 100th refused answer in a row ends the run, with exit status 1.
    write_case("endless_yes_at_the_seed_prompt_ends_after_100_answers",
               ["-o", "-ds", "-tn", "-r10", "-fexample.dat"], stdin="y\n" * 1000, files=ex_files,
               stderr=show_sizes("example.dat", *example.sizes) + ASK_SEED * 100 + ENDLESS,
               status=1, outputs={"pelmor.dst": older})
    write_case("hundred_refused_confirmations_end_the_run", ["-fexample.dat"], stdin="x\n" * 100 + "y\n",
               files=ex_files, stderr=show_sizes("example.dat", *example.sizes) * 100 + ENDLESS,
               status=1, outputs={"pelmor.dst": older})
    write_case("hundred_refused_answers_to_the_change_question_end_the_run", ["-fexample.dat"],
               stdin="n\n" + "\n" * 100 + "n\n", files=ex_files,
               stderr=show_sizes("example.dat", *example.sizes) + ASK_CHANGE * 100 + ENDLESS,
               status=1, outputs={"pelmor.dst": older})
    # 99 refused answers at each question in turn, then one it takes: the
    # count is of one question's answers in a row, and the run goes on.
    two = data_file(["Alpha", "Beta"], 0, [("L1", [[0.9, 0.1], [0.2, 0.8]], [30, 40])])
    run = Pelmor(three, "three.dat", bstddst=True, bnjt=True, replications=3, seed=-3)
    write_case("ninety_nine_refused_answers_at_each_question_then_the_run", ["-ds", "-tn", "-r3", "-ftwo.dat"],
               stdin="x\n" * 99 + "n\n" + "q\n" * 99 + "y\n" + "three.dat\n" + "\n" * 99 + "Y\n" +
               "7\n" * 99 + "-3\n",
               files={"two.dat": two.text, "three.dat": three.text}, stdout=run.stdout,
               stderr=show_sizes("two.dat", *two.sizes) * 100 + ASK_CHANGE * 100 + ASK_FILE +
               show_sizes("three.dat", *three.sizes) * 100 + ASK_SEED * 100 + run.stderr,
               outputs={"pelmor.dst": run.report, "stdnj.tre": run.files["stdnj.tre"]})

    # The unbiased estimates divide by n - 1: a sample of 0 genes (which
    # gave heterozygosity 0 at 0.5/0.5 and a distance between identical
    # populations) or of 1.5 (which stopped at an internal check naming no
    # population) is refused with its population and its locus.
    for name, sizes_at_the_refused_locus in (
            ("sample_size_0_refused_naming_its_population_and_locus", [50, 0, 60]),
            ("sample_size_1_5_refused_naming_its_population_and_locus", [50, 60, 1.5])):
        small = data_file(["North", "South", "East"], 1, [
            ("ADA", [[0.60, 0.40], [0.55, 0.45], [0.70, 0.30]], [100, 80, 120]),
            ("PGM1", [[0.5, 0.5], [0.5, 0.5], [0.40, 0.60]], sizes_at_the_refused_locus)])
        run = Pelmor(small, "small.dat", bstddst=True)
        assert run.status == 1
        write_case(name, ["-o", "-ds", "-fsmall.dat"], stdin="y\n",
                   files={"small.dat": small.text, "pelmor.dst": older}, stdout=run.stdout,
                   stderr=show_sizes("small.dat", *small.sizes) + run.stderr, status=1,
                   outputs={"pelmor.dst": older})


def hostile_cases():
    """Data files no user means to give; every expected text is the format's
    own messages, in the order the stages print them."""
    fail_getnum = "\r pelmor:(getnum) fail to obtain parameters from the file\n"
    fail_prepgn = "\r pelmor:(prepgn) fail to prepare summary statistics\n"

    def error(message):
        return "\n Run-Time Error: %s\n" % message

    # Bytes are bytes: a NUL or a byte above 127 in a name or a title is
    # kept; a name holding a NUL is printed up to it, as a C string is.
    text = ("/* names and titles with NUL bytes and bytes above 127 */\n"
            "#P = (Bi\0wa,Kiz\xe4ki \xff\xfe,\xc3\x85sa)\n"
            "@L Ad\0h \xe9\x80\n#A = 2\n0.5 0.5 20\n0.25 0.75 20\n0.125 0.875 20\n"
            "@L \xff\n#A = 1\n1 8 1 8 1 8\n")
    names = ["Bi", "Kiz\xe4ki \xff\xfe", "\xc3\x85sa"]
    odd = Data(names, 0, [("Ad\0h \xe9\x80", [[0.5, 0.5], [0.25, 0.75], [0.125, 0.875]], [20, 20, 20]),
                          ("\xff", [[1.0], [1.0], [1.0]], [8, 8, 8])], text)
    run = Pelmor(odd, "names.dat", bstddst=True, bupgma=True)
    write_case("nul_and_high_bytes_in_names_and_titles", ["-ds", "-tu", "-fnames.dat"], stdin="y\n",
               files={"names.dat": text}, stdout=run.stdout,
               stderr=show_sizes("names.dat", 3, 2, 2, 2) + run.stderr,
               outputs={"pelmor.dst": run.report, "stdupgma.tre": run.files["stdupgma.tre"]})

    # Counts far beyond 16 bits are refused, never wrapped.
    write_case("directive_number_of_200_digits", ["-fbig.dat"],
               files={"big.dat": "#P = %s\n@L a\n#A = 1\n1 5\n" % ("7" * 200)},
               stderr=error("\r getnum: a number above 65535 in a directive\n") + fail_getnum, status=1)
    write_case("loci_above_65535_announced", ["-fmany.dat"],
               files={"many.dat": "#P = 2\n#M = 65535\n@L a\n#A = 1\n1 5 1 5\n"},
               stderr=error("\r getnum: more than 65535 loci\n") + fail_getnum, status=1)
    write_case("populations_65535_announced", ["-fmany.dat"], stdin="y\n",
               files={"many.dat": "#P = 65535\n@L a\n#A = 1\n1 5 1 5\n"},
               stderr=show_sizes("many.dat", 65535, 1, 1, 1) +
               error("\r prepmm: more than 362 populations: their pairs do not fit the 16-bit counts\n") +
               "\r pelmor:(prepmm) fail to allocate memory\n", status=1)

    # A frequency of 200 digits is longer than a number token may be.
    write_case("frequency_of_200_digits", ["-flong.dat"], stdin="y\n",
               files={"long.dat": "#P = 2\n@L a\n#A = 1\n1 5 %s 5\n" % ("9" * 200)},
               stdout="\r prepgn: reading @L a\n",
               stderr=show_sizes("long.dat", 2, 1, 1, 1) +
               error("\r getgf: a number of more than 131 characters\n") +
               error("\r prepgn: fail to get allele frequency data\n") + fail_prepgn, status=1)

    # '1e308' is the two numbers 1 and 308: the first population's
    # frequencies are 1 and 308.
    write_case("exponent_reads_as_two_numbers", ["-fexp.dat"], stdin="y\n",
               files={"exp.dat": "#P = (a,b)\n@L L\n#A = 2\n1e308 0 10\n0.5 0.5 10\n"},
               stdout="\r prepgn: reading @L L\n",
               stderr=show_sizes("exp.dat", 2, 1, 1, 2) +
               "\r estss: sum of allele frequencies above upper bound at 1 population\n" +
               error("\r prepgn: fail to estimate summary statistics\n") + fail_prepgn, status=1)

    # A standard input without line ends, as /dev/zero gives: an answer is
    # read to 65536 characters at most, then the run stops.
    write_case("answer_without_line_end", ["-ftwo.dat"], stdin="\0" * 65537,
               files={"two.dat": "#P = 2\n@L a\n#A = 1\n1 5 1 5\n"},
               stderr=show_sizes("two.dat", 2, 1, 1, 1) +
               "\r pelmor: an answer line of more than 65536 characters: abort the execution.\n", status=1)

    # The data file under the name of an output: it is read, but never
    # written over (with -o it would be emptied, appended to it would no
    # longer read as data), whatever the run had written before.
    three = data_file(["North", "South", "East"], 1, [
        ("ADA", [[0.60, 0.40], [0.55, 0.45], [0.70, 0.30]], [100, 80, 120]),
        ("PGM1", [[0.50, 0.30, 0.20], [0.45, 0.35, 0.20], [0.40, 0.40, 0.20]], [50, 60, 40])])
    loading = "\r prepgn: reading @L ADA\n\r prepgn: reading @L PGM1\n"
    write_case("data_file_named_as_the_report", ["-o", "-fpelmor.dst"], stdin="y\n",
               files={"pelmor.dst": three.text}, stdout=loading,
               stderr=show_sizes("pelmor.dst", *three.sizes) +
               "\r pelmor: pelmor.dst is the input file: it is not written\n", status=1,
               outputs={"pelmor.dst": three.text})
    run = Pelmor(three, "stdupgma.tre", bstddst=True, bupgma=True)
    done = "\r pelmor: done for a UPGMA tree with standard genetic distances\n"
    assert run.stdout == loading + done
    write_case("data_file_named_as_a_tree_file", ["-ds", "-tu", "-fstdupgma.tre"], stdin="y\n",
               files={"stdupgma.tre": three.text}, stdout=loading,
               stderr=show_sizes("stdupgma.tre", *three.sizes) + run.stderr +
               "\r pelmor: stdupgma.tre is the input file: it is not written\n", status=1,
               outputs={"pelmor.dst": run.report, "stdupgma.tre": three.text})

    # Sample sizes of 131 digits, the longest number there is: the
    # corrected sums of squares, and every result after them, stay finite.
    huge = ["9" * 131, "1" + "0" * 130, "50"]
    text = "#P = (x,y,z)\n#M = 1\n@L L1\n#A = 2\n" + "".join(
        "%s %s %s\n" % (a, b, n) for (a, b), n in zip([("0.6", "0.4"), ("0.3", "0.7"), ("0.5", "0.5")], huge)) + \
        "@L L2\n#A = 3\n" + "".join(
            "%s %s %s %s\n" % (a, b, c, n)
            for (a, b, c), n in zip([("0.2", "0.3", "0.5"), ("0.1", "0.1", "0.8"), ("0.4", "0.4", "0.2")], huge))
    sizes = [float(n) for n in huge]
    big = Data(["x", "y", "z"], 1, [("L1", [[0.6, 0.4], [0.3, 0.7], [0.5, 0.5]], sizes),
                                    ("L2", [[0.2, 0.3, 0.5], [0.1, 0.1, 0.8], [0.4, 0.4, 0.2]], sizes)], text)
    run = Pelmor(big, "huge.dat", True, True, True, True, replications=4, seed=-3)
    assert all(c not in run.report for c in ("inf", "nan"))
    write_case("sample_sizes_of_131_digits_stay_finite", ["-ds", "-da", "-tu", "-tn", "-r4", "-s3", "-fhuge.dat"],
               stdin="y\n", files={"huge.dat": text}, stdout=run.stdout,
               stderr=show_sizes("huge.dat", 3, 3, 2, 3) + run.stderr,
               outputs=dict(run.files, **{"pelmor.dst": run.report}))


if __name__ == "__main__":
    main()
