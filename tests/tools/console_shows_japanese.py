#!/usr/bin/python3
"""Japanese outcomes read correctly on a console and through a pipe.

The console is a terminal (a pseudo-terminal from `script`): under wine, a program started in a
terminal gets a real Windows console on it. Through a pipe, the bytes must be exactly the UTF-8
text.

Usage: console_shows_japanese.py CLI EXAMPLE_DAT
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

EXPECTED_OUT = "音声.dat: 終了しました"
EXPECTED_ERR = "無い.dat: ファイルが見つかりません"


def main():
    cli, example = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-console-")
    try:
        shutil.copy(example, os.path.join(work, "音声.dat"))
        piped = subprocess.run([cli, "音声.dat", "無い.dat"], cwd=work, capture_output=True,
                               stdin=subprocess.DEVNULL)
        assert piped.stdout == (EXPECTED_OUT + "\n").encode(), piped.stdout
        assert piped.stderr == (EXPECTED_ERR + "\n").encode(), piped.stderr
        print("through a pipe: the UTF-8 bytes exactly")

        command = " ".join(shlex.quote(a) for a in (cli, "音声.dat", "無い.dat"))
        console = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=work,
                                 capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        # What the terminal shows: the console moves the cursor over spaces (ESC [ n C) and
        # its other control sequences show nothing.
        shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), console.stdout)
        shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).decode("utf-8")
        lines = [line.strip() for line in shown.replace("\r", "\n").split("\n") if line.strip()]
        assert EXPECTED_OUT in lines and EXPECTED_ERR in lines, lines
        print("on a console: both lines read correctly")
        print("2 passed, 0 failed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
