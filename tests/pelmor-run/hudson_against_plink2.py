"""Hudson's Fst of pelmor-run against PLINK 2 (Debian package plink2) on a
seeded biallelic VCF: four populations of diploid samples with missing
calls, a site no population varies at and sites fixed in some populations,
converted by pelmor-vcf. pelmor-run's hudson_fst.tsv must agree with
PLINK 2's --fst POP method=hudson to the digits PLINK prints, and with the
ratio of averages computed here from the genotype counts of the VCF to
1e-12. Exit 77 without plink2.

    python3 hudson_against_plink2.py PELMOR_RUN PELMOR_VCF
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, PELMOR_VCF = sys.argv[1:3]
PLINK2 = shutil.which("plink2")
POPULATIONS = ["coast", "hills", "delta", "plain"]
SAMPLES = [f"s{i:02d}" for i in range(52)]
SITES = 60

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def population_of(index):
    return POPULATIONS[index % len(POPULATIONS)]


def write_inputs(work, rng):
    """The VCF, pelmor-vcf's population map and PLINK 2's phenotype file;
    gives per site and population [reference alleles, called alleles]."""
    counts = []
    with open(os.path.join(work, "herds.vcf"), "w") as vcf:
        vcf.write("##fileformat=VCFv4.2\n##contig=<ID=1>\n")
        vcf.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        vcf.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(SAMPLES) + "\n")
        for site in range(SITES):
            alt = [rng.random() for _ in POPULATIONS]
            if site == 7:
                alt = [0.0] * len(POPULATIONS)  # no population varies
            elif site % 9 == 0:
                alt[site % len(POPULATIONS)] = 0.0  # fixed in one population
            tally = {p: [0, 0] for p in POPULATIONS}
            genotypes = []
            for index in range(len(SAMPLES)):
                population = population_of(index)
                # Missing calls, never so many that a population has fewer
                # than two alleles at a site.
                if index >= len(POPULATIONS) * 2 and rng.random() < 0.07:
                    genotypes.append("./.")
                    continue
                alleles = [int(rng.random() < alt[POPULATIONS.index(population)]) for _ in range(2)]
                tally[population][0] += alleles.count(0)
                tally[population][1] += 2
                genotypes.append("/".join(map(str, alleles)))
            counts.append(tally)
            vcf.write(f"1\t{1000 + site}\tsite{site}\tA\tG\t.\tPASS\t.\tGT\t" + "\t".join(genotypes) + "\n")
    with open(os.path.join(work, "herds.map"), "w") as out:
        out.write("sample\tpop\n" + "".join(f"{s}\t{population_of(i)}\n" for i, s in enumerate(SAMPLES)))
    with open(os.path.join(work, "pheno.txt"), "w") as out:
        out.write("#IID\tPOP\n" + "".join(f"{s}\t{population_of(i)}\n" for i, s in enumerate(SAMPLES)))
    return counts


def direct(counts, a, b):
    """Σ (Hb - Hw) / Σ Hb over the sites from the counts (a site that none
    varies at adds 0 to both)."""
    numerator = denominator = 0.0
    for tally in counts:
        (ra, na), (rb, nb) = tally[a], tally[b]
        x, y = ra / na, rb / nb
        hb = 1 - (x * y + (1 - x) * (1 - y))
        hx = na * (1 - x * x - (1 - x) ** 2) / (na - 1)
        hy = nb * (1 - y * y - (1 - y) ** 2) / (nb - 1)
        numerator += hb - (hx + hy) / 2
        denominator += hb
    return numerator / denominator


def matrix(path):
    rows = [line.split("\t") for line in open(path).read().splitlines()]
    names = rows[0][1:]
    return {(names[i], names[j]): float(rows[1 + i][1 + j])
            for i in range(len(names)) for j in range(len(names)) if i != j}


def plink_fst(work):
    """{(POP1, POP2): (value, its text)} of PLINK 2's summary."""
    run = subprocess.run([PLINK2, "--vcf", "herds.vcf", "--pheno", "pheno.txt", "--fst", "POP",
                          "method=hudson", "--out", "plink"], cwd=work, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("plink2 failed: " + run.stdout + run.stderr)
    lines = open(os.path.join(work, "plink.fst.summary")).read().splitlines()
    out = {}
    for line in lines[1:]:
        first, second, text = line.split("\t")
        out[first, second] = (float(text), text)
    return out


def half_last_digit(text):
    """Half a unit in the last place PLINK printed."""
    mantissa = text.lower().split("e")[0]
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    exponent = int(text.lower().split("e")[1]) if "e" in text.lower() else 0
    return 0.5 * 10.0 ** (exponent - decimals)


def main():
    if PLINK2 is None:
        print("plink2 is not installed (Debian package plink2)")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        counts = write_inputs(work, random.Random(20261225))
        with open(os.path.join(work, "herds.dat"), "w") as data:
            converted = subprocess.run([PELMOR_VCF, "--popmap", "herds.map", "herds.vcf"], cwd=work,
                                       stdout=data, stderr=subprocess.PIPE, text=True)
        check(converted.returncode == 0, "pelmor-vcf failed: " + converted.stderr)
        check("#M = 1\n" in open(os.path.join(work, "herds.dat")).read(), "the site nobody varies at is not in #M")
        run = subprocess.run([PELMOR_RUN, "-d", "hudson_fst", "-t", "none", "-o", "out", "herds.dat"], cwd=work,
                             capture_output=True, text=True)
        check(run.returncode == 0, "pelmor-run failed: " + run.stderr)
        ours = matrix(os.path.join(work, "out", "hudson_fst.tsv"))
        peer = plink_fst(work)
        check(len(peer) == len(POPULATIONS) * (len(POPULATIONS) - 1) // 2, "PLINK 2 pairs: " + str(sorted(peer)))
        for (first, second), (value, text) in peer.items():
            got = ours[first, second]
            check(got == ours[second, first], f"{first}/{second}: the matrix is not symmetric")
            check(abs(got - value) <= half_last_digit(text) * (1 + 1e-9),
                  f"{first}/{second}: pelmor-run {got!r}, PLINK 2 {text}")
            expected = direct(counts, first, second)
            check(abs(got - expected) <= 1e-12 * abs(expected),
                  f"{first}/{second}: pelmor-run {got!r}, from the counts {expected!r}")
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


main()
