#!/usr/bin/python3
"""The Windows build writes the same bytes, messages and exit statuses as the Linux build.

Every combination of voices, channels, device and pitch sort, each with one of three timings in
turn, converts a set of DAT files (the example, random partials with glides and gaps, extreme fields, short and empty files,
a Japanese name) with both command lines; every .mid must be identical, and so must what each
prints and its exit status. The previews of every file on every device (--render) must be
identical too. A few failing calls (a missing file, a folder, refused settings) are compared as
well. Each call converts all files at once, so wine starts once per combination.

Usage: windows_matches_linux.py LINUX_CLI WINDOWS_CLI EXAMPLE_DAT
"""
import filecmp
import itertools
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile


def write_dat(path, rows, trailing=b""):
    with open(path, "wb") as f:
        f.write(b"".join(struct.pack("<16i", *row) for row in rows))
        f.write(trailing)


def gliding_partials(count, seed, gaps):
    rng = random.Random(seed)
    rows = []
    for n in range(count):
        row = []
        for s in range(8):
            silent = gaps and rng.random() < 0.15
            glide = math.sin(n / (5.0 + s) + seed) / 6 + (n % 53) / 30.0
            freq = int(1100 * (s + 1) * 2 ** glide)
            row += [0 if silent else rng.randint(1, 2_000_000), freq]
        rows.append(row)
    return rows


def extreme_fields(count, seed):
    rng = random.Random(seed)
    picks = [0, 1, -1, 2**31 - 1, -2**31, 10, 4400, 200000, 2616]
    return [[rng.choice(picks) for _ in range(16)] for _ in range(count)]


def make_dats(folder, example):
    shutil.copy(example, os.path.join(folder, "vowel.dat"))
    write_dat(os.path.join(folder, "glide.dat"), gliding_partials(900, 1, gaps=False))
    write_dat(os.path.join(folder, "gaps.DAT"), gliding_partials(700, 2, gaps=True), b"\1" * 40)
    write_dat(os.path.join(folder, "extreme.dat"), extreme_fields(300, 3))
    write_dat(os.path.join(folder, "音声.dat"), gliding_partials(200, 4, gaps=True))
    write_dat(os.path.join(folder, "short.dat"), [], b"\7" * 63)
    write_dat(os.path.join(folder, "empty.dat"), [])


def run(cli, folder, options, files):
    result = subprocess.run([cli, *options, *files], cwd=folder, capture_output=True,
                            stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout, result.stderr


def main():
    linux_cli, windows_cli, example = sys.argv[1:4]
    root = tempfile.mkdtemp(prefix="tessaline-matrix-")
    try:
        sources = os.path.join(root, "sources")
        os.mkdir(sources)
        make_dats(sources, example)
        dats = sorted(os.listdir(sources))
        timings = [("120.0", "480", "1920"), ("97.3", "96", "500"), ("1000", "32767", "65534")]
        choices = itertools.product(
            [(v, c) for v in (4, 5, 6) for c in range(v, 9)], ("0", "1", "2", "3"),
            ("--pitch-sort", "--no-pitch-sort"))
        combinations = [(voices, channels, device, sort, timings[i % len(timings)])
                        for i, ((voices, channels), device, sort) in enumerate(choices)]
        compared = 0
        for index, (voices, channels, device, sort, (tempo, base, start)) in enumerate(
                combinations):
            options = ["--voices", str(voices), "--channels", str(channels), "--device", device,
                       sort, "--tempo", tempo, "--time-base", base, "--start-time", start]
            outcomes = []
            for side, cli in (("linux", linux_cli), ("windows", windows_cli)):
                folder = os.path.join(root, f"{side}-{index}")
                shutil.copytree(sources, folder)
                outcomes.append(run(cli, folder, options, dats))
            assert outcomes[0] == outcomes[1], (options, outcomes)
            for name in dats:
                mid = name[:-3] + "mid"
                left = os.path.join(root, f"linux-{index}", mid)
                right = os.path.join(root, f"windows-{index}", mid)
                assert filecmp.cmp(left, right, shallow=False), (options, mid)
                compared += 1
            shutil.rmtree(os.path.join(root, f"linux-{index}"))
            shutil.rmtree(os.path.join(root, f"windows-{index}"))

        # Previews: the same WAV bytes on every device, brought to -1 dBFS or at a fixed gain.
        rendered = 0
        for device, gain in (("0", []), ("1", []), ("2", ["--render-gain=-12"]), ("3", [])):
            options = ["--device", device, "--render", *gain]
            outcomes = []
            for side, cli in (("linux", linux_cli), ("windows", windows_cli)):
                folder = os.path.join(root, f"{side}-render")
                shutil.rmtree(folder, ignore_errors=True)
                shutil.copytree(sources, folder)
                outcomes.append(run(cli, folder, options, dats))
            assert outcomes[0] == outcomes[1], (options, outcomes)
            for name in dats:
                wav = name[:-4] + ".preview.wav"
                left = os.path.join(root, "linux-render", wav)
                right = os.path.join(root, "windows-render", wav)
                assert os.path.exists(left) == os.path.exists(right), (options, wav)
                if os.path.exists(left):
                    assert filecmp.cmp(left, right, shallow=False), (options, wav)
                    rendered += 1
        assert rendered > 0, "no preview was rendered on either side"

        # Failures: the same messages and statuses, and no file on either side.
        failing = [
            ([], ["missing.dat"]),
            ([], ["folder.dat"]),
            ([], ["vowel.txt"]),
            (["--tempo", "29.99"], ["vowel.dat"]),
            (["--time-base", "23"], ["vowel.dat"]),
            (["--start-time", "959"], ["vowel.dat"]),
            (["--voices", "6", "--channels", "5"], ["vowel.dat"]),
            (["--voices", "7"], ["vowel.dat"]),
            (["--bogus"], ["vowel.dat"]),
        ]
        for options, files in failing:
            outcomes = []
            for side, cli in (("linux", linux_cli), ("windows", windows_cli)):
                folder = os.path.join(root, f"{side}-failing")
                shutil.rmtree(folder, ignore_errors=True)
                os.mkdir(folder)
                shutil.copy(example, os.path.join(folder, "vowel.dat"))
                os.mkdir(os.path.join(folder, "folder.dat"))
                outcomes.append(run(cli, folder, options, files))
                assert not os.path.exists(os.path.join(folder, "vowel.mid")), (side, options)
            assert outcomes[0] == outcomes[1], (options, files, outcomes)
            assert outcomes[0][0] != 0, (options, files)
        print(f"{len(combinations)} setting combinations, {compared} MIDI files byte-identical, "
              f"{rendered} previews byte-identical, {len(failing)} failing calls alike")
        print(f"{compared + rendered + len(failing)} passed, 0 failed")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
