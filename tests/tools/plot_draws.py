#!/usr/bin/python3
"""tessaline-cli --plot writes an SVG picture that an XML parser accepts and a renderer draws.

Draws the bundled example, a file with note splits and a name full of markup characters, checks
each picture with xmllint, renders it to PNG with rsvg-convert and looks at what was drawn: note
bars and pitch lines in the channels' colours, split marks where the report counts splits; and a
long file, whole (merged into pixel columns) and in a window. Also checks the refusals: an explicit output name with several files, and an output that cannot be
written.

Usage: plot_draws.py TESSALINE_CLI EXAMPLE_DAT
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

CHANNEL_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"]


def write_glide(path):
    """One partial rising two octaves: on a device with a split range of 12 it splits."""
    with open(path, "wb") as out:
        for f in range(240):
            out.write(struct.pack("<16i", 1000000, round(2000 * 4 ** (f / 239)), *([0] * 14)))


def check_picture(svg, png):
    subprocess.run(["xmllint", "--noout", svg], check=True)
    subprocess.run(["rsvg-convert", "-o", png, svg], check=True)
    with open(png, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", "rsvg-convert wrote no PNG"
    width, height = struct.unpack(">II", header[16:24])
    assert (width, height) == (1250, 720), (width, height)
    if os.path.exists("/usr/bin/identify"):
        colours = int(subprocess.run(["/usr/bin/identify", "-format", "%k", png], check=True,
                                     capture_output=True, text=True).stdout)
        assert colours > 50, f"the picture holds only {colours} colours"
    return open(svg, encoding="utf-8").read()


def main():
    cli, example = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-plot-")
    try:
        vowel = os.path.join(work, "vowel.dat")
        shutil.copy(example, vowel)
        odd = os.path.join(work, "a&<b>'\"q.dat")
        write_glide(odd)

        # Several files at once, each picture beside its DAT file.
        result = subprocess.run([cli, "--plot", "--device", "msgs", "--report=json", vowel, odd],
                                capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        reports = [json.loads(line) for line in result.stdout.splitlines()]
        for dat, report in zip([vowel, odd], reports):
            text = check_picture(dat[:-4] + ".plot.svg", os.path.join(work, "picture.png"))
            channels = [c for c in report["channels"] if c["notes"] > 0]
            assert channels, "no channel plays"
            for c in channels:
                colour = CHANNEL_COLOURS[c["channel"]]
                assert f'fill="{colour}"' in text and f'stroke="{colour}"' in text, colour
            bars = len(re.findall(r"<rect x=\"[\d.]+\" y=\"[\d.]+\" width=\"[\d.]+\" "
                                  r"height=\"[\d.]+\"/>", text))
            assert bars >= report["total"]["notes"], (bars, report["total"]["notes"])
            splits = text.count("Z\" fill=") - 1  # one in the legend
            assert splits == report["total"]["splits"], (splits, report["total"]["splits"])
            for label in ("time from the first frame (s)", "note split", "channel move", "C4"):
                assert label in text, label
        assert reports[1]["total"]["splits"] > 0, "the glide should split on this device"
        assert "a&amp;&lt;b&gt;&apos;&quot;q.dat" in open(odd[:-4] + ".plot.svg").read()

        # An explicit name is for one file only; with one file it is used as given.
        result = subprocess.run([cli, "--plot=" + os.path.join(work, "x.svg"), vowel, odd],
                                capture_output=True, text=True)
        assert result.returncode == 2 and "single DAT file" in result.stderr, result.stderr
        result = subprocess.run([cli, "--plot=" + os.path.join(work, "x.svg"), vowel],
                                capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        check_picture(os.path.join(work, "x.svg"), os.path.join(work, "x.png"))

        # A long file (20 minutes of the glide's partial with vibrato) is drawn merged into pixel
        # columns, and a window of it at full detail: both are pictures that parse and draw.
        long_dat = os.path.join(work, "long.dat")
        with open(long_dat, "wb") as out:
            for f in range(20 * 3600):
                cents = 1200 * ((f // 600) % 3) + 50 * math.sin(f / 10)
                out.write(struct.pack("<16i", 1000000, round(2200 * 2 ** (cents / 1200)),
                                      500000, round(4400 * 2 ** (cents / 1200)), *([0] * 12)))
        for window in ([], ["--plot-range=600:605.5"]):
            result = subprocess.run([cli, "--plot", *window, long_dat], capture_output=True,
                                    text=True)
            assert result.returncode == 0, result.stderr
            text = check_picture(os.path.join(work, "long.plot.svg"),
                                 os.path.join(work, "long.png"))
            assert ("600.0 to 605.5 s" in text) == bool(window), window
            assert f'stroke="{CHANNEL_COLOURS[0]}"' in text, window

        # An output that cannot be written: a clear message, status 1, and nothing left behind.
        bad = os.path.join(work, "missing", "x.svg")
        result = subprocess.run([cli, "--plot=" + bad, vowel], capture_output=True, text=True)
        assert result.returncode == 1, result.returncode
        assert result.stderr == f"{bad}: cannot write the picture\n", result.stderr
        print("ok")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
