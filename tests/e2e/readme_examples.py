"""Runs the examples of the README, so that the manual cannot drift from the
programs it describes.

The README marks its examples with HTML comments, which a Markdown viewer does
not show; each mark applies to the fenced block that follows it:

    <!-- example SESSION [copy=PATH,...] [exit=N] [leaves=FILE,...] -->
        The block's commands run with `bash -e -o pipefail` in the session's
        directory (one fresh temporary directory per session, the blocks of a
        session in README order), with the programs under test first on the
        PATH. copy= first copies files of the source tree (paths relative to
        the README) into the directory; the block must end with exit status N
        (0 when not given) and leave every FILE behind, not empty.
    <!-- file SESSION NAME -->
        The block is a file the reader saves: it is written to NAME.
    <!-- output SESSION NAME -->
        The block is what NAME holds at that point of the session; NAME may
        also be @stdout or @stderr, the streams of the session's last example.
    <!-- not run: REASON -->
        A shell block that is deliberately not run (it builds the project, or
        needs a terminal).

Every block fenced as `sh` must carry an example or a not-run mark, so that no
command of the manual escapes the test.

An output is compared line by line as a reader would see it in a terminal:
a file that is not UTF-8 is read as code page 437 (pelmor's report writes the
plus-minus sign as the byte 0xF1); a carriage return sends the line back to
its first column, so that what follows overwrites it (pelmor's messages begin
with one); blanks at the ends of lines are ignored (tree files pad the names
to 32 characters); the time of a report header " Input file: NAME at TIME"
matches any time; and a line "..." in the README stands for any number of
lines.

    python3 readme_examples.py [--python PYTHON] README.md PROGRAM...

The manual's `python3` is the system's, which sees the distribution's
packages (pandas); --python names it, so that it comes first on the PATH
whichever Python runs this script.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

MARK = re.compile(r"^<!--\s*(example|file|output|not run)\b:?\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^```\s*([\w-]*)\s*$")
HEADER_TIME = re.compile(r"^( Input file: .*) at [A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}$")


class Block:
    def __init__(self, line, language, text, mark, arguments):
        self.line = line  # README line of the opening fence
        self.language = language
        self.text = text
        self.mark = mark
        self.arguments = arguments


def read_blocks(readme):
    """The fenced blocks of the README with the mark that precedes each."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    mark = None
    number = 0
    while number < len(lines):
        line = lines[number]
        found = MARK.match(line)
        fence = FENCE.match(line)
        if found:
            mark = (found.group(1), found.group(2), number + 1)
        elif fence:
            body = []
            number += 1
            while number < len(lines) and not lines[number].startswith("```"):
                body.append(lines[number])
                number += 1
            kind, arguments = (mark[0], mark[1]) if mark else (None, "")
            blocks.append(Block(number - len(body), fence.group(1), "\n".join(body) + "\n", kind, arguments))
            mark = None
        elif line.strip() and mark:
            raise SystemExit("README line %d: the mark is not followed by a fenced block" % mark[2])
        number += 1
    return blocks


def on_terminal(line):
    """A line as a terminal leaves it: after a carriage return the following
    characters overwrite the line from its first column."""
    shown = []
    column = 0
    for character in line:
        if character == "\r":
            column = 0
            continue
        if column < len(shown):
            shown[column] = character
        else:
            shown.append(character)
        column += 1
    return "".join(shown)


def as_seen(data):
    """Bytes as the lines a reader sees in a terminal or an editor."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp437")
    lines = []
    for line in text.split("\n"):
        line = HEADER_TIME.sub(r"\1 at <time>", on_terminal(line).rstrip(" \t"))
        lines.append(line)
    while lines and lines[-1] == "":
        lines.pop()
    return lines


def matches(expected, actual):
    """Line by line, a line "..." standing for any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[skip:]) for skip in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


class Session:
    def __init__(self, root, name):
        self.directory = os.path.join(root, name)
        os.makedirs(self.directory)
        self.streams = None


def parse_mark(mark, arguments):
    """The session and, for an example, its options; for a file or an
    output, the name of the file."""
    words = shlex.split(arguments)
    if not words:
        raise ValueError("no session named")
    if mark != "example":
        if len(words) != 2:
            raise ValueError("a %s mark names its session and one file" % mark)
        return words[0], words[1]
    options = {}
    for word in words[1:]:
        key, equals, value = word.partition("=")
        if not equals or key not in ("copy", "exit", "leaves"):
            raise ValueError("unknown example option %r" % word)
        options[key] = value
    return words[0], options


def run_example(block, session, options, source, environment):
    failures = []
    for path in filter(None, options.get("copy", "").split(",")):
        shutil.copy(os.path.join(source, path), session.directory)
    run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block.text], cwd=session.directory,
                         env=environment, capture_output=True, timeout=600)
    session.streams = {"@stdout": run.stdout, "@stderr": run.stderr}
    status = int(options.get("exit", "0"))
    if run.returncode != status:
        failures.append("exit status %d, expected %d\n  stderr ends: %r"
                        % (run.returncode, status, run.stderr[-600:]))
    for name in filter(None, options.get("leaves", "").split(",")):
        path = os.path.join(session.directory, name)
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            failures.append("%s was not left behind" % name)
    return failures


def check_output(block, session, name):
    if name in ("@stdout", "@stderr"):
        if session.streams is None:
            return ["%s before any example of the session" % name]
        data = session.streams[name]
    else:
        path = os.path.join(session.directory, name)
        if not os.path.isfile(path):
            return ["%s does not exist" % name]
        with open(path, "rb") as f:
            data = f.read()
    expected = [HEADER_TIME.sub(r"\1 at <time>", line.rstrip(" \t")) for line in block.text.split("\n")]
    while expected and expected[-1] == "":
        expected.pop()
    actual = as_seen(data)
    if matches(expected, actual):
        return []
    return ["%s differs from the README; it holds:\n%s" % (name, "\n".join("  | " + l for l in actual[:80]))]


def main(readme, programs, python=None):
    source = os.path.dirname(os.path.abspath(readme))
    blocks = read_blocks(readme)
    failures = []
    with tempfile.TemporaryDirectory() as root:
        bin_directory = os.path.join(root, "bin")
        os.makedirs(bin_directory)
        for program in programs:
            os.symlink(os.path.abspath(program), os.path.join(bin_directory, os.path.basename(program)))
        if python:
            os.symlink(python, os.path.join(bin_directory, "python3"))
        environment = dict(os.environ, PATH=bin_directory + os.pathsep + os.environ.get("PATH", ""))
        sessions = {}
        for block in blocks:
            if block.mark is None:
                if block.language == "sh":
                    failures.append("README line %d: a sh block without an example or not-run mark" % block.line)
                continue
            if block.mark == "not run":
                continue
            try:
                name, options = parse_mark(block.mark, block.arguments)
            except ValueError as error:
                failures.append("README line %d: %s" % (block.line, error))
                continue
            session = sessions.get(name)
            if session is None:
                session = sessions[name] = Session(root, name)
            if block.mark == "example":
                found = run_example(block, session, options, source, environment)
            elif block.mark == "file":
                with open(os.path.join(session.directory, options), "w", encoding="utf-8") as f:
                    f.write(block.text)
                found = []
            else:
                found = check_output(block, session, options)
            failures += ["README line %d (%s %s): %s" % (block.line, block.mark, name, f) for f in found]
    if failures:
        print("\n".join(failures))
        return 1
    print("%d marked blocks of %s agree with the programs" % (sum(b.mark is not None for b in blocks), readme))
    return 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    python = None
    if arguments[:1] == ["--python"] and len(arguments) > 1:
        python, arguments = arguments[1], arguments[2:]
    if len(arguments) < 2:
        raise SystemExit(__doc__)
    sys.exit(main(arguments[0], arguments[1:], python))
