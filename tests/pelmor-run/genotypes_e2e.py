"""End-to-end runs of pelmor-run on genotype files, each in a fresh folder.

    python3 genotypes_e2e.py PELMOR_RUN PELMOR_VCF PELMOR_GENEPOP SOURCE_DIR CASE

A VCF, BCF or GENEPOP file given to pelmor-run must give the tables of the
two-step path (the converter, then pelmor-run on its data file); a file it
cannot read is refused with what it looks like; the 1000 Genomes case runs
from the raw panel, its table of missing data counted here from the VCF.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, PELMOR_VCF, PELMOR_GENEPOP, SOURCE = sys.argv[1:5]
VCF_FIXTURES = os.path.join(SOURCE, "tests", "pelmor-vcf", "fixtures")
GENEPOP_FIXTURES = os.path.join(SOURCE, "tests", "pelmor-genepop", "fixtures")
RUN_FIXTURES = os.path.join(SOURCE, "tests", "pelmor-run", "fixtures")
THOUSAND_GENOMES = "/usr/share/doc/python3-vcf/test/1kg.vcf.gz"  # Debian's python-pyvcf-examples
SKIPPED = 77

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(program, arguments, cwd, stdout=None):
    return subprocess.run([program] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout or subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def convert(program, arguments, output, cwd):
    with open(os.path.join(cwd, output), "wb") as out:
        result = run(program, arguments, cwd, stdout=out)
    check(result.returncode == 0, "{} {}: {}".format(program, arguments, result.stderr.decode()))


def summary_section(text, title):
    """The lines of a section of summary.txt, up to the blank line after it."""
    lines = text.split("\n")
    if title not in lines:
        return None
    start = lines.index(title) + 1
    end = lines.index("", start)
    return lines[start:end]


def summary_value(text, key):
    for line in text.split("\n"):
        if line.startswith(key + "\t"):
            return line[len(key) + 1:]
    return None


def same_results(direct, two_step, data_file, work, what):
    """Every file of the two-step run's folder (of `data_file`), summary.txt
    aside, in the direct run's folder with the same bytes, a NEXUS title
    naming the data file aside; the direct run adds data.dat and
    missing.tsv; the summary's statistics agree."""
    one, two = os.path.join(work, direct), os.path.join(work, two_step)
    files_one, files_two = set(os.listdir(one)), set(os.listdir(two))
    check(files_one == files_two | {"data.dat", "missing.tsv"},
          "{}: files {} against {}".format(what, sorted(files_one), sorted(files_two)))
    for name in sorted(files_two - {"summary.txt"}):
        text_one, text_two = read(os.path.join(one, name)), read(os.path.join(two, name))
        if name.endswith(".nex"):  # its title names the data file
            text_one = text_one.replace(b" of " + direct.encode() + b"/data.dat]", b" of DATA]", 1)
            text_two = text_two.replace(b" of " + data_file.encode() + b"]", b" of DATA]", 1)
        check(text_one == text_two, "{}: {} differs from the two-step path's".format(what, name))
    summary_one, summary_two = read(os.path.join(one, "summary.txt"), "r"), read(os.path.join(two, "summary.txt"), "r")
    for title in ["Average heterozygosity and its standard error", "Gene differentiation over all loci"]:
        check(summary_section(summary_one, title) == summary_section(summary_two, title),
              "{}: summary section {!r} differs".format(what, title))
    check(summary_value(summary_one, "data file") == direct + "/data.dat",
          "{}: summary names the data file {!r}".format(what, summary_value(summary_one, "data file")))
    as_pelmor = summary_value(summary_two, "as pelmor")  # "none: ..." for a distance pelmor lacks
    if " -f" in as_pelmor:
        as_pelmor = as_pelmor[:as_pelmor.rindex(" -f")] + " -f" + direct + "/data.dat"
    check(summary_value(summary_one, "as pelmor") == as_pelmor,
          "{}: summary's pelmor command {!r}".format(what, summary_value(summary_one, "as pelmor")))


# four_herds.vcf with --pass: chr1:5600 (q10) is not examined; of the 20
# genes of each herd over the other five sites, n2 (./.) misses 2 at
# chr2:4100, w2 (./.) 2 at chr1:3400, east 3 of 19 at chr2:4100 (e1 ./.,
# e2 a lone "."), where it has no call.
FOUR_HERDS_PASS_MISSING = (
    "population\tsamples\tgenes\tcalled_genes\tcall_rate\tsites_under_2_called\tleft_out\n"
    "north\t2\t20\t18\t0.9\t0\tno\n"
    "south\t2\t20\t20\t1\t0\tno\n"
    "east\t2\t19\t16\t0.8421052631578947\t1\tno\n"
    "west\t2\t20\t18\t0.9\t0\tno\n")


def case_genotype_files_give_the_tables_of_the_two_step_path(work):
    for name in ["four_herds.vcf", "four_herds.map", "four_herds.panel"]:
        shutil.copy(os.path.join(VCF_FIXTURES, name), work)
    shutil.copy(os.path.join(GENEPOP_FIXTURES, "four_herds.gen"), work)
    subprocess.run("bgzip -c four_herds.vcf > herds.vcf.gz && bcftools view -Ob -o herds.bcf four_herds.vcf",
                   shell=True, cwd=work, check=True)
    analysis = ["-d", "ds,da", "-t", "upgma,nj", "-b", "20", "-q"]
    cases = [
        ("plain VCF", "four_herds.vcf", ["--popmap", "four_herds.map", "--pass"], PELMOR_VCF, []),
        ("bgzip VCF", "herds.vcf.gz", ["--popmap", "four_herds.map", "--min-call-rate", "0.85"], PELMOR_VCF, []),
        ("BCF", "herds.bcf", ["--popmap", "four_herds.panel", "--pop-column", "pop", "--skip-empty-populations",
                              "--drop-population"], PELMOR_VCF, []),
        ("subset of a VCF", "four_herds.vcf", ["--popmap", "four_herds.map", "--max-loci", "3"], PELMOR_VCF,
         ["--max-loci-seed", "7", "--seed", "7"]),
        ("GENEPOP", "four_herds.gen", [], PELMOR_GENEPOP, []),
        ("GENEPOP without a population", "four_herds.gen", ["--drop-population"], PELMOR_GENEPOP, []),
    ]
    for k, (what, genotypes, options, converter, seeds) in enumerate(cases):
        run_seed, converter_seed = seeds[:2], seeds[2:]
        direct, two_step = "direct{}".format(k), "two_step{}".format(k)
        convert(converter, options + converter_seed + ["--missing", "converted.tsv", genotypes], "converted.dat", work)
        result = run(PELMOR_RUN, analysis + ["-o", two_step, "converted.dat"], work)
        check(result.returncode == 0, "{}: two-step run: {}".format(what, result.stderr.decode()))
        result = run(PELMOR_RUN, analysis + options + run_seed + ["-o", direct, genotypes], work)
        check(result.returncode == 0, "{}: direct run: {}".format(what, result.stderr.decode()))
        if result.returncode != 0:
            continue
        same_results(direct, two_step, "converted.dat", work, what)
        check(read(os.path.join(work, direct, "data.dat")) == read(os.path.join(work, "converted.dat")),
              what + ": data.dat is not the converter's data file")
        check(read(os.path.join(work, direct, "missing.tsv")) == read(os.path.join(work, "converted.tsv")),
              what + ": missing.tsv is not the converter's table")
        # The data file in the folder repeats the run.
        again = run(PELMOR_RUN, analysis + ["-o", "again{}".format(k), direct + "/data.dat"], work)
        check(again.returncode == 0, what + ": the run on data.dat fails")
        check(read(os.path.join(work, "again{}".format(k), "ds.tsv")) == read(os.path.join(work, direct, "ds.tsv")),
              what + ": the run on data.dat gives other distances")
    check(read(os.path.join(work, "direct0", "missing.tsv"), "r") == FOUR_HERDS_PASS_MISSING,
          "four_herds.vcf --pass: missing.tsv is " + read(os.path.join(work, "direct0", "missing.tsv"), "r"))
    summary = read(os.path.join(work, "direct0", "summary.txt"), "r")
    check(summary_value(summary, "genotype file") == "four_herds.vcf (VCF version 4.2 variant calling text)",
          "summary's genotype file: {!r}".format(summary_value(summary, "genotype file")))
    check(summary_section(summary, "Conversion of the genotype file") == [
        "  6 sites read; left out: 1 not PASS, 1 with fewer than 2 called alleles in some population (the first at "
        "chr2:4100)",
        "  the populations lacking calls at most sites: east 1 of 5 sites (every population in missing.tsv)"],
        "summary's conversion section: {}".format(summary_section(summary, "Conversion of the genotype file")))


MESSAGES = [
    # name, shell set-up, arguments, the standard error
    ("vcf_without_a_population_map", "", ["four_herds.vcf"],
     "four_herds.vcf: is a VCF or BCF file (VCF version 4.2 variant calling text): give the population of each of "
     "its samples with --popmap MAP (a line per sample: its name and its population's)\n"),
    ("bcf_without_a_population_map", "bcftools view -Ob -o herds.bcf four_herds.vcf", ["herds.bcf"],
     "herds.bcf: is a VCF or BCF file (BCF version 2.2 compressed variant calling data): give the population of "
     "each of its samples with --popmap MAP (a line per sample: its name and its population's)\n"),
    ("genepop_file_with_a_population_map", "", ["--popmap", "four_herds.map", "four_herds.gen"],
     "four_herds.gen: is a GENEPOP file: --popmap applies to a VCF or BCF file only (a GENEPOP file's populations "
     "are its Pop sections)\n"),
    ("genepop_file_with_a_vcf_filter", "", ["--thin", "100", "four_herds.gen"],
     "four_herds.gen: is a GENEPOP file: --thin applies to a VCF or BCF file only (a GENEPOP file's populations "
     "are its Pop sections)\n"),
    ("data_file_with_drop_population", "", ["--drop-population", "example.dat"],
     "example.dat: is read as a pelmor data file: --drop-population applies to a VCF, BCF or GENEPOP file only\n"),
    ("gzip_file_that_is_not_a_vcf", "gzip -c four_herds.gen > herds.gen.gz", ["herds.gen.gz"],
     "herds.gen.gz: is unknown gzip-compressed data, not a VCF or BCF file: a data file or a GENEPOP file "
     "pelmor-run reads uncompressed (decompress it first, as with gunzip)\n"),
    ("bgzf_file_that_is_not_a_vcf", "bgzip -c example.dat > example.dat.gz", ["example.dat.gz"],
     "example.dat.gz: is unknown BGZF-compressed data, not a VCF or BCF file: a data file or a GENEPOP file "
     "pelmor-run reads uncompressed (decompress it first, as with gunzip)\n"),
    ("binary_file", "printf 'PK\\003\\004\\000\\000 zipped' > herds.zip", ["herds.zip"],
     "herds.zip: is a binary file, not genotypes: pelmor-run reads a pelmor data file, a GENEPOP file, or a VCF or "
     "BCF file with --popmap\n"),
    ("file_of_aligned_reads", "printf '@HD\\tVN:1.6\\n' > reads.sam", ["reads.sam"],
     "reads.sam: is SAM version 1.6 sequence text, not genotypes: pelmor-run reads a pelmor data file, a GENEPOP "
     "file, or a VCF or BCF file with --popmap\n"),
    ("population_map_given_as_the_data", "", ["four_herds.map"],
     "four_herds.map: is not a pelmor data file (it has no #P and no locus block @L ... #A), nor a GENEPOP file or a "
     "VCF or BCF file, which pelmor-run reads as well\n"),
    ("panel_with_empty_populations", "", ["--popmap", "four_herds.panel", "four_herds.vcf"],
     "four_herds.panel:6: 2 populations have no sample in the VCF (marsh, hill); --skip-empty-populations leaves "
     "them out\n"),
    ("panel_column_it_lacks", "", ["--popmap", "four_herds.panel", "--pop-column", "region", "four_herds.vcf"],
     "four_herds.panel:1: the header names no column region after the samples' (its columns: sample, pop, "
     "super_pop, gender)\n"),
    ("genepop_fault", "", ["genotype_of_wrong_width.gen"],
     "genotype_of_wrong_width.gen: line 5, field 2 (locus Loc2): genotype \"020202\" has the wrong width (6 "
     "digits); the genotypes of locus Loc2 have 4 digits, as on line 4\n"),
    ("call_rate_out_of_range", "", ["--min-call-rate", "2", "four_herds.vcf"],
     "pelmor-run: --min-call-rate takes a fraction from 0 to 1, not \"2\"\n"
     "Try 'pelmor-run --help' for the options.\n"),
    ("seed_of_the_subset", "", ["--max-loci", "3", "--max-loci-seed", "x", "four_herds.vcf"],
     "pelmor-run: --max-loci-seed takes a whole number of at least 0, not \"x\"\n"
     "Try 'pelmor-run --help' for the options.\n"),
    ("filter_given_twice", "", ["--thin", "5", "--thin=6", "four_herds.vcf"],
     "pelmor-run: --thin is given twice\nTry 'pelmor-run --help' for the options.\n"),
]


def case_messages_say_what_the_file_is_and_what_reads_it(work):
    for name in ["four_herds.vcf", "four_herds.map", "four_herds.panel"]:
        shutil.copy(os.path.join(VCF_FIXTURES, name), work)
    for name in ["four_herds.gen", "genotype_of_wrong_width.gen"]:
        shutil.copy(os.path.join(GENEPOP_FIXTURES, name), work)
    shutil.copy(os.path.join(SOURCE, "data", "example.dat"), work)
    for name, setup, arguments, expected in MESSAGES:
        if setup:
            subprocess.run(setup, shell=True, cwd=work, check=True)
        before = set(os.listdir(work))
        result = run(PELMOR_RUN, arguments, work)
        check(result.returncode == 1, "{}: status {}".format(name, result.returncode))
        check(result.stdout == b"", name + ": wrote to the standard output")
        check(result.stderr.decode() == expected, "{}: the standard error is\n{}".format(name, result.stderr.decode()))
        check(set(os.listdir(work)) == before, name + ": left files behind")


def called_genes(vcf_path, panel_path):
    """Genes and called genes of each population of the panel, and the sites
    with fewer than 2 called, counted from the VCF's GT values."""
    with open(panel_path) as f:
        rows = [line.split("\t") for line in f.read().splitlines()[1:]]
    population_of = {row[0]: row[1] for row in rows}
    populations = list(dict.fromkeys(row[1] for row in rows))
    genes = dict.fromkeys(populations, 0)
    called = dict.fromkeys(populations, 0)
    short = dict.fromkeys(populations, 0)
    samples = dict.fromkeys(populations, 0)
    sites = 0
    with gzip.open(vcf_path, "rt") as f:
        for line in f:
            if line.startswith("##"):
                continue
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#CHROM"):
                columns = [population_of.get(name) for name in fields[9:]]
                for population in columns:
                    if population is not None:
                        samples[population] += 1
                continue
            sites += 1
            at_site = dict.fromkeys(populations, 0)
            for population, value in zip(columns, fields[9:]):
                if population is None:
                    continue
                alleles = re.split("[/|]", value.split(":")[0])
                genes[population] += len(alleles)
                at_site[population] += sum(allele != "." for allele in alleles)
            for population in populations:
                called[population] += at_site[population]
                short[population] += at_site[population] < 2
    return populations, samples, genes, called, short, sites


def case_thousand_genomes_from_the_raw_panel(work):
    if not os.path.exists(THOUSAND_GENOMES):
        print("skipped: no " + THOUSAND_GENOMES + " (Debian's python-pyvcf-examples)")
        return SKIPPED
    shutil.copy(THOUSAND_GENOMES, work)
    shutil.copy(os.path.join(RUN_FIXTURES, "1kg_phase3.panel"), work)
    map_options = ["--popmap", "1kg_phase3.panel", "--pop-column", "pop", "--skip-empty-populations"]
    analysis = ["-d", "ds,reynolds", "-t", "nj", "-b", "1000"]
    result = run(PELMOR_RUN, map_options + analysis + ["1kg.vcf.gz"], work)
    check(result.returncode == 0, "the run fails: " + result.stderr.decode())
    if result.returncode != 0:
        return
    folder = os.path.join(work, "1kg-pelmor")
    # Tables, trees and drawings, the data file and the table of missing
    # data (the whole list is the two-step path's, below, and these two).
    wanted = {"data.dat", "missing.tsv", "heterozygosity.tsv", "gst.tsv", "ds.tsv", "ds_se.tsv", "reynolds.tsv",
              "pairs.tsv", "ds_nj.nwk", "ds_nj.svg", "reynolds_nj.nwk", "reynolds_nj.svg", "summary.txt"}
    check(wanted <= set(os.listdir(folder)), "files: {}".format(sorted(os.listdir(folder))))
    stderr = result.stderr.decode()
    check("pelmor-run: warning: genotype file: 4 populations of the population map with no sample in the VCF left "
          "out (--skip-empty-populations): ACB, CDX, KHV, PEL\n" in stderr, "no warning of the empty populations:\n"
          + stderr)

    populations, samples, genes, called, short, sites = called_genes(THOUSAND_GENOMES,
                                                                     os.path.join(work, "1kg_phase3.panel"))
    expected = "population\tsamples\tgenes\tcalled_genes\tcall_rate\tsites_under_2_called\tleft_out\n"
    for population in populations:
        rate = repr(called[population] / genes[population]) if genes[population] else "nan"
        why = "no" if samples[population] else "no sample in the VCF"
        expected += "{}\t{}\t{}\t{}\t{}\t{}\t{}\n".format(population, samples[population], genes[population],
                                                         called[population], rate,
                                                         short[population] if samples[population] else sites, why)
    check(read(os.path.join(folder, "missing.tsv"), "r") == expected,
          "missing.tsv:\n" + read(os.path.join(folder, "missing.tsv"), "r") + "counted here:\n" + expected)
    costly = sorted((p for p in populations if samples[p] and short[p]), key=lambda p: -short[p])
    named = ", ".join("{} {}".format(p, short[p]) for p in costly[:5])
    if len(costly) > 5:
        named += " and {} more".format(len(costly) - 5)
    summary = read(os.path.join(folder, "summary.txt"), "r")
    check("  the populations lacking calls at most sites: {} of {} sites (every population in missing.tsv)\n".format(
        named, sites) in summary, "summary.txt does not name the costliest populations: " + named)

    convert(PELMOR_VCF, map_options + ["1kg.vcf.gz"], "1kg.dat", work)
    result = run(PELMOR_RUN, analysis + ["-o", "two-step", "1kg.dat"], work)
    check(result.returncode == 0, "two-step run: " + result.stderr.decode())
    same_results("1kg-pelmor", "two-step", "1kg.dat", work, "1000 Genomes")


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    work = tempfile.mkdtemp(prefix="pelmor_run_genotypes_")
    try:
        status = CASES[sys.argv[5]](work)
    finally:
        shutil.rmtree(work)
    if status == SKIPPED:
        sys.exit(SKIPPED)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)
