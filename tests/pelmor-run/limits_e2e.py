"""pelmor-run under the process's own memory limits: a run that needs more
than they leave is refused before it allocates, with both sizes in words,
whatever memory the machine has.

    python3 limits_e2e.py PELMOR_RUN PELMOR_VCF [--sanitized]

A sanitizer reserves terabytes of address space for itself and cannot start
under such a limit: under one the test is skipped (77).
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

PELMOR_RUN, PELMOR_VCF = sys.argv[1:3]
if "--sanitized" in sys.argv[3:]:
    print("skipped: a sanitizer's shadow memory does not fit under an address-space limit")
    sys.exit(77)

GB = 1000 ** 3
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def under_limit(kind, limit):
    def apply():
        resource.setrlimit(kind, (limit, limit))
    return apply


def write_data_file(path, populations, loci):
    """Every population alike at every locus: the records alone matter."""
    with open(path, "w") as f:
        f.write("#P = {}\n".format(populations))
        for locus in range(loci):
            f.write("@L L{}\n#A = 2\n".format(locus) + "0.5 0.5 20\n" * populations)


def sizes_of(message):
    """The bytes of "needs 4.2 GB, 1.3 GB available", as the words round them."""
    units = {"bytes": 1, "byte": 1, "kB": 1e3, "MB": 1e6, "GB": 1e9, "TB": 1e12}
    found = re.search(r"needs ([0-9.]+) (\S+), ([0-9.]+) (\S+) available", message)
    if not found:
        return None
    return float(found.group(1)) * units[found.group(2)], float(found.group(3)) * units[found.group(4)]


def case_records_beyond_a_limit(work):
    # 362 populations: 65,341 pairs, two sums of 8 bytes per pair and locus,
    # about 1.06 MB a locus and 4.2 GB for 4,000 loci.
    write_data_file(os.path.join(work, "wide.dat"), 362, 4000)
    for kind, name in ((resource.RLIMIT_AS, "address space"), (resource.RLIMIT_DATA, "data")):
        result = subprocess.run([PELMOR_RUN, "-q", "-o", "out", "-d", "ds", "wide.dat"], cwd=work,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                                preexec_fn=under_limit(kind, 2 * GB))
        stderr = result.stderr.decode(errors="replace")
        start = ("pelmor-run: wide.dat: not enough memory for the records of 362 populations and 4000 loci: "
                 "the run needs 4.2 GB, ")
        check(result.returncode == 1 and stderr.startswith(start) and
              stderr.endswith(" available; use blocks or fewer populations\n") and stderr.count("\n") == 1,
              "{}: {} {!r}".format(name, result.returncode, stderr))
        sizes = sizes_of(stderr)
        check(sizes is not None and sizes[1] <= 2 * GB, "{}: the limit's room: {!r}".format(name, stderr))
        check(not os.path.exists(os.path.join(work, "out")), name + ": nothing written")


def write_wide_vcf(path, populations, sites):
    """One diploid sample per population, every site polymorphic."""
    with open(path, "w") as f:
        f.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=1000>\n")
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] +
                           ["s{}".format(p) for p in range(populations)]) + "\n")
        for site in range(sites):
            calls = ["0/1" if (p + site) % 3 else "0/0" for p in range(populations)]
            f.write("\t".join(["chr1", str(site + 1), ".", "A", "G", ".", "PASS", ".", "GT"] + calls) + "\n")
    with open(path + ".map", "w") as f:
        f.writelines("s{0}\tp{0}\n".format(p) for p in range(populations))


def case_sums_beyond_a_limit(work):
    # 362 populations and a block per site: every block holds each pair
    # term of 65,341 pairs, some 4.7 MB; 16 blocks some 75 MB, against a
    # data limit of 40 MB.
    write_wide_vcf(os.path.join(work, "wide.vcf"), 362, 16)
    made = subprocess.run([PELMOR_VCF, "--popmap", "wide.vcf.map", "--sums", "wide.sums", "--block-sites", "1",
                           "wide.vcf"], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    check(made.returncode == 0, "pelmor-vcf: {!r}".format(made.stderr))
    result = subprocess.run([PELMOR_RUN, "-q", "-o", "out", "--sums", "wide.sums"], cwd=work,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                            preexec_fn=under_limit(resource.RLIMIT_DATA, 40 * 1000 ** 2))
    stderr = result.stderr.decode(errors="replace")
    check(result.returncode == 1 and
          stderr.startswith("pelmor-run: wide.sums: not enough memory for the sums of 1 file: the run needs ") and
          stderr.endswith(" available; use larger blocks or fewer populations\n"), "sums: {!r}".format(stderr))
    sizes = sizes_of(stderr)
    check(sizes is not None and sizes[0] > 70e6 and sizes[1] <= 40e6, "sums: the sizes: {!r}".format(stderr))
    check(not os.path.exists(os.path.join(work, "out")), "sums: nothing written")
    # The blocks as they grow, on one thread (whose stack counts too).
    result = subprocess.run([PELMOR_VCF, "--threads", "1", "--popmap", "wide.vcf.map", "--sums", "small.sums",
                             "--block-sites", "1", "wide.vcf"], cwd=work, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=300,
                            preexec_fn=under_limit(resource.RLIMIT_DATA, 60 * 1000 ** 2))
    stderr = result.stderr.decode(errors="replace")
    check(result.returncode == 1 and re.fullmatch(
        r"pelmor-vcf: wide\.vcf:chr1:\d+: not enough memory for the sums of \d+ blocks: the run needs [0-9.]+ MB, "
        r"[0-9.]+ (MB|kB|bytes?) available; use larger blocks or fewer populations\n", stderr) is not None,
          "growing blocks: {!r}".format(stderr))
    check(not os.path.exists(os.path.join(work, "small.sums")), "growing blocks: no sums file")


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    for case, function in CASES.items():
        with tempfile.TemporaryDirectory() as work:
            function(work)
    for failure in failures:
        print("FAILED:", failure)
    print("{} failed".format(len(failures)) if failures else "limits: every case passed")
    sys.exit(1 if failures else 0)
