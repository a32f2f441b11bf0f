#!/usr/bin/python3
"""Speech from a recording to MIDI with our tools alone, checked by an independent reader.

espeak-ng speaks an English and a Japanese sentence to WAV files; tessaline-analyse turns them
into DAT files and tessaline-cli into MIDI files, which mido (a strict reader) must accept.
On the DAT files it measures what the converter relies on: ranked by strength (--rank
strength; the default ranking puts formants first, on purpose not the six strongest), in every
frame the first six slots hold at least 97 % of the energy of the frame's six strongest
partials; and it counts the slot changes (a partial moving to another slot while it lives on).
The default ranking's DAT files convert the same way.
The bundled example made from a recording (examples/speech.dat) converts the same way.
Usage: speech_chain.py TESSALINE_ANALYSE TESSALINE_CLI EXAMPLE_DAT
"""
import os
import subprocess
import sys
import tempfile

import mido
import numpy as np

SENTENCES = {
    "english": ("en", "The quick brown fox jumps over the lazy dog, and sings a little song."),
    "japanese": ("ja", "今日はとても良い天気ですね。歌を歌いましょう。"),
}


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    assert result.returncode == 0, (command, result.stdout, result.stderr)
    return result


def read_dat(path):
    data = np.fromfile(path, dtype="<i4")
    assert data.size % 16 == 0, data.size
    frames = data.reshape(-1, 8, 2)
    return frames[:, :, 0].astype(np.float64), frames[:, :, 1]


def low_slot_share(amplitudes):
    """Per frame, the energy in slots 0-5 over the energy of the frame's six strongest slots."""
    energy = amplitudes ** 2
    strongest = -np.sort(-energy, axis=1)[:, :6].sum(axis=1)
    low = energy[:, :6].sum(axis=1)
    sounding = strongest > 0
    return low[sounding] / strongest[sounding]


def main(analyse, cli, example):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "example.dat")
        with open(example, "rb") as source, open(copy, "wb") as target:
            target.write(source.read())
        share = low_slot_share(read_dat(copy)[0])
        assert share.min() >= 0.97, "the example's first six slots hold >= 97 % of the energy"
        run(cli, copy)
        assert len(mido.MidiFile(copy[:-3] + "mid").tracks) == 7

        for name, (voice, text) in SENTENCES.items():
            wav = os.path.join(folder, name + ".wav")
            run("espeak-ng", "-v", voice, "-w", wav, text)
            dat = os.path.join(folder, name + ".dat")
            out = run(analyse, "--rank", "strength", wav).stdout
            assert out == f"{wav}: wrote {dat} ({os.path.getsize(dat) // 64} frames)\n", out
            amplitudes, frequencies = read_dat(dat)
            frames = len(amplitudes)
            sounding = (amplitudes > 0).any(axis=1).sum()
            assert sounding > frames // 3, (name, sounding, frames)
            assert ((amplitudes > 0) | (frequencies == 0)).all(), "empty slots are two zeros"
            share = low_slot_share(amplitudes)
            # Slot changes: the partial of a slot lives on (within 1.5 %, closer than speech
            # harmonics up to the 30th) in another slot of the next frame.
            moves = 0
            for f in range(1, frames):
                for s in range(8):
                    hz = frequencies[f - 1, s]
                    if hz <= 0 or abs(frequencies[f, s] - hz) <= 0.015 * hz:
                        continue
                    others = [t for t in range(8) if t != s and frequencies[f, t] > 0
                              and abs(frequencies[f, t] - hz) <= 0.015 * hz]
                    moves += bool(others)
            print(f"{name}: {frames} frames, {sounding} sounding; first six slots hold "
                  f"min {100 * share.min():.2f} %, mean {100 * share.mean():.3f} % of the six "
                  f"strongest; {moves} slot changes")
            assert share.min() >= 0.97, f"{name}: first six slots hold >= 97 % of the energy"

            convert(cli, dat, name, frames)

            # The default ranking (formants first): the same frames, and they convert.
            run(analyse, "--force", wav)
            amplitudes, frequencies = read_dat(dat)
            assert len(amplitudes) == frames, (name, len(amplitudes), frames)
            assert ((amplitudes > 0) | (frequencies == 0)).all(), "empty slots are two zeros"
            convert(cli, dat, name + ", formants first", frames)


def convert(cli, dat, name, frames):
    result = run(cli, dat)
    mid = dat[:-3] + "mid"
    assert result.stdout == f"{dat}: 終了しました\n", result.stdout
    midi = mido.MidiFile(mid)
    assert len(midi.tracks) == 7, len(midi.tracks)
    notes = sum(1 for track in midi.tracks for m in track if m.type == "note_on"
                and m.velocity > 0)
    assert notes > 10, (name, notes)
    assert abs(midi.length - (frames / 60 + 2)) < 0.5, midi.length  # after a 2 s lead-in
    print(f"{name}: {mid} has {notes} notes over {midi.length:.1f} s")


if __name__ == "__main__":
    main(*sys.argv[1:])
