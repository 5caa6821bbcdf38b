"""pelmor-run over genome blocks of a VCF (--block-bp, --block-sites).

    python3 blocks_e2e.py PELMOR_RUN CASE

The VCF: five populations of four or five diploid samples, 36 sites over
three contigs (chr1 of 1000 bases, chr2 of 500, chr3 of 800), among them
triallelic sites and sites where every sample is 0/0 (monomorphic).

one_site_blocks_are_the_data_file_path: with --block-sites 1 every block is
a site and the bootstrap draws blocks as it draws loci, so every file of the
run over the converted data file (matrices, trees, supports, consensus
trees, pairs.tsv with its intervals, gst.tsv, the drawings) comes out with
the same bytes; only summary.txt, the NEXUS comment naming the input and
data.dat differ.

jackknife_matches_a_delete_one_block_loop: with windows of 200 bases (blocks
of 1 to 6 sites), D_jack_se of every pair and distance is the weighted block
jackknife of the runs on the VCF without each block's sites in turn,
computed here from those runs' distances.

faults_are_refused_in_words: unsorted sites and a contig that comes back
(told at the site, as the converter tells a fault of the file), a data
file, two block sizes, a block of no size, --max-loci.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

PELMOR_RUN, CASE = sys.argv[1], sys.argv[2]
POPULATIONS = ["Alpha", "Beta", "Gamma", "Delta", "Epsilon"]
SAMPLES = ["s{}".format(i) for i in range(24)]
CONTIGS = [("chr1", 1000), ("chr2", 500), ("chr3", 800)]
ALL = "ds,da,nei72,dm,chord,reynolds,edwards,rogers,provesti"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def sites():
    rng = random.Random(3)
    made = []
    for contig, length in CONTIGS:
        for position in sorted(rng.sample(range(1, length), 12)):
            alt = "T" if rng.random() < 0.8 else "T,G"
            alleles = 2 if alt == "T" else 3
            monomorphic = rng.random() < 0.1
            calls = ["0/0" if monomorphic else "{}/{}".format(rng.randrange(alleles), rng.randrange(alleles))
                     for _ in SAMPLES]
            made.append((contig, position, "\t".join([contig, str(position), ".", "A", alt, ".", "PASS", ".", "GT"] + calls)))
    return made


def vcf_text(lines):
    head = ["##fileformat=VCFv4.2"] + ["##contig=<ID={},length={}>".format(c, n) for c, n in CONTIGS]
    head.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    head.append("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] + SAMPLES))
    return "\n".join(head + list(lines)) + "\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def run(work, vcf, out, *options):
    result = subprocess.run([PELMOR_RUN, "-q", "--popmap", os.path.join(work, "map.txt"), *options, "-o",
                             os.path.join(work, out), vcf], capture_output=True, timeout=300)
    return result.returncode, result.stderr.decode(errors="replace")


def pairs_table(folder):
    lines = open(os.path.join(folder, "pairs.tsv")).read().splitlines()
    header = lines[0].split("\t")
    return {row.split("\t")[0]: dict(zip(header, row.split("\t"))) for row in lines[1:]}


def one_site_blocks_are_the_data_file_path(work, vcf, made):
    options = ["-d", ALL, "-t", "upgma,nj", "-b", "40", "--write-replicates"]
    code, err = run(work, vcf, "loci", *options)
    check(code == 0, "the data-file path: " + err)
    code, err = run(work, vcf, "blocks", "--block-sites", "1", *options)
    check(code == 0, "one-site blocks: " + err)
    loci, blocks = os.path.join(work, "loci"), os.path.join(work, "blocks")
    expected = sorted(set(os.listdir(loci)) - {"data.dat", "summary.txt"})
    check(sorted(set(os.listdir(blocks)) - {"summary.txt"}) == expected, "the same files")
    compared = 0
    for name in expected:
        if name.endswith(".nex") or not os.path.exists(os.path.join(blocks, name)):
            continue
        same = open(os.path.join(loci, name), "rb").read() == open(os.path.join(blocks, name), "rb").read()
        check(same, name + " differs between the data file and one-site blocks")
        compared += 1
    check(compared > 100, "every distance's files compared")
    summary = open(os.path.join(blocks, "summary.txt")).read()
    check("sites\t36 (" in summary and "blocks\t36 on 3 contigs, of at most 1 site each;" in summary,
          "summary.txt tells the sites and blocks:\n" + summary)


def busing(full, deleted, sizes):
    n, total = len(sizes), sum(sizes)
    estimate = n * full - sum((1 - m / total) * t for m, t in zip(sizes, deleted))
    variance = sum((total / m * full - (total / m - 1) * t - estimate) ** 2 / (total / m - 1)
                   for m, t in zip(sizes, deleted)) / n
    return math.sqrt(variance)


def jackknife_matches_a_delete_one_block_loop(work, vcf, made):
    distances = "ds,da,chord,reynolds,rogers"
    code, err = run(work, vcf, "whole", "-d", distances, "-t", "none", "--block-bp", "200", "--jackknife")
    check(code == 0, err)
    whole = pairs_table(os.path.join(work, "whole"))
    windows = []
    for contig, position, _ in made:
        key = (contig, (position - 1) // 200)
        if key not in windows:
            windows.append(key)
    sizes = [sum(1 for c, p, _ in made if (c, (p - 1) // 200) == key) for key in windows]
    check(len(windows) >= 10 and min(sizes) != max(sizes), "uneven blocks: {}".format(sizes))
    runs = []
    for k, key in enumerate(windows):
        kept = [line for c, p, line in made if (c, (p - 1) // 200) != key]
        path = write(os.path.join(work, "without{}.vcf".format(k)), vcf_text(kept))
        code, err = run(work, path, "without{}".format(k), "-d", distances, "-t", "none", "--block-bp", "200")
        check(code == 0, err)
        runs.append(pairs_table(os.path.join(work, "without{}".format(k))))
    for pair, row in whole.items():
        for distance in distances.split(","):
            expected = busing(float(row[distance]), [float(r[pair][distance]) for r in runs], sizes)
            got = float(row[distance + "_jack_se"])
            check(abs(got - expected) <= 1e-12 + 1e-9 * expected,
                  "{} {}: D_jack_se {!r}, the delete-one-block loop {!r}".format(pair, distance, got, expected))


def faults_are_refused_in_words(work, vcf, made):
    lines = [line for _, _, line in made]
    unsorted = write(os.path.join(work, "unsorted.vcf"), vcf_text([lines[1], lines[0]] + lines[2:]))
    back = write(os.path.join(work, "back.vcf"), vcf_text(lines[:6] + lines[12:24] + lines[6:12]))
    first, second = made[0][1], made[1][1]
    cases = [
        (unsorted, ["--block-bp", "100"],
         "{}:chr1:{}: the sites of chr1 are not sorted by position ({} after {}), and the blocks need "
         "them sorted (sort the file with bcftools sort)\n".format(unsorted, first, first, second)),
        (back, ["--block-sites", "4"],
         "{}:chr1:{}: contig chr1 comes again after chr2: the blocks need the sites of each contig "
         "together (sort the file with bcftools sort)\n".format(back, made[6][1])),
        (vcf, ["--block-bp", "10", "--block-sites", "3"],
         "pelmor-run: --block-bp and --block-sites both say how long a block is: give one of them\n"
         "Try 'pelmor-run --help' for the options.\n"),
        (vcf, ["--block-sites", "3", "--max-loci", "10"],
         "pelmor-run: --max-loci draws a subset of the sites, and with blocks every site counts: leave out "
         "--max-loci (or --block-bp and --block-sites)\nTry 'pelmor-run --help' for the options.\n"),
        (vcf, ["--block-sites", "0"],
         "pelmor-run: --block-sites takes a whole number from 1, not '0'\nTry 'pelmor-run --help' for the options.\n"),
    ]
    for k, (path, options, message) in enumerate(cases):
        code, err = run(work, path, "fault{}".format(k), *options)
        check(code == 1 and err == message, "{}: exit {} and\n{}\nnot\n{}".format(options, code, err, message))
        check(not os.path.exists(os.path.join(work, "fault{}".format(k))), "{}: no folder".format(options))
    code, err = run(work, vcf, "fault_new", "--block-sites", "3", "-d", "ds,jost_d")
    check(code == 1 and err == vcf + ": the distance jost_d is not computed over genome blocks (--block-bp, "
          "--block-sites)\n", "a distance without blocks: " + err)
    data = write(os.path.join(work, "plain.dat"), "#P = (A,B)\n#M = 0\n@L one\n#A = 2\n0.5 0.5 10\n0.2 0.8 10\n")
    code, err = run(work, data, "fault_data", "--block-bp", "100")
    check(code == 1 and err.endswith(": genome blocks (--block-bp, --block-sites) are read from a VCF or BCF file only\n"),
          "a data file: " + err)


with tempfile.TemporaryDirectory() as work:
    write(os.path.join(work, "map.txt"), "".join("{}\t{}\n".format(s, POPULATIONS[i % 5]) for i, s in enumerate(SAMPLES)))
    made = sites()
    vcf = write(os.path.join(work, "small.vcf"), vcf_text(line for _, _, line in made))
    globals()[CASE](work, vcf, made)
for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
