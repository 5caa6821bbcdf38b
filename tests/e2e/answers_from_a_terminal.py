"""Answers typed at a terminal: a question asks again for as long as the user
types answers it does not take, the 100 in a row that end a run fed from a
file or a pipe included. The built pelmor reads its answers from a
pseudo-terminal: 150 refused answers at the confirmation, 150 at the change
question, then N ends the run in the ordinary way.

    python3 answers_from_a_terminal.py PELMOR
"""
import os
import subprocess
import sys
import tempfile
import termios

from make_cases import ASK_CHANGE, example_data, show_sizes

REFUSED = 150


def main(binary):
    example = example_data()
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "example.dat"), "w") as f:
            f.write(example.text)
        try:
            master, slave = os.openpty()
        except OSError as error:
            print("no pseudo-terminal here (%s): skipped" % error)
            return 77
        # No echo: what is typed does not come back to be read.
        attributes = termios.tcgetattr(slave)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        answers = b"x\n" * REFUSED + b"n\n" + b"q\n" * REFUSED + b"n\n"
        program = subprocess.Popen([binary, "-fexample.dat"], stdin=slave, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=work)
        os.close(slave)
        # A line at a time: the terminal holds a line until its end is typed.
        for line in answers.splitlines(keepends=True):
            os.write(master, line)
        try:
            out, err = program.communicate(timeout=60)
        finally:
            os.close(master)
        wanted = (show_sizes("example.dat", *example.sizes) * (REFUSED + 1) + ASK_CHANGE * (REFUSED + 1) +
                  "\r pelmor: abort the execution.\n")
        got = (program.returncode, out, err.decode("latin-1"))
        if got != (0, b"", wanted):
            print("got      %r\nexpected %r" % (got[0:2] + (got[2][-300:],), (0, b"", wanted[-300:])))
            return 1
    print("%d refused answers at each question, then the abort" % REFUSED)
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
