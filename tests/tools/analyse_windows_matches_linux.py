#!/usr/bin/python3
"""tessaline-analyse.exe writes the same DAT bytes, messages and exit statuses as the Linux build.

The recordings are made here: a tone with fast glides, vibrato and harmonics in 16-bit, 24-bit
and float WAV, FLAC, Ogg Vorbis and Opus; speech from espeak-ng (English, and Japanese under a
Japanese name); music, a few notes and a chord rendered by fluidsynth from a General MIDI
SoundFont, as WAV and FLAC; and a stereo file analysed with settings of its own. Each build
analyses all of them in one call (wine starts once per call); a file that fails (no audio) is
compared too.

Usage: analyse_windows_matches_linux.py LINUX_ANALYSE WINDOWS_ANALYSE
"""
import ctypes
import ctypes.util
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

import mido
import numpy as np

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)
    assert result.returncode == 0, (command, result.stdout, result.stderr)


def tone(seconds, rate=RATE):
    """Three harmonics over a fast glide up and down, then a 6 Hz vibrato, then silence."""
    t = np.arange(int(seconds * rate)) / rate
    glide = 220.0 * 2.0 ** (2.0 * np.abs(np.sin(np.pi * t / 0.8)))  # two octaves in 0.4 s
    vibrato = 330.0 * 2.0 ** (0.5 / 12.0 * np.sin(2 * np.pi * 6.0 * t))
    hz = np.where(t < seconds / 2, glide, vibrato)
    phase = 2 * np.pi * np.cumsum(hz) / rate
    samples = sum(a * np.sin(k * phase) for k, a in ((1, 0.5), (2, 0.25), (3, 0.12)))
    samples[t > seconds * 0.9] = 0.0
    return samples.astype(np.float32)


def write_raw_float(path, samples):
    samples.astype("<f4").tofile(path)


def sox_from_float(raw, channels, rate, target, *encoding):
    run("sox", "-D", "-t", "f32", "-r", str(rate), "-c", str(channels), raw, *encoding, target)


def write_opus(path, samples, rate=48000):
    """Opus through the system's libsndfile: sox cannot write it."""
    library = ctypes.CDLL(ctypes.util.find_library("sndfile"))

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                    ("channels", ctypes.c_int), ("format", ctypes.c_int),
                    ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    library.sf_open.restype = ctypes.c_void_p
    library.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    library.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    library.sf_writef_float.restype = ctypes.c_int64
    library.sf_close.argtypes = [ctypes.c_void_p]
    sf_write, sf_format_ogg, sf_format_opus = 0x20, 0x200000, 0x0064
    info = Info(0, rate, 1, sf_format_ogg | sf_format_opus, 0, 0)
    handle = library.sf_open(path.encode(), sf_write, ctypes.byref(info))
    assert handle, "libsndfile cannot write Opus"
    data = np.ascontiguousarray(samples, dtype=np.float32)
    assert library.sf_writef_float(handle, data.ctypes.data, len(data)) == len(data)
    assert library.sf_close(handle) == 0


def music_midi(path):
    """A few piano notes, a chord and a violin glissando of bends: what fluidsynth plays."""
    midi = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.Message("program_change", channel=1, program=40, time=0))
    for note in (60, 64, 67, 72):
        track.append(mido.Message("note_on", note=note, velocity=90, time=0))
        track.append(mido.Message("note_off", note=note, velocity=0, time=240))
    for note in (57, 60, 64):
        track.append(mido.Message("note_on", note=note, velocity=80, time=0))
    track.append(mido.Message("note_on", channel=1, note=76, velocity=100, time=0))
    for step in range(0, 8192, 512):
        track.append(mido.Message("pitchwheel", channel=1, pitch=step, time=30))
    for note in (57, 60, 64):
        track.append(mido.Message("note_off", note=note, velocity=0, time=0))
    track.append(mido.Message("note_off", channel=1, note=76, velocity=0, time=0))
    midi.save(path)


def make_recordings(folder):
    raw = os.path.join(folder, "tone.f32")
    write_raw_float(raw, tone(3.0))
    sox_from_float(raw, 1, RATE, os.path.join(folder, "tone16.wav"), "-b", "16")
    sox_from_float(raw, 1, RATE, os.path.join(folder, "tone24.wav"), "-b", "24")
    sox_from_float(raw, 1, RATE, os.path.join(folder, "tonefloat.wav"), "-e", "floating-point",
                   "-b", "32")
    sox_from_float(raw, 1, RATE, os.path.join(folder, "tone-flac.flac"), "-b", "24")
    sox_from_float(raw, 1, RATE, os.path.join(folder, "tone-vorbis.ogg"), "-C", "5")
    write_opus(os.path.join(folder, "tone-opus.opus"), tone(3.0, 48000))
    stereo = np.stack([tone(2.0), tone(2.0)[::-1] * 0.5], axis=1)
    write_raw_float(raw, stereo)
    sox_from_float(raw, 2, RATE, os.path.join(folder, "stereo.wav"), "-b", "16")
    os.remove(raw)

    run("espeak-ng", "-v", "en", "-w", os.path.join(folder, "speech.wav"),
        "The quick brown fox jumps over the lazy dog, and sings a little song.")
    run("espeak-ng", "-v", "ja", "-w", os.path.join(folder, "音声.wav"),
        "今日はとても良い天気ですね。")

    midi = os.path.join(folder, "notes.mid")
    music_midi(midi)
    music = os.path.join(folder, "music.wav")
    run("fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(RATE), "-F", music, SOUNDFONT,
        midi)
    run("sox", music, "-b", "16", os.path.join(folder, "music-flac.flac"))
    os.remove(midi)
    with open(os.path.join(folder, "noise.wav"), "wb") as f:
        f.write(b"RIFF this is no audio")


# Each call: its options and the recordings it analyses.
CALLS = [
    ((), ("tone16.wav", "tone24.wav", "tonefloat.wav", "tone-flac.flac", "tone-vorbis.ogg", "tone-opus.opus",
          "speech.wav", "音声.wav", "music.wav", "music-flac.flac", "noise.wav")),
    (("--partials", "5", "--lowest", "60", "--highest", "6000", "--floor", "-70", "--channel",
      "2"), ("stereo.wav",)),
]


def analyse(program, folder, options, files):
    result = subprocess.run([program, *options, *files], cwd=folder, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=600)
    return result.returncode, result.stdout, result.stderr


def main():
    linux, windows = map(os.path.abspath, sys.argv[1:3])
    root = tempfile.mkdtemp(prefix="tessaline-analyse-matrix-")
    try:
        sources = os.path.join(root, "sources")
        os.mkdir(sources)
        make_recordings(sources)
        failures = 0
        for number, (options, files) in enumerate(CALLS):
            outcomes = []
            for name, program in (("linux", linux), ("windows", windows)):
                folder = os.path.join(root, f"{name}{number}")
                shutil.copytree(sources, folder)
                outcomes.append((folder, analyse(program, folder, options, files)))
            (linux_folder, linux_outcome), (windows_folder, windows_outcome) = outcomes
            if linux_outcome != windows_outcome:
                failures += 1
                print("FAIL", options, "outcomes differ:", linux_outcome, windows_outcome)
            for audio in files:
                dat = os.path.splitext(audio)[0] + ".dat"
                in_linux = os.path.join(linux_folder, dat)
                in_windows = os.path.join(windows_folder, dat)
                if os.path.exists(in_linux) != os.path.exists(in_windows) or (
                        os.path.exists(in_linux) and
                        not filecmp.cmp(in_linux, in_windows, shallow=False)):
                    failures += 1
                    print("FAIL", options, dat, "differs")
                elif os.path.exists(in_linux):
                    print("same bytes:", dat, os.path.getsize(in_linux) // 64, "frames")
        assert failures == 0, f"{failures} differences"
        print("Windows and Linux agree on every recording")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
