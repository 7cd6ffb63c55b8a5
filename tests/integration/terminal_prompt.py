#!/usr/bin/env python3
"""Runs a test program on a terminal of its own, in that terminal's foreground, and types an answer each
time the program's command asks on the terminal.

Usage: terminal_prompt.py PROGRAM [ARGUMENT...]

Each time the output shows "asking on the terminal", the next answer ("first", then "second") is typed.
Exits with the program's exit status; 1 when it does not end within 60 seconds.
"""

import os
import pty
import select
import sys
import time

ANSWERS = [b"first\n", b"second\n"]
PROMPT = b"asking on the terminal"


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(argv[1], argv[1:])
    output = b""
    asked = 0
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.5)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            break
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()
        output += chunk
        while output.count(PROMPT) > asked and asked < len(ANSWERS):
            os.write(terminal, ANSWERS[asked])
            asked += 1
    else:
        os.kill(pid, 9)
        sys.stdout.write("\nthe program did not end within 60 seconds\n")
        os.waitpid(pid, 0)
        return 1
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
