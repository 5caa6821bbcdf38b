"""End-to-end runs of pelmor-run on hostile inputs and on output folders of
earlier runs, each case in a fresh temporary folder.

    python3 faults_e2e.py PELMOR_RUN PELMOR_GENEPOP SOURCE_DIR CASE
"""
import os
import shutil
import subprocess
import sys
import tempfile

PELMOR_RUN, PELMOR_GENEPOP, SOURCE = sys.argv[1:4]
EXAMPLE = os.path.join(SOURCE, "data", "example.dat")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(program, arguments, cwd):
    return subprocess.run([program] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(folder):
    """Every entry of `folder` by name: the bytes of a file, "link" or "folder"."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        found[name] = "link" if os.path.islink(path) else "folder" if os.path.isdir(path) else read(path)
    return found


def case_names_read_no_further_than_their_block(work):
    # A "#P" list that the loading pass reads past the name block the scan
    # sized: a later, shorter list counted by the scan, as in a file that
    # changed between the two passes.
    cases = [
        ("two_lists", b"#P=()#M#P=(0)@L"),
        ("longer_names_first", b"#P = (Alpha,Beta)\n#P = (A,B)\n@L x\n#A = 2\n0.5 0.5 20\n0.5 0.5 20\n"),
        ("more_names_first", b"#P = (A,B,C,D)\n#P = (A,B)\n@L x\n#A = 2\n0.5 0.5 20\n0.5 0.5 20\n"),
    ]
    for name, text in cases:
        write(os.path.join(work, name + ".dat"), text)
        result = run(PELMOR_RUN, ["-q", "-o", "out", name + ".dat"], work)
        expected = name + '.dat:1: the "#P" list of names cannot be read\n'
        check(result.returncode == 1 and result.stderr.decode(errors="replace") == expected,
              "{}: {} {!r}".format(name, result.returncode, result.stderr[-300:]))
        check(not os.path.exists(os.path.join(work, "out")), name + ": an output folder was made")


def fresh_run(work, name, arguments):
    """The files of a run into a new folder `out` of its own folder."""
    folder = os.path.join(work, name)
    os.mkdir(folder)
    shutil.copy(EXAMPLE, os.path.join(folder, "example.dat"))
    result = run(PELMOR_RUN, ["-q", "-o", "out"] + arguments + ["example.dat"], folder)
    check(result.returncode == 0, "{}: {}".format(name, result.stderr.decode()))
    return folder, files_in(os.path.join(folder, "out"))


EARLIER = ["-d", "ds", "-t", "upgma"]
LATER = ["-d", "da", "-t", "nj"]


def listed_files(summary):
    lines = summary.decode().split("\n")
    start = lines.index("Files") + 1
    names = []
    for line in lines[start:]:
        if not line.startswith("  "):
            break
        names.append(line[2:])
    return names


def note(removed):
    if not removed:
        return b""
    return ("\nFiles of an earlier run removed (this run does not write them)\n" +
            "".join("  " + name + "\n" for name in removed)).encode()


def user_file_in_place_of(folder, name):
    os.remove(os.path.join(folder, name))
    os.mkdir(os.path.join(folder, name))


def link_in_place_of(folder, name):
    os.remove(os.path.join(folder, name))
    os.symlink("notes.txt", os.path.join(folder, name))


def foreign_summary(folder):
    write(os.path.join(folder, "summary.txt"), "my own summary\n\nFiles\n  notes.txt\n  ds.tsv\n")


def summary_listing_outside(folder):
    text = read(os.path.join(folder, "summary.txt")).replace(b"\nFiles\n", b"\nFiles\n  ../outside.txt\n  .hidden\n")
    write(os.path.join(folder, "summary.txt"), text)


def case_force_leaves_one_run_and_the_users_files(work):
    _, later = fresh_run(work, "fresh-later", LATER)
    _, earlier = fresh_run(work, "fresh-earlier", EARLIER)
    earlier_listed = listed_files(earlier["summary.txt"])
    # What the user did to the folder after the earlier run, the earlier
    # run's files that must stay, and whether the earlier summary stands.
    cases = [
        ("another run's distances and trees", lambda folder: None, [], True),
        ("an earlier file the user replaced by a folder", lambda folder: user_file_in_place_of(folder, "ds_upgma.svg"),
         ["ds_upgma.svg"], True),
        ("an earlier file the user replaced by a link", lambda folder: link_in_place_of(folder, "ds.phy"), ["ds.phy"], True),
        ("a summary pelmor-run did not write", foreign_summary, [n for n in earlier if n not in later], False),
        ("a summary that lists names outside the folder", summary_listing_outside, [], True),
    ]
    for number, (what, change, kept, earlier_summary) in enumerate(cases):
        folder, _ = fresh_run(work, "case{}".format(number), EARLIER)
        out = os.path.join(folder, "out")
        write(os.path.join(out, "notes.txt"), "mine\n")
        write(os.path.join(out, ".hidden"), "hidden\n")
        write(os.path.join(folder, "outside.txt"), "outside\n")
        change(out)
        before = files_in(out)
        result = run(PELMOR_RUN, ["-q", "--force", "-o", "out"] + LATER + ["example.dat"], folder)
        check(result.returncode == 0 and result.stderr == b"", "{}: {}".format(what, result.stderr.decode()))
        removed = [n for n in earlier_listed if earlier_summary and n not in later and n not in kept and
                   n != "summary.txt"]
        expected = dict(later)
        expected["summary.txt"] = later["summary.txt"] + note(removed)
        for name in ["notes.txt", ".hidden"] + kept:
            expected[name] = before[name]
        after = files_in(out)
        check(after == expected, "{}: the folder holds {}, not {}".format(what, sorted(after), sorted(expected)))
        check(os.path.exists(os.path.join(folder, "outside.txt")), what + ": a file outside the folder was removed")


def case_force_never_removes_the_data_file(work):
    _, earlier = fresh_run(work, "fresh", EARLIER)
    folder, _ = fresh_run(work, "run", EARLIER)
    # The data file, now inside the folder under the name of one of the
    # earlier run's files that the next run does not write.
    data = os.path.join(folder, "out", "ds_se.tsv")
    shutil.copy(EXAMPLE, data)
    result = run(PELMOR_RUN, ["-q", "--force", "-o", "out"] + LATER + ["out/ds_se.tsv"], folder)
    check(result.returncode == 0, result.stderr.decode())
    check(read(data) == read(EXAMPLE), "the data file is kept")
    check(not os.path.exists(os.path.join(folder, "out", "ds_upgma.nwk")), "the earlier tree is removed")
    check(b"  ds_se.tsv\n" not in read(os.path.join(folder, "out", "summary.txt")).split(b"removed")[-1],
          "the data file is not listed as removed")


def utf16(text):
    return text.encode("utf-16-le")


def case_wide_text_named_with_its_conversion(work):
    example = read(EXAMPLE).decode()
    genepop = "Title line\nAdh, Pgm\nPop\nfirst, 0101 0102\nsecond, 0102 0202\n"
    cases = [
        (PELMOR_RUN, "marked.dat", b"\xff\xfe" + utf16(example),
         "marked.dat: is UTF-16 text, and pelmor-run reads UTF-8: convert it first, e.g. with "
         "iconv -f UTF-16 -t UTF-8 marked.dat > marked.utf8.dat\n"),
        (PELMOR_RUN, "plain.dat", utf16(example),
         "plain.dat: is UTF-16 text, and pelmor-run reads UTF-8: convert it first, e.g. with "
         "iconv -f UTF-16LE -t UTF-8 plain.dat > plain.utf8.dat\n"),
        (PELMOR_RUN, "wide.dat", example.encode("utf-32-be"),
         "wide.dat: is UTF-32 text, and pelmor-run reads UTF-8: convert it first, e.g. with "
         "iconv -f UTF-32BE -t UTF-8 wide.dat > wide.utf8.dat\n"),
        (PELMOR_GENEPOP, "lakes.gen", b"\xfe\xff" + genepop.encode("utf-16-be"),
         "pelmor-genepop: lakes.gen: is UTF-16 text, and pelmor-genepop reads UTF-8: convert it first, e.g. with "
         "iconv -f UTF-16 -t UTF-8 lakes.gen > lakes.utf8.gen\n"),
    ]
    for program, name, data, message in cases:
        write(os.path.join(work, name), data)
        result = run(program, [name], work)
        check(result.returncode == 1 and result.stderr.decode() == message and result.stdout == b"",
              "{}: {} {!r}".format(name, result.returncode, result.stderr.decode()))
    result = subprocess.run([PELMOR_GENEPOP, "-"], cwd=work, input=utf16(genepop), capture_output=True, timeout=60)
    check(result.returncode == 1 and result.stdout == b"" and result.stderr ==
          b"pelmor-genepop: the standard input is UTF-16 text, and pelmor-genepop reads UTF-8: convert it on the way "
          b"in, e.g. with iconv -f UTF-16LE -t UTF-8 FILE | pelmor-genepop -\n", result.stderr.decode())
    check(sorted(os.listdir(work)) == sorted(name for _, name, _, _ in cases), "nothing written")
    # The conversion the message gives makes a file the program reads.
    if shutil.which("iconv"):
        subprocess.run("iconv -f UTF-16 -t UTF-8 marked.dat > marked.utf8.dat", shell=True, cwd=work, check=True)
        result = run(PELMOR_RUN, ["-q", "marked.utf8.dat"], work)
        check(result.returncode == 0, "the converted file: " + result.stderr.decode())


def case_population_limit_in_words(work):
    for populations in (363, 65535):
        name = "p{}.dat".format(populations)
        write(os.path.join(work, name), "#P = {}\n@L Adh\n#A = 2\n".format(populations) + "0.5 0.5 20\n" * populations)
        result = run(PELMOR_RUN, ["-q", name], work)
        message = ("{}: {} populations, more than the 362 pelmor-run can analyse: the records count the pairs of "
                   "populations in 16 bits (65341 pairs for 362)\n").format(name, populations)
        check(result.returncode == 1 and result.stderr.decode() == message, result.stderr.decode())
    check(sorted(os.listdir(work)) == ["p363.dat", "p65535.dat"], "nothing written")


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    case = sys.argv[4]
    with tempfile.TemporaryDirectory() as work:
        CASES[case](work)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)
