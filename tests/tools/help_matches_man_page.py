#!/usr/bin/python3
"""A program's manual page renders cleanly and documents the options its --help lists.

Usage: help_matches_man_page.py PROGRAM PAGE VERSION

PAGE is the built roff page. It must render through man(1) with no warning, name VERSION in its
footer, and its OPTIONS section must list exactly the options of `PROGRAM --help`, each with the
same value placeholder ("--voices 4|5|6", "--device NAME", "-o OUT.dat").
"""
import os
import re
import subprocess
import sys


def help_options(program):
    """Option entries of --help: indented lines that start with "-", up to two spaces."""
    text = subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout
    entries = []
    for line in text.splitlines():
        if re.match(r"^ {1,8}-", line):
            entries.append(re.split(r"\s{2,}", line.strip())[0])
    return entries


def render(page):
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                          env=env)
    return done.returncode, done.stdout, done.stderr


def page_options(rendered):
    """Option entries of the OPTIONS section: lines at the first indent that start with "-"."""
    entries = []
    in_options = False
    for line in rendered.splitlines():
        if line and not line[0].isspace():
            in_options = line.strip() == "OPTIONS"
            continue
        if in_options and re.match(r"^ {7}-", line):
            entries.append(line.strip())
    return entries


def main():
    program, page, version = sys.argv[1:4]
    failures = []

    status, rendered, warnings = render(page)
    if status != 0 or warnings.strip():
        failures.append(f"man -l {page} failed ({status}) or warned:\n{warnings}")
    footer = rendered.strip().splitlines()[-1] if rendered.strip() else ""
    if f"Tessaline {version}" not in footer:
        failures.append(f"the page's footer does not name Tessaline {version}: {footer!r}")

    in_help = help_options(program)
    in_page = page_options(rendered)
    if not in_help:
        failures.append(f"{program} --help lists no options")
    for entry in in_help:
        if entry not in in_page:
            failures.append(f"--help lists '{entry}' but the manual page does not")
    for entry in in_page:
        if entry not in in_help:
            failures.append(f"the manual page lists '{entry}' but --help does not")
    if in_help and in_page and [e for e in in_help if e in in_page] != [
            e for e in in_page if e in in_help]:
        failures.append(f"the options are in another order: --help {in_help}, page {in_page}")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"{os.path.basename(program)}: {len(in_help)} options alike in --help and {page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
