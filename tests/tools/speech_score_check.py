#!/usr/bin/python3
"""The speech score (tools/speech_score.py) against its known behaviour.

STOI is 1 for identical signals, whatever their level, and falls steadily as white noise is added
at +10, 0, -5 and -10 dB SNR (about 0.95, 0.8, 0.7 and 0.6 on short speech, as published); the
third-octave distance is 0 for identical signals and any level, and grows with the noise. The
alignment finds a delayed copy to the sample. The plain peak picker writes a DAT file that holds a
sine's frequency, and the resynthesis of that DAT file scores as the sine in phase. Then the whole chain on
an espeak-ng sentence through tessaline-analyse and tessaline-cli prints a table with a median.
Usage: speech_score_check.py TESSALINE_ANALYSE TESSALINE_CLI
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import speech_score  # noqa: E402


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message)
    return condition


def main(analyse, cli):
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en+f3", "-w", wav,
                        "The quick brown fox jumps over the lazy dog."], check=True)
        speech, rate = speech_score.read_wav(wav)

        identical = speech_score.stoi(speech, 0.3 * speech, rate)
        distance = speech_score.spectral_distance(speech, 0.3 * speech, rate)
        ok &= check(abs(identical - 1.0) < 1e-9, f"identical signals: STOI {identical:.6f} = 1")
        ok &= check(abs(distance) < 1e-9, f"identical signals: distance {distance:.6f} dB = 0")

        power = np.mean(speech ** 2)
        noise = np.random.default_rng(7).normal(0.0, 1.0, len(speech))
        rows = []
        # (SNR in dB, lowest and highest STOI accepted)
        for snr, low, high in ((10, 0.90, 1.0), (0, 0.75, 0.90), (-5, 0.64, 0.80),
                               (-10, 0.52, 0.70)):
            noisy = speech + np.sqrt(power / 10 ** (snr / 10)) * noise
            value = speech_score.stoi(speech, noisy, rate)
            rows.append((value, speech_score.spectral_distance(speech, noisy, rate)))
            ok &= check(low <= value <= high,
                        f"noise at {snr:+d} dB SNR: STOI {value:.3f} within {low}..{high}, "
                        f"distance {rows[-1][1]:.2f} dB")
        ok &= check(all(a[0] > b[0] and a[1] < b[1] for a, b in zip(rows, rows[1:])),
                    "more noise: lower STOI and larger distance, every step")

        delayed = np.concatenate([np.zeros(1234), 0.5 * speech, np.zeros(500)])
        aligned, lag = speech_score.align(speech, delayed, rate)
        ok &= check(lag == 1234 and np.allclose(aligned, 0.5 * speech),
                    f"alignment: a copy 1234 samples late found at {lag}")

        sine_rate = 22050
        sine = 0.5 * np.sin(2 * np.pi * 440.0 * np.arange(sine_rate) / sine_rate)
        dat = os.path.join(folder, "sine.dat")
        speech_score.picker_dat(sine, sine_rate, dat)
        amplitudes, frequencies = speech_score.read_dat(dat)
        inner = slice(5, len(frequencies) - 5)
        ok &= check(np.all(np.abs(frequencies[inner, 0] - 440.0) <= 0.1)
                    and np.all(np.abs(amplitudes[inner, 0] - 0.5) < 0.01)
                    and np.all(amplitudes[inner, 1] < 1e-3 * amplitudes[inner, 0]),
                    "plain picker: a 440 Hz sine of amplitude 0.5 in slot 1 of every inner frame")
        resynthesised = speech_score.resynthesise(dat, 6, sine_rate)[:len(sine)]
        middle = slice(sine_rate // 10, len(sine) - sine_rate // 10)
        match = np.corrcoef(sine[middle], resynthesised[middle])[0, 1]
        ok &= check(match > 0.99, f"the sine resynthesised from that DAT file: correlation "
                    f"{match:.4f} > 0.99 with the original")

        result = subprocess.run(
            [sys.executable, os.path.join(os.path.dirname(speech_score.__file__),
                                          "speech_score.py"),
             "--analyse", analyse, "--cli", cli, "--method", "chain", "--method", "picker", wav],
            capture_output=True, text=True)
        print(result.stdout, result.stderr, end="")
        median = [line.split() for line in result.stdout.splitlines()
                  if line.startswith("median")]
        ok &= check(result.returncode == 0 and len(median) == 1 and len(median[0]) == 5
                    and 0.6 < float(median[0][1]) <= 1.0,
                    "the chain and the picker on a sentence: a table with a median, STOI above "
                    "the noise floor")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main(*sys.argv[1:])
