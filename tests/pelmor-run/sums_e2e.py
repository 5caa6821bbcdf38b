"""Sums files end to end: a VCF of three contigs summed whole and in shards
(by contig, and one contig cut by region at a block boundary), merged by
pelmor-run --sums into the same bytes as one run, damaged and disagreeing
files refused by name, and the Snakemake workflow on 4 jobs.

    python3 sums_e2e.py PELMOR_RUN PELMOR_VCF SOURCE_DIR CASE

The workflow case needs Debian's snakemake (and bgzip and bcftools to index
the file): without it the case is skipped (77), except under CI, which
installs it.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, PELMOR_VCF, SOURCE = sys.argv[1:4]
SKIPPED = 77

failures = []

# Three contigs of uneven size; 4 populations of 3 diploid samples.
CONTIGS = [("chr1", 9000), ("chr2", 2500), ("chr3", 4000)]
POPULATIONS = ["north", "south", "east", "west"]
SAMPLES = ["{}{}".format(population, k) for population in POPULATIONS for k in range(1, 4)]
BLOCK_BP = 1000
RUN_OPTIONS = ["-b", "40", "-s", "7", "--jackknife", "-t", "nj,upgma", "-d", "ds,da,reynolds,provesti"]


def check(condition, what):
    if not condition:
        failures.append(what)


def run(program, arguments, cwd):
    return subprocess.run([program] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def ran(program, arguments, cwd):
    result = run(program, arguments, cwd)
    check(result.returncode == 0, "{} {}: {}".format(os.path.basename(program), " ".join(arguments),
                                                     result.stderr.decode(errors="replace")))
    return result


def write_vcf(path):
    """Biallelic and a few triallelic sites, some calls missing, in contig order."""
    draw = random.Random(30)
    lines = ["##fileformat=VCFv4.2"]
    lines += ["##contig=<ID={},length={}>".format(name, length) for name, length in CONTIGS]
    lines.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    lines.append("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] + SAMPLES))
    for name, length in CONTIGS:
        for position in sorted(draw.sample(range(1, length + 1), length // 120)):
            alt = "G,T" if draw.random() < 0.1 else "G"
            alleles = 3 if "," in alt else 2
            frequencies = [[draw.random() for _ in range(alleles)] for _ in POPULATIONS]
            calls = []
            for sample in range(len(SAMPLES)):
                weights = frequencies[sample // 3]
                pair = [draw.choices(range(alleles), weights)[0] for _ in range(2)]
                calls.append("./." if draw.random() < 0.03 else "{}/{}".format(*pair))
            lines.append("\t".join([name, str(position), ".", "A", alt, ".", "PASS", ".", "GT"] + calls))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def make_input(work):
    write_vcf(os.path.join(work, "g.vcf"))
    with open(os.path.join(work, "map.txt"), "w") as f:
        f.writelines("{}\t{}\n".format(sample, sample.rstrip("123")) for sample in SAMPLES)
    subprocess.run(["bgzip", "-f", "g.vcf"], cwd=work, check=True)
    subprocess.run(["bcftools", "index", "g.vcf.gz"], cwd=work, check=True)


def sums(work, output, extra):
    ran(PELMOR_VCF, ["--popmap", "map.txt", "--sums", output, "--block-bp", str(BLOCK_BP)] + extra + ["g.vcf.gz"],
        work)


def folder(path):
    found = {}
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), "rb") as f:
            found[name] = f.read()
    return found


def without_inputs(summary):
    """summary.txt but the lines naming the files read and the output folder."""
    kept = [line for line in summary.decode().split("\n")
            if not line.startswith(("sums files\t", "output folder\t", "genotype file\t", "data file\t"))]
    return "\n".join(kept)


def without_title(nexus):
    """A NEXUS file but its title comment, which names the file read."""
    return b"\n".join(line for line in nexus.split(b"\n") if not line.startswith(b"[pelmor-run "))


def same_results(a, b, what, leave_out=(), titles=True):
    first, second = folder(a), folder(b)
    for files in (first, second):
        for name in leave_out:
            files.pop(name, None)
    check(sorted(first) == sorted(second), "{}: other files: {} against {}".format(what, sorted(first), sorted(second)))
    for name in sorted(set(first) & set(second)):
        if name == "summary.txt":
            check(without_inputs(first[name]) == without_inputs(second[name]), "{}: summary.txt differs".format(what))
        elif name.endswith(".nex") and not titles:
            check(without_title(first[name]) == without_title(second[name]), "{}: {} differs".format(what, name))
        else:
            check(first[name] == second[name], "{}: {} differs".format(what, name))


def case_shards_merge_into_one_run(work):
    make_input(work)
    sums(work, "whole.sums", [])
    sums(work, "chr1a.sums", ["--region", "chr1:1-4000"])
    sums(work, "chr1b.sums", ["--region", "chr1:4001-9000"])
    for name, _ in CONTIGS[1:]:
        sums(work, name + ".sums", ["--region", name])
    ran(PELMOR_RUN, ["-q", "-o", "whole"] + RUN_OPTIONS + ["--sums", "whole.sums"], work)
    ran(PELMOR_RUN, ["-q", "-o", "shards"] + RUN_OPTIONS + ["--sums", "chr1a.sums", "chr1b.sums", "chr2.sums",
                                                            "chr3.sums"], work)
    same_results(os.path.join(work, "whole"), os.path.join(work, "shards"), "four shards")
    # The same sums as pelmor-run's own blocks of the VCF.
    ran(PELMOR_RUN, ["-q", "-o", "direct", "--popmap", "map.txt", "--block-bp", str(BLOCK_BP)] + RUN_OPTIONS +
        ["g.vcf.gz"], work)
    same_results(os.path.join(work, "whole"), os.path.join(work, "direct"), "the VCF itself",
                 leave_out=("missing.tsv", "summary.txt"), titles=False)


def refusal(work, files):
    result = run(PELMOR_RUN, ["-q", "-o", "out", "--sums"] + files, work)
    return result.returncode, result.stderr.decode(errors="replace")


def case_damaged_and_disagreeing_files_refused(work):
    make_input(work)
    sums(work, "chr1.sums", ["--region", "chr1"])
    sums(work, "chr2.sums", ["--region", "chr2"])
    with open(os.path.join(work, "chr2.sums"), "rb") as f:
        good = f.read()
    with open(os.path.join(work, "cut.sums"), "wb") as f:
        f.write(good[:-10])
    flipped = bytearray(good)
    flipped[-12] ^= 1
    with open(os.path.join(work, "flipped.sums"), "wb") as f:
        f.write(bytes(flipped))
    with open(os.path.join(work, "other_map.txt"), "w") as f:
        f.writelines("{}\t{}\n".format(sample, sample.rstrip("123").replace("west", "coast")) for sample in SAMPLES)
    ran(PELMOR_VCF, ["--popmap", "other_map.txt", "--sums", "renamed.sums", "--block-bp", str(BLOCK_BP),
                     "--region", "chr2", "g.vcf.gz"], work)
    sums(work, "filtered.sums", ["--region", "chr2", "--biallelic"])
    ran(PELMOR_VCF, ["--popmap", "map.txt", "--sums", "wider.sums", "--block-bp", "500", "--region", "chr2",
                     "g.vcf.gz"], work)
    size = len(good)
    cases = [
        (["chr1.sums", "cut.sums"], "cut.sums: is truncated: its header promises {} bytes, and it has {}\n".format(
            size, size - 10)),
        (["chr1.sums", "flipped.sums"], "flipped.sums: is corrupted: its checksum does not match its contents\n"),
        (["chr1.sums", "map.txt"], "map.txt: is not a pelmor sums file (made by pelmor-vcf --sums)\n"),
        (["chr1.sums", "renamed.sums"],
         "renamed.sums: has other populations than chr1.sums: population 4 is 'coast' here and 'west' there\n"),
        (["chr1.sums", "filtered.sums"],
         "filtered.sums: was made with the filters --biallelic, and chr1.sums with no filters\n"),
        (["chr1.sums", "wider.sums"],
         "wider.sums: was cut into blocks with --block-bp 500, and chr1.sums with --block-bp 1000\n"),
        (["chr2.sums", "chr1.sums", "chr2.sums"],
         "chr2.sums: has sites of chr2, which the files before it have already ended: give the files in site "
         "order, each contig in one file or in files that follow each other\n"),
    ]
    for files, expected in cases:
        status, stderr = refusal(work, files)
        check(status == 1 and stderr == expected, "{}: {} {!r}".format(" ".join(files), status, stderr))
    check(not os.path.exists(os.path.join(work, "out")), "nothing written")
    # pelmor-vcf never writes its sums over its own input.
    result = run(PELMOR_VCF, ["--popmap", "map.txt", "--sums", "g.vcf.gz", "g.vcf.gz"], work)
    check(result.returncode == 1 and result.stderr.decode() ==
          "pelmor-vcf: g.vcf.gz: is the VCF file read: give the sums another name\n",
          "sums over the input: {!r}".format(result.stderr))


def case_workflow_on_four_jobs_gives_the_single_run(work):
    if shutil.which("snakemake") is None:
        if os.environ.get("CI"):
            check(False, "snakemake is missing (Debian's snakemake, listed in .ci/packages/workflow.txt)")
            return
        print("skipped: snakemake is not installed (Debian's snakemake)")
        sys.exit(SKIPPED)
    make_input(work)
    sums(work, "whole.sums", [])
    ran(PELMOR_RUN, ["-q", "-o", "single"] + RUN_OPTIONS + ["--sums", "whole.sums"], work)
    # A name the shell would run as commands: the configuration's values
    # must reach the programs as they stand.
    hostile = "map $(touch pwned) `touch pwned`; touch pwned.txt"
    shutil.copy(os.path.join(work, "map.txt"), os.path.join(work, hostile))
    config = os.path.join(work, "config.yaml")
    with open(config, "w") as f:
        f.write("vcf: g.vcf.gz\npopmap: '{}'\nout: gathered\nwork: shards\n".format(hostile))
        f.write("block_bp: {}\nregion_bp: 3000\nvcf_options: []\n".format(BLOCK_BP))
        f.write("run_options: [{}]\n".format(", ".join('"{}"'.format(option) for option in RUN_OPTIONS)))
        f.write("pelmor_vcf: {}\npelmor_run: {}\n".format(PELMOR_VCF, PELMOR_RUN))
    result = subprocess.run(["snakemake", "-s", os.path.join(SOURCE, "workflow", "Snakefile"), "--configfile",
                             config, "--cores", "4", "--directory", work, "--quiet"], cwd=work,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    check(result.returncode == 0, "snakemake: " + result.stderr.decode(errors="replace")[-3000:])
    # chr1 in three regions, chr2 in one, chr3 in two: six jobs.
    shards = sorted(os.listdir(os.path.join(work, "shards"))) if os.path.isdir(os.path.join(work, "shards")) else []
    check(len(shards) == 6, "the shards: {}".format(shards))
    check(not any(name.startswith("pwned") for name in os.listdir(work)), "a value of the configuration ran")
    if result.returncode == 0:
        # Snakemake marks a folder it made with a time stamp of its own.
        same_results(os.path.join(work, "single"), os.path.join(work, "gathered"), "the workflow",
                     leave_out=(".snakemake_timestamp",))


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    case = sys.argv[4]
    with tempfile.TemporaryDirectory() as work:
        CASES[case](work)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)
