"""A seeded random VCF of a few hundred samples (diploid and haploid, with
missing alleles, two and three alleles per site) converted by pelmor-vcf:
every frequency and sample size must equal the counts bcftools gives for the
samples of each population (bcftools view -s ... | bcftools +fill-tags -t
AN,AC), and pelmor must run on the file.

    python3 against_bcftools.py PELMOR_VCF PELMOR
"""
import os
import random
import subprocess
import sys
import tempfile

POPULATIONS = ["Borgou", "Somba", "Lagunaire", "Keteku", "Pabli", "Gudali"]
SITES = 150


def write_vcf(path, samples, rng):
    with open(path, "w") as out:
        out.write("##fileformat=VCFv4.2\n##contig=<ID=chr1>\n##contig=<ID=chr2>\n")
        out.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        out.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(samples) + "\n")
        for site in range(SITES):
            chrom = "chr1" if site < SITES // 2 else "chr2"
            alts = rng.choice([["G"], ["G"], ["G", "T"]])
            weights = [rng.random() for _ in range(1 + len(alts))]
            if site % 17 == 0:
                weights = [1] + [0] * len(alts)  # monomorphic
            genotypes = []
            for index in range(len(samples)):
                ploidy = 1 if index % 7 == 0 else 2
                alleles = []
                for _ in range(ploidy):
                    if rng.random() < 0.08:
                        alleles.append(".")
                    else:
                        alleles.append(str(rng.choices(range(1 + len(alts)), weights)[0]))
                genotypes.append(("|" if index % 3 == 0 else "/").join(alleles))
            out.write(f"{chrom}\t{1000 + 10 * site}\t.\tA\t{','.join(alts)}\t.\tPASS\t.\tGT\t" + "\t".join(genotypes) + "\n")


def bcftools_counts(vcf, samples):
    """(CHROM_POS) -> (AN, [count of each allele]) over the given samples."""
    view = subprocess.run(["bcftools", "view", "-Ou", "-s", ",".join(samples), vcf], check=True, capture_output=True)
    tags = subprocess.run(["bcftools", "+fill-tags", "-Ou", "-", "--", "-t", "AN,AC"], input=view.stdout,
                          check=True, capture_output=True)
    query = subprocess.run(["bcftools", "query", "-f", "%CHROM\t%POS\t%AN\t%AC\n", "-"], input=tags.stdout,
                           check=True, capture_output=True)
    counts = {}
    for line in query.stdout.decode().splitlines():
        chrom, pos, an, ac = line.split("\t")
        alt_counts = [int(x) for x in ac.split(",")]
        counts[f"{chrom}_{pos}"] = (int(an), [int(an) - sum(alt_counts)] + alt_counts)
    return counts


def read_data_file(text):
    """The population names, #M and {title: (allele names, rows)}."""
    body = text[text.index("*/") + 2:]
    lines = body.strip().split("\n")
    names = lines[0][len("#P = ("):-1].split(",")
    monomorphic = int(lines[1][len("#M = "):])
    blocks = {}
    at = 2
    while at < len(lines):
        title = lines[at][3:]
        alleles = lines[at + 1][len("#A = ("):-1].split(",")
        rows = [lines[at + 2 + p].split(" ") for p in range(len(names))]
        blocks[title] = (alleles, rows)
        at += 2 + len(names)
    return names, monomorphic, blocks


def main():
    pelmor_vcf, pelmor = sys.argv[1], sys.argv[2]
    rng = random.Random(20260417)
    samples = [f"s{i:03d}" for i in range(330)]
    population_of = {s: POPULATIONS[i % len(POPULATIONS)] for i, s in enumerate(samples[:300])}
    failures = []
    with tempfile.TemporaryDirectory() as work:
        vcf = os.path.join(work, "cattle.vcf")
        write_vcf(vcf, samples, rng)
        with open(os.path.join(work, "cattle.map"), "w") as out:
            out.write("sample\tpop\n" + "".join(f"{s}\t{p}\n" for s, p in population_of.items()))
        # Two threads decode the 150 sites in rounds of 128, split between
        # them; one thread must give the same bytes, and so must BCF.
        run = subprocess.run([pelmor_vcf, "--threads", "2", "--popmap", "cattle.map", "cattle.vcf"], cwd=work,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("pelmor-vcf failed: " + run.stderr)
        subprocess.run(["bcftools", "view", "-Ob", "-o", "cattle.bcf", "cattle.vcf"], cwd=work, check=True)
        for threads, source in (("1", "cattle.vcf"), ("3", "cattle.bcf")):
            again = subprocess.run([pelmor_vcf, "--threads", threads, "--popmap", "cattle.map", source], cwd=work,
                                   capture_output=True, text=True)
            if again.stdout.split("\n", 1)[1] != run.stdout.split("\n", 1)[1]:
                failures.append(f"{source} on {threads} threads gives another file than cattle.vcf on 2")
        names, monomorphic, blocks = read_data_file(run.stdout)
        if names != POPULATIONS:
            failures.append(f"#P names {names}")
        per_population = [bcftools_counts(vcf, [s for s, p in population_of.items() if p == name])
                          for name in POPULATIONS]
        expected_monomorphic = 0
        for site in per_population[0]:
            counts = [population[site] for population in per_population]
            if any(an < 2 for an, _ in counts):
                if site in blocks:
                    failures.append(f"{site}: written although some population has fewer than 2 called alleles")
                continue
            carried = [a for a in range(len(counts[0][1])) if any(c[1][a] > 0 for c in counts)]
            if len(carried) == 1:
                expected_monomorphic += 1
                continue
            if site not in blocks:
                failures.append(f"{site}: missing")
                continue
            alleles, rows = blocks[site]
            if len(alleles) != len(carried):
                failures.append(f"{site}: alleles {alleles}, expected {len(carried)}")
                continue
            for p, (an, allele_counts) in enumerate(counts):
                expected = [allele_counts[a] / an for a in carried]
                got = [float(x) for x in rows[p][:-1]]
                if got != expected or int(rows[p][-1]) != an:
                    failures.append(f"{site} {POPULATIONS[p]}: {rows[p]}, bcftools counts {allele_counts} of {an}")
        if monomorphic != expected_monomorphic:
            failures.append(f"#M = {monomorphic}, bcftools counts give {expected_monomorphic}")

        with open(os.path.join(work, "cattle.dat"), "w") as out:
            out.write(run.stdout)
        tree = subprocess.run([pelmor, "-o", "-ds", "-tn", "-fcattle.dat"], cwd=work, input="y\n",
                              capture_output=True, text=True)
        if tree.returncode != 0:
            failures.append("pelmor failed on the converted file: " + tree.stderr)
        else:
            with open(os.path.join(work, "stdnj.tre")) as f:
                first = f.readline()
            if not first.startswith("6 otus"):
                failures.append("stdnj.tre begins " + first)
    if failures:
        print("\n".join(failures[:30]))
        sys.exit(1)
    print(f"{len(blocks)} blocks and {monomorphic} monomorphic loci agree with bcftools; pelmor ran on them")


if __name__ == "__main__":
    main()
