#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/): the example and edge cases, each preceded by
the settings block the fuzzer reads (voices, channels, flags, three text lengths, the texts)."""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def seed(voices, channels, pitch_sort, device, tempo, time_base, start, dat):
    texts = [tempo.encode(), time_base.encode(), start.encode()]
    head = bytes([voices - 4, channels - 4, (device << 1) | pitch_sort] + [len(t) for t in texts])
    return head + b"".join(texts) + dat


def frames(rows):
    return b"".join(struct.pack("<16i", *row) for row in rows)


def main():
    out = os.path.join(ROOT, "fuzz", "corpus")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(ROOT, "examples", "vowel.dat"), "rb") as f:
        vowel = f.read()[: 64 * 40]
    steady = frames([[1000, 2620] + [0, 0] * 7] * 12)
    extremes = frames([[2147483647, 2147483647, -2147483648, -1, 5, 0, 1, 86] * 2] * 5)
    seeds = {
        "vowel": seed(6, 6, 1, 0, "120.0", "480", "1920", vowel),
        "vowel-spare": seed(4, 8, 1, 1, "97.3", "24", "48", vowel),
        "steady-sc8850": seed(5, 7, 0, 2, "1000", "32767", "65534", steady),
        "extremes": seed(6, 8, 1, 3, "30", "480", "2147483647", extremes),
        "empty": seed(6, 6, 1, 0, "120", "480", "960", b""),
        "partial-frame": seed(4, 4, 0, 0, "120", "480", "1920", b"\x01" * 63),
        "refused": seed(6, 4, 1, 0, "nan", "65535", "", steady),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    sys.exit(main())
