#!/usr/bin/python3
"""Converts a fixed, varied set of DAT files under every combination of device, voices, channels
and pitch sort (and a few time settings) and compares the SHA-256 of every MIDI file with a
manifest recorded from an earlier build: any change of any output byte is caught.

Usage: golden_outputs.py TESSALINE_CLI check|record MANIFEST [--synthetic TOOL] [--large]
  check   compare with MANIFEST, list every difference, exit 1 on any
  record  write MANIFEST from this build
  --synthetic TOOL  also convert tessaline_synthetic_dat's files (voice-like and every slot
                    changing, one minute each)
  --large           with --synthetic: 10- and 60-minute voice-like files too (slower)

The inputs are generated here from fixed seeds; their own hashes are in the manifest too, so a
changed input is told apart from a changed output. Two long voice-like files (60,000 and 216,000
frames, 17 and 60 minutes) are converted under a few of the settings: they are read in many parts,
keep their logarithms, and make outputs of megabytes, flushed to the disk while they are written.
"""
import hashlib
import itertools
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

INT_MIN, INT_MAX = -2**31, 2**31 - 1
DEVICES = ["vornalyte", "sc-88", "sc-8850", "msgs"]
LONG_FRAMES = [60000, 216000]
# The settings the long files are converted under: the largest output, the bend gain correction, no
# pitch sort, odd time settings.
LONG_SETTINGS = [
    "--device vornalyte --voices 6 --channels 8 --pitch-sort",
    "--device sc-88 --voices 5 --channels 6 --pitch-sort",
    "--device msgs --voices 4 --channels 4 --no-pitch-sort",
    "--device sc-88 --voices 5 --channels 8 --tempo 137.5 --time-base 96 --start-time 200",
]


def pack(frames):
    return b"".join(struct.pack("<16i", *row) for row in frames)


def random_frames(rng, count, amplitude, frequency):
    return [[v for _ in range(8) for v in (amplitude(), frequency())] for _ in range(count)]


def voice_frames(rng, count, low_hz=80.0):
    """Harmonics of a gliding, vibrating note with silences, slots shuffled now and then."""
    frames, fundamental, left, order = [], 200.0, 0, list(range(8))
    for f in range(count):
        if left <= 0:
            fundamental = low_hz * 2 ** (rng.randrange(0, 400) / 100)
            left = rng.randrange(5, 120)
            if rng.random() < 0.3:
                rng.shuffle(order)
        left -= 1
        glide = 2 ** ((f % 240) / 240 / 6) * 2 ** (0.02 * math.sin(f / 2.0))
        row = [0] * 16
        for h in range(8):
            silent = rng.random() < 0.12 or (f // 50) % 7 == 3
            amp = 0 if silent else int(3_000_000 / (h + 1) * (0.8 + 0.4 * rng.random()))
            row[2 * order[h]] = amp
            row[2 * order[h] + 1] = int(fundamental * glide * (h + 1) * 10)
        frames.append(row)
    return frames


def inputs(folder, synthetic, large):
    """Writes the DAT files; returns their names."""
    rng = random.Random(14)
    files = {
        "empty": b"",
        "partial": b"\x01" * 63,
        "one-frame": pack([[1000, 4400] * 8]),
        "trailing": pack(voice_frames(rng, 50)) + b"\x7f" * 40,
        "voice": pack(voice_frames(rng, 3000)),
        "voice-low": pack(voice_frames(rng, 1500, low_hz=2.0)),
        "random": pack(random_frames(rng, 1500, lambda: rng.randrange(-5, 5_000_000),
                                     lambda: rng.randrange(-100, 200_000))),
        "random-wide": pack(random_frames(rng, 800, lambda: rng.randrange(INT_MIN, INT_MAX + 1),
                                          lambda: rng.randrange(INT_MIN, INT_MAX + 1))),
        "extremes": pack([[rng.choice([INT_MIN, -1, 0, 1, 255, 256, INT_MAX]) for _ in range(16)]
                          for _ in range(600)]),
        "sparse": pack(random_frames(rng, 2000, lambda: rng.choice([0, 0, 0, 0, 10_000, 9_000]),
                                     lambda: rng.choice([0, 40, 86, 87, 4400, 4410, 9000]))),
        "steps": pack([[100_000, 2616 + 300 * ((f // 3) % 60)] * 8 for f in range(2000)]),
    }
    for frames in LONG_FRAMES:
        files[f"long-{frames}"] = pack(voice_frames(random.Random(frames), frames))
    for name, data in files.items():
        with open(os.path.join(folder, name + ".dat"), "wb") as out:
            out.write(data)
    names = list(files)
    if synthetic:
        kinds = [("voice", 3600), ("changing", 3600)]
        if large:
            kinds += [("voice", 36000), ("voice", 216000)]
        for kind, frames in kinds:
            name = f"synthetic-{kind}-{frames}"
            subprocess.run([synthetic, kind, str(frames), os.path.join(folder, name + ".dat")],
                           check=True)
            names.append(name)
    return names


def settings():
    """(label, options) for every run."""
    runs = []
    for device, voices, pitch_sort in itertools.product(DEVICES, (4, 5, 6), (True, False)):
        for channels in range(voices, 9):
            options = ["--device", device, "--voices", str(voices), "--channels", str(channels),
                       "--pitch-sort" if pitch_sort else "--no-pitch-sort"]
            runs.append((" ".join(options), options))
    for tempo, time_base, start in [("97.3", "24", "48"), ("1000", "32767", "65534"),
                                    ("30", "24", "300000000"), ("137.5", "96", "200")]:
        for device in ("vornalyte", "sc-88"):
            options = ["--device", device, "--voices", "5", "--channels", "8", "--tempo", tempo,
                       "--time-base", time_base, "--start-time", start]
            runs.append((" ".join(options), options))
    return runs


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def compute(cli, folder, names):
    hashes = {}
    for name in names:
        hashes[f"input {name}"] = sha256(os.path.join(folder, name + ".dat"))
    for label, options in settings():
        chosen = [name for name in names if not name.startswith("long-") or label in LONG_SETTINGS]
        dats = [os.path.join(folder, name + ".dat") for name in chosen]
        result = subprocess.run([cli, *options, *dats], capture_output=True)
        for name in chosen:
            mid = os.path.join(folder, name + ".mid")
            key = f"{name} | {label}"
            if os.path.exists(mid):
                hashes[key] = sha256(mid)
                os.remove(mid)
            else:
                hashes[key] = "no-output exit=%d" % result.returncode
    return hashes


def main(argv):
    if len(argv) < 4 or argv[2] not in ("check", "record"):
        print(__doc__, file=sys.stderr)
        return 2
    cli, mode, manifest = argv[1], argv[2], argv[3]
    synthetic = argv[argv.index("--synthetic") + 1] if "--synthetic" in argv else None
    folder = tempfile.mkdtemp(prefix="tessaline-golden-")
    try:
        names = inputs(folder, synthetic, "--large" in argv)
        hashes = compute(cli, folder, names)
    finally:
        shutil.rmtree(folder)
    if mode == "record":
        with open(manifest, "w") as out:
            out.writelines(f"{key} = {value}\n" for key, value in sorted(hashes.items()))
        print(f"recorded {len(hashes)} hashes in {manifest}")
        return 0
    expected = {}
    with open(manifest) as f:
        for line in f:
            key, _, value = line.rstrip("\n").rpartition(" = ")
            expected[key] = value
    checked = [key for key in hashes if key in expected]
    differ = [key for key in checked if hashes[key] != expected[key]]
    for key in differ:
        print(f"DIFFERS: {key}")
    missing = [key for key in expected if key not in hashes]
    print(f"{len(checked)} outputs compared, {len(differ)} differ"
          + (f", {len(missing)} of the manifest not produced (not run with the same options?)"
             if missing else ""))
    return 1 if differ or not checked else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
