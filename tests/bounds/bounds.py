#!/usr/bin/env python3
"""Resource bounds of the readers: time and peak memory grow in proportion to the input.

Each case runs a program on an input of n and of 4n lines (or samples, or OTUs)
and measures the CPU time and the peak resident memory of the run (the least of
three runs). Growth in proportion to the input gives ratios near 4; a step that
is quadratic in the input gives 16. A case fails when either ratio passes 8, or
when the program does not end as the case expects. A case whose n is a number
of threads, on the same input, must not grow with it: its peak memory may not
grow past twice (its CPU time is shown, not bounded: idle threads cost some).
No wall-clock limit.

    bounds.py BUILD_DIR [--sanitized] [--slow | CASE ...]

Without cases it runs the quick ones; --slow runs the slow ones. --sanitized
(a build under a sanitizer) passes over the cases that measure htslib's
reading of a header: the sanitizers' realloc copies every block it grows,
which makes htslib's growing of its list of samples quadratic.
"""
import os
import subprocess
import sys
import tempfile

most_growth = 8.0
runs = 3


# The inputs are written line by line: this process must stay small, since a
# child's peak memory counts what it had at the fork.

def genepop_one_population(n):
    """A GENEPOP file of n individuals in one population, three diploid loci."""
    genotypes = ["0101 0102 0202", "0102 0202 0101", "0202 0101 0102", "0101 0000 0102"]
    yield "one population of %d individuals\nL1, L2, L3\nPop\n" % n
    for i in range(n):
        yield "i%d , %s\n" % (i, genotypes[i % 4])


def caterpillar_tree_file(n):
    """The tree file of a tree over n OTUs that is one long ladder: the deepest tree there is."""
    yield "%d otus  0 replications\n" % n
    for k in range(1, n + 1):
        yield "%d P%d\n" % (k, k)
    top = 2 * n - 2
    yield "%d and %d  1.000000  0\n" % (n, top)
    for inner in range(top, n + 1, -1):
        yield "%d and %d  1.000000  0\n%d and %d  1.000000  0\n" % (inner, inner - 1, inner, inner - n + 1)
    yield "%d and 1  1.000000  0\n%d and 2  1.000000  0\n" % (n + 1, n + 1)


def tree_file_of_lines(n):
    """A tree file of n lines that announces more OTUs than a tree file may hold."""
    yield "%d otus  0 replications\n" % n
    for k in range(1, n):
        yield "%d P%d\n" % (k, k)


def vcf_one_population(n):
    """A VCF of n sites whose four samples form one population (the map one_population.map)."""
    yield ("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n"
           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\n" % (n + 1))
    genotypes = ["0/1\t0/0\t1/1\t0/1", "0/0\t0/1\t0/1\t1/1", "1/1\t0/1\t0/0\t0/0"]
    for i in range(n):
        yield "chr1\t%d\t.\tA\tG\t.\tPASS\t.\tGT\t%s\n" % (i + 1, genotypes[i % 3])


def vcf_header_of_samples(n):
    """A VCF header of n samples and no site (the map two_samples.map names two of them)."""
    yield ("##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT")
    for i in range(n):
        yield "\ts%d" % i
    yield "\n"


def vcf_of_a_large_tag_index(_threads):
    """A VCF of 20 sites whose header gives GT the index 4,000,000, which htslib
    holds as a table of that many entries (the same file for every n)."""
    yield ("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100>\n"
           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\",IDX=4000000>\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts0\ts1\n")
    for i in range(20):
        yield "chr1\t%d\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\t1/1\n" % (i + 1)


def popmap_of_samples(n):
    """A population map of n samples over four populations, eight of which the VCF four_herds.vcf has."""
    yield "sample\tpop\n"
    for herd in ("north", "south", "east", "west"):
        yield "%s1\t%s\n%s2\t%s\n" % (herd[0], herd, herd[0], herd)
    for i in range(n - 8):
        yield "x%d\t%s\n" % (i, ("north", "south", "east", "west")[i % 4])


vcf_fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pelmor-vcf", "fixtures")

# name: (program, arguments before the input file, generator, n, expected exit
# status); "{n}" in an argument is the size of the run.
CASES = {
    "genepop_million_lines_one_population": (
        "tools/pelmor-genepop/pelmor-genepop", [], genepop_one_population, 250000, 0),
    "tree_file_deepest_tree_of_most_otus": (
        "tools/pelmor-tree/pelmor-tree", ["--nj", "--svg", "{folder}/tree.svg"],
        caterpillar_tree_file, 8192, 0),
    "tree_file_deepest_upgma_tree": (
        "tools/pelmor-tree/pelmor-tree", ["--upgma"], caterpillar_tree_file, 8192, 0),
    "tree_file_million_lines": (
        "tools/pelmor-tree/pelmor-tree", ["--nj"], tree_file_of_lines, 250000, 1),
    # The header is read once, not once per thread: no site is left, after
    # the samples were matched.
    "vcf_header_of_most_samples": (
        "tools/pelmor-vcf/pelmor-vcf", ["--threads", "4", "--popmap", "{folder}/two_samples.map"],
        vcf_header_of_samples, 62500, 1),
    "vcf_header_whatever_the_threads": (
        "tools/pelmor-vcf/pelmor-vcf", ["--threads", "{n}", "--popmap", "{folder}/two_samples.map"],
        vcf_of_a_large_tag_index, 2, 0),
    # Slower (about 20 seconds each): run by CI's bounds step, not the test suite.
    "vcf_million_lines_one_population": (
        "tools/pelmor-vcf/pelmor-vcf", ["--max-loci", "1000", "--popmap", "{folder}/one_population.map"],
        vcf_one_population, 250000, 0),
    "popmap_million_samples": (
        "tools/pelmor-vcf/pelmor-vcf", [os.path.join(vcf_fixtures, "four_herds.vcf"), "--popmap"],
        popmap_of_samples, 250000, 0),
}
slow = {"vcf_million_lines_one_population", "popmap_million_samples"}
not_under_sanitizers = {"vcf_header_of_most_samples", "vcf_header_whatever_the_threads"}
# Cases whose n is a number of threads.
of_threads = {"vcf_header_whatever_the_threads"}
most_growth_with_threads = 2.0


def measure(command, status):
    """Least CPU seconds and peak resident kilobytes of `runs` runs."""
    best_time, best_memory = None, None
    for _ in range(runs):
        with tempfile.TemporaryFile() as stderr:
            child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr)
            _, code, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(code)
            stderr.seek(0)
            said = stderr.read().decode(errors="replace")
        if child.returncode != status:
            raise AssertionError("%s: exit status %d, not %d\n%s"
                                 % (" ".join(command), child.returncode, status, said[-500:]))
        seconds = usage.ru_utime + usage.ru_stime
        best_time = seconds if best_time is None else min(best_time, seconds)
        best_memory = usage.ru_maxrss if best_memory is None else min(best_memory, usage.ru_maxrss)
    return best_time, best_memory


def run_case(build, name):
    program, arguments, generate, n, status = CASES[name]
    figures = []
    with tempfile.TemporaryDirectory(prefix="pelmor_bounds_") as folder:
        with open(os.path.join(folder, "one_population.map"), "w") as f:
            f.write("a p\nb p\nc p\nd p\n")
        with open(os.path.join(folder, "two_samples.map"), "w") as f:
            f.write("s0 p\ns1 p\n")
        for size in (n, 4 * n):
            path = os.path.join(folder, "input")
            with open(path, "w") as f:
                f.writelines(generate(size))
            command = ([os.path.join(build, program)] + [a.format(folder=folder, n=size) for a in arguments]
                       + [path])
            figures.append(measure(command, status))
    (time_n, memory_n), (time_4n, memory_4n) = figures
    time_growth = time_4n / max(time_n, 0.01)
    memory_growth = memory_4n / memory_n
    print("%s: n=%d: %.3f s %d KB; 4n: %.3f s %d KB; growth: time %.1f, memory %.1f"
          % (name, n, time_n, memory_n, time_4n, memory_4n, time_growth, memory_growth))
    problems = []
    bound, what = (most_growth_with_threads, "threads") if name in of_threads else (most_growth, "the input")
    if time_growth > bound and name not in of_threads:
        problems.append("%s: CPU time grows %.1f times for 4 times %s" % (name, time_growth, what))
    if memory_growth > bound:
        problems.append("%s: peak memory grows %.1f times for 4 times %s" % (name, memory_growth, what))
    return problems


def main():
    build = sys.argv[1]
    wanted = [argument for argument in sys.argv[2:] if argument != "--sanitized"]
    sanitized = "--sanitized" in sys.argv[2:]
    if not wanted or wanted == ["--slow"]:
        wanted = [name for name in CASES if (name in slow) == (wanted == ["--slow"])]
    if sanitized:
        wanted = [name for name in wanted if name not in not_under_sanitizers]
    names = [name for name in wanted if os.path.exists(os.path.join(build, CASES[name][0]))]
    problems = []
    for name in names:
        problems += run_case(build, name)
    if problems:
        print("\n".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
