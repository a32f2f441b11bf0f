#!/usr/bin/python3
"""Makes the project's speech set: short recordings of voices, notes and moving tones.

    tools/make_speech_set.py FOLDER

Writes into FOLDER (created if needed; existing files of the same names are replaced, nothing
else is touched):
- espeak-ng speaking English in three voices, German, French and Japanese (22.05 kHz);
- festival's diphone voice speaking two English sentences (16 kHz);
- notes played from the General MIDI SoundFont (/usr/share/sounds/sf2/FluidR3_GM.sf2) by
  fluidsynth: a choir and a violin melody with pitch-bend glides, from a MIDI file made here with
  mido (44.1 kHz);
- synthetic harmonic tones: glides up to 10 % a frame (of 1/60 s) and a vibrato of +-100 cents at
  6 Hz (44.1 kHz).
Needs espeak-ng, text2wave (festival), fluidsynth, fluid-soundfont-gm, python3-numpy, python3-mido.
The set is made, never stored: the tools make the same sentences and notes on any machine that has
them (voices may differ a little between versions of the speech programs).
"""
import os
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

ESPEAK = [
    ("espeak-en-f3", "en+f3", "The quick brown fox jumps over the lazy dog."),
    ("espeak-en-m3", "en+m3", "She sells sea shells by the sea shore, doesn't she?"),
    ("espeak-en-us", "en-us", "How are you today? I am very well, thank you."),
    ("espeak-de", "de", "Guten Morgen, wie geht es Ihnen heute?"),
    ("espeak-fr", "fr+f2", "Bonjour, je voudrais un café, s'il vous plaît."),
    ("espeak-ja", "ja", "今日はとても良い天気ですね。"),
    ("espeak-ja-f4", "ja+f4", "歌を歌いましょう。"),
]
FESTIVAL = [
    ("festival-1", "Please call Stella and ask her to bring these things."),
    ("festival-2", "Where were you a year ago? We were away in the mountains."),
]


def run(*command, stdin=None):
    result = subprocess.run(command, input=stdin, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.stderr.decode(errors='replace')}")


def write_wav(path, samples, rate):
    data = np.clip(np.round(samples * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data.tobytes())


def harmonic_tone(f0, rate, levels_db=(-6, 0, -8, -14, -12, -20, -26, -30)):
    """Eight harmonics of the fundamental f0 (Hz per sample), phases accumulated per sample, with
    a short fade at either end; harmonics above 0.45 x rate are left out."""
    phase = 2.0 * np.pi * np.cumsum(f0) / rate
    out = np.zeros_like(f0)
    for h, level in enumerate(levels_db, start=1):
        audible = h * f0 < 0.45 * rate
        out += audible * 10 ** (level / 20) * np.sin(h * phase)
    fade = np.minimum(1.0, np.minimum(np.arange(len(out)), np.arange(len(out))[::-1]) / (0.02 * rate))
    return 0.25 * out * fade


def synthetic(folder):
    rate = 44100
    t = np.arange(int(2.4 * rate)) / rate
    # Up and down at 2.5, 5, 7.5 and 10 % a frame (1/60 s), between 100 and 800 Hz.
    f0 = np.empty_like(t)
    hz = 120.0
    segment = len(t) // 8
    rates = [1.025, 1 / 1.025, 1.05, 1 / 1.05, 1.075, 1 / 1.075, 1.10, 1 / 1.10]
    for i, n in enumerate(range(len(t))):
        step = rates[min(i // segment, 7)]
        f0[n] = hz
        if (step > 1 and hz < 700) or (step < 1 and hz > 110):
            hz *= step ** (60.0 / rate)
    write_wav(os.path.join(folder, "synthetic-glides.wav"), harmonic_tone(f0, rate), rate)
    f0 = 220.0 * 2 ** (100 / 1200 * np.sin(2 * np.pi * 6.0 * t))
    write_wav(os.path.join(folder, "synthetic-vibrato.wav"), harmonic_tone(f0, rate), rate)


def soundfont_notes(folder, name, program, notes):
    """A melody on one channel: (note, beats, bend at the end of the note in semitones) with the
    bend gliding over the note's last half; pitch-bend range 2 semitones."""
    midi = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000))
    track.append(mido.Message("program_change", program=program))
    for control, value in ((101, 0), (100, 0), (6, 2), (38, 0)):
        track.append(mido.Message("control_change", control=control, value=value))
    for note, beats, bend in notes:
        ticks = int(beats * 480)
        track.append(mido.Message("note_on", note=note, velocity=100))
        steps = 12
        held = ticks // 2
        track.append(mido.Message("pitchwheel", pitch=0, time=held))
        for s in range(1, steps + 1):
            value = int(round(bend / 2 * 8191 * s / steps))
            track.append(mido.Message("pitchwheel", pitch=value, time=(ticks - held) // steps))
        track.append(mido.Message("note_off", note=note, velocity=0))
        track.append(mido.Message("pitchwheel", pitch=0))
    track.append(mido.Message("note_off", note=0, velocity=0, time=480))
    with tempfile.TemporaryDirectory() as scratch:
        mid = os.path.join(scratch, name + ".mid")
        midi.save(mid)
        run("fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", "44100", "-F",
            os.path.join(folder, name + ".wav"), SOUNDFONT, mid)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, voice, text in ESPEAK:
        run("espeak-ng", "-v", voice, "-w", os.path.join(folder, name + ".wav"), text)
    for name, text in FESTIVAL:
        run("text2wave", "-o", os.path.join(folder, name + ".wav"), stdin=text.encode())
    soundfont_notes(folder, "soundfont-choir", 52,
                    [(60, 1, 0), (64, 1, 1), (67, 1.5, -2), (65, 1, 0)])
    soundfont_notes(folder, "soundfont-violin", 40,
                    [(67, 0.75, 2), (69, 0.75, -2), (72, 1, 0), (71, 1, -1)])
    synthetic(folder)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
