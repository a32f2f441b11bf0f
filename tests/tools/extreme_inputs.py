#!/usr/bin/python3
"""Extreme inputs convert end to end into files that two independent readers (mido, strict, and
midicsv) accept, with every channel track ending exactly at the start time plus all frame ticks.

Usage: extreme_inputs.py TESSALINE_CLI
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import mido

CLI = None


def frame_ticks(time_base, tempo, frames):
    """The ticks of all frames, carried from frame to frame in double precision."""
    carry, total = 0.0, 0
    for _ in range(frames):
        carry = time_base / 30.0 * tempo / 120.0 + carry  # left to right, as the converter
        whole = math.trunc(carry)
        total += whole
        carry -= whole
    return total


def write_dat(path, frames, trailing=b""):
    with open(path, "wb") as f:
        f.write(b"".join(struct.pack("<16i", *row) for row in frames))
        f.write(trailing)


def convert_and_check(name, dat, frame_count, channels=6, tempo=120.0, time_base=480,
                      start_time=None, extra=()):
    start_time = 4 * time_base if start_time is None else start_time
    options = ["--channels", str(channels), "--voices", str(min(channels, 6)),
               "--tempo", repr(tempo), "--time-base", str(time_base),
               "--start-time", str(start_time), *extra]
    result = subprocess.run([CLI, *options, dat], capture_output=True, text=True)
    assert result.returncode == 0, (name, result.returncode, result.stderr)
    mid = dat[:-3] + "mid"
    midi = mido.MidiFile(mid)
    assert len(midi.tracks) == channels + 1, name
    end = start_time + frame_ticks(time_base, tempo, frame_count)
    for track in midi.tracks[:-1]:
        total = sum(m.time for m in track)
        assert total == end, (name, total, end)
        assert track[-1].type == "end_of_track"
        for m in track:
            if m.type in ("note_on", "note_off", "control_change", "pitchwheel"):
                assert m.channel == midi.tracks.index(track), name
    csv = subprocess.run(["midicsv", mid], capture_output=True, text=True)
    assert csv.returncode == 0 and "End_of_file" in csv.stdout, (name, csv.stderr[:200])
    return mid, midi


def sounding_frames(count, voices=6, seed=1, short_notes=False):
    rng = random.Random(seed)
    rows = []
    for n in range(count):
        row = []
        for s in range(8):
            if s >= voices:
                row += [0, 0]
                continue
            silent = short_notes and (n + s) % 5 == 0
            freq = int(2200 * (s + 1) * 2 ** (math.sin(n / 7.0 + s) / 12 + (n % 37) / 24.0))
            row += [0 if silent else rng.randint(1000, 1000000), freq]
        rows.append(row)
    return rows


def main():
    global CLI
    CLI = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tessaline-extreme-")
    try:
        def path(name):
            return os.path.join(work, name + ".dat")

        # More than 36000 frames, and an output beyond 1 MiB with every channel sounding.
        write_dat(path("long"), sounding_frames(40000, short_notes=True))
        mid, _ = convert_and_check("long", path("long"), 40000, channels=8, extra=["--device", "msgs"])
        assert os.path.getsize(mid) > 1 << 20, os.path.getsize(mid)

        # Time base 32767 at tempo 1000: a silent channel's timeline needs split delta-times.
        rows = sounding_frames(36000, voices=1)
        write_dat(path("split"), rows)
        _, midi = convert_and_check("split", path("split"), 36000, tempo=1000.0, time_base=32767)
        assert any(m.type == "text" for m in midi.tracks[5]), "filler events expected"

        # The latest start time there is.
        write_dat(path("late"), sounding_frames(20))
        convert_and_check("late", path("late"), 20, start_time=2147483647)

        # Fields at the 32-bit extremes and negative.
        extremes = [2147483647, 2147483647, -2147483648, -2147483648, 1, -1, 2147483647, 0,
                    5, 86, 2147483647, 1, 0, 2147483647, -1, 4400]
        write_dat(path("extremes"), [extremes] * 50 + [extremes[2:] + extremes[:2]] * 50)
        for device in ("vornalyte", "sc-88", "sc-8850", "msgs"):
            convert_and_check("extremes " + device, path("extremes"), 100, channels=8,
                              extra=["--device", device])

        # Only a partial frame; a trailing partial frame after many frames.
        write_dat(path("partial"), [], trailing=b"\xff" * 63)
        convert_and_check("partial", path("partial"), 0)
        write_dat(path("trailing"), sounding_frames(5000), trailing=b"\x7f" * 40)
        convert_and_check("trailing", path("trailing"), 5000, extra=["--no-pitch-sort"])
    finally:
        shutil.rmtree(work)
    print("every extreme input converted")


if __name__ == "__main__":
    main()
