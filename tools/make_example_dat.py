#!/usr/bin/env python3
"""Writes examples/vowel.dat: a synthetic sung "a" with vibrato and an upward glide.

Each 64-byte frame (1/60 s) lists eight partials as little-endian signed 32-bit pairs of
amplitude and frequency in tenths of a hertz. The partials are listed loudest first, as an
analyser might list them, so their slots change while the formants move: pitch sort has work to do.
Standard library only; the output is the same on every run.
"""
import math
import struct
import sys

FRAMES_PER_SECOND = 60
SECONDS = 3.0
FORMANTS = [(800.0, 80.0), (1150.0, 90.0), (2900.0, 120.0)]  # "a": centre Hz, bandwidth Hz


def fundamental(t):
    """220 Hz, gliding up a fifth between 1.2 s and 1.8 s, with 5.5 Hz vibrato of +-30 cents."""
    glide = min(max((t - 1.2) / 0.6, 0.0), 1.0)
    base = 220.0 * (1.5 ** (0.5 - 0.5 * math.cos(math.pi * glide)))
    vibrato_depth = 0.30 * min(t / 0.5, 1.0)  # vibrato grows in over the first half second
    return base * 2 ** (vibrato_depth * math.sin(2 * math.pi * 5.5 * t) / 12)


def envelope(t):
    attack, release = 0.08, 0.25
    return min(t / attack, 1.0, max((SECONDS - t) / release, 0.0))


def formant_gain(f):
    return sum(1.0 / (1.0 + ((f - centre) / width) ** 2) for centre, width in FORMANTS) + 0.05


def frame(n):
    t = n / FRAMES_PER_SECOND
    f0 = fundamental(t)
    partials = []
    for h in range(1, 9):
        f = f0 * h
        amplitude = int(round(2_000_000 * envelope(t) * formant_gain(f) / h ** 0.5))
        partials.append((amplitude, int(round(f * 10))))
    partials.sort(key=lambda p: -p[0])
    return b"".join(struct.pack("<ii", a, f) for a, f in partials)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "examples/vowel.dat"
    with open(path, "wb") as out:
        for n in range(int(SECONDS * FRAMES_PER_SECOND)):
            out.write(frame(n))


if __name__ == "__main__":
    main()
