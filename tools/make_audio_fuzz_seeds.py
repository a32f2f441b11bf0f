#!/usr/bin/python3
"""Writes the audio fuzzer's seed corpus (fuzz/corpus-audio/): short WAV files in the codings
libsndfile reads most, each preceded by the settings byte the fuzzer reads (partials, channel)."""
import math
import os
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def wav(coding, channels, rate, samples, declared=None):
    width, tag = {"pcm16": (2, 1), "float": (4, 3), "pcm8": (1, 1)}[coding]
    if coding == "pcm16":
        data = b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples)
    elif coding == "pcm8":
        data = bytes(int(128 + max(-1, min(1, s)) * 127) for s in samples)
    else:
        data = b"".join(struct.pack("<f", s) for s in samples)
    length = len(data) if declared is None else declared
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * width * channels, width * channels,
                      width * 8)
    return (b"RIFF" + struct.pack("<I", 36 + length) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", length) + data)


def tone(rate, count, channels=1, hz=440.0):
    return [0.5 * math.sin(2 * math.pi * hz * (n // channels) / rate) for n in range(count)]


def main():
    out = os.path.join(ROOT, "fuzz", "corpus-audio")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "pcm16-8k": bytes([7]) + wav("pcm16", 1, 8000, tone(8000, 1200)),
        "float-stereo": bytes([7 | 8]) + wav("float", 2, 16000, tone(16000, 1600, 2, 300.0)),
        "pcm8-1k": bytes([3 | 16]) + wav("pcm8", 1, 1000, tone(1000, 300, 1, 100.0)),
        "claims-more": bytes([5]) + wav("pcm16", 1, 8000, tone(8000, 400), declared=100000),
        "float-nan": bytes([7]) + wav("float", 1, 8000, [0.1, float("nan"), 0.2] * 50),
        "rate-1": bytes([7]) + wav("pcm16", 1, 1, tone(1, 20)),
        "silence": bytes([7]) + wav("pcm16", 1, 44100, [0.0] * 800),
    }
    # Compressed codings, made by sox when it is there.
    if shutil.which("sox"):
        with tempfile.TemporaryDirectory() as folder:
            for name, rate in (("flac", 8000), ("ogg", 16000)):
                path = os.path.join(folder, "seed." + name)
                subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", path, "synth", "0.1",
                                "sine", "440"], check=True)
                with open(path, "rb") as f:
                    seeds[name] = bytes([7]) + f.read()
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
