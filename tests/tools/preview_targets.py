#!/usr/bin/python3
"""The preview plays what the DAT file describes, measured on the rendered audio.

Makes DAT files (steady tones that change pitch now and then, glides, vibrato, a level staircase),
converts and renders them with tessaline-cli --render (the built-in sine voices), and measures
every frame of the audio with a short spectrum analysis (numpy): the frequency and level of each
partial against the DAT, and at every note start over a held note the energy of the released note
under the new bend (the ghost) and at its own pitch. Then the command line's own checks: many
files at once, renders that repeat byte for byte, the peak at -1 dBFS or a fixed gain, the end of
the render, a render too long for a WAV file, the user's SoundFont through FluidSynth (Debian's
fluid-soundfont-gm), and clear messages for a SoundFont that is missing or cannot be loaded, an
output that cannot be written and a DAT file without frames.

Every measurement is made by the project's recording analyser (tessaline-analyse, the spectrum
stage) when its path is given: its frame k is centred on (k + 1/2)/60 s of the audio, while the
preview plays DAT frame f from (120 + f)/60 s, its level gliding over the first millisecond, so
analysed frame 120 + f is compared with DAT frame f itself. Without the analyser a
short numpy spectrum of the steady part of every frame stands in. Ghosts after a silence lie at the
pitch the partial had before it, which the analyser's long window still hears: those are measured
with the short numpy spectrum in either case.

Usage: preview_targets.py TESSALINE_CLI EXAMPLE_DAT [SINE_SOUNDFONT|-] [TESSALINE_ANALYSE]
SINE_SOUNDFONT: the project's sine SoundFont, to compare FluidSynth's playing with ours (or -).
"""
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

from dat_file import write_dat

RATE = 44100
START = 2.0                  # frame 0 at 4 quarter notes of 0.5 s (built-in timing)
FRAME = RATE // 60           # 735 samples
SETTLE = 150                 # past the level ramp at the frame's start
WINDOW = 635                 # the rest of the frame, where its pitch and level hold
GM_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SINE_SOUNDFONT = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] != "-" else ""
ANALYSER = sys.argv[4] if len(sys.argv) > 4 else ""
ANALYSED_FRAME_ZERO = 120   # START x 60
ANALYSIS_LAG = 0.0           # frame k is analysed over the sixtieth it plays, in frames

# Bands far enough apart (beyond the window's main lobe) that partials in them never mix.
BANDS = [(150.0, 420.0), (1100.0, 1900.0), (3000.0, 5200.0)]


def steps_frames(rng):
    """Three partials holding a pitch for 24 frames, then jumping to another in their band."""
    frames, pitches = [], []
    for f in range(24 * 20):
        if f % 24 == 0:
            pitches = [rng.uniform(*band) for band in BANDS]
        frames.append([(1000000 // (s + 1), round(p * 10)) for s, p in enumerate(pitches)])
    return frames


def glide_frames(seconds):
    """Glides across the bands (two octaves up, an octave down, a fifth up), and back."""
    n = int(seconds * 60)
    frames = []
    for f in range(n):
        x = f / (n - 1)
        x = 2 * x if x < 0.5 else 2 - 2 * x
        frames.append([(1000000, round(1500 * 2.8 ** x * 1.0)), (700000, round(19000 * 0.6 ** x)),
                       (400000, round(33000 * 1.5 ** x))])
    return frames


def vibrato_frames():
    frames = []
    for f in range(300):
        wobble = math.sin(2 * math.pi * 5.5 * f / 60)
        frames.append([(1000000, round(2930 * 2 ** (0.5 * wobble / 12))),
                       (600000, round(15000 * 2 ** (0.3 * wobble / 12))),
                       (300000, round(41000 * 2 ** (0.2 * wobble / 12)))])
    return frames


def level_frames():
    """Each partial walks down 42 dB in steps of 2 dB, ten frames a step, at its own phase."""
    frames = []
    for f in range(220):
        step = f // 10
        frames.append([(round(1000000 * 10 ** (-2 * ((step + 7 * s) % 22) / 20)), field)
                       for s, field in enumerate((2617, 14142, 40003))])
    return frames


def read_wav(path):
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getsampwidth() == 2, path
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
        return data.reshape(-1, w.getnchannels()).mean(axis=1)


def analytic(audio):
    """The signal without its negative frequencies: short windows of a low partial then carry no
    mirror image that would pull its peak."""
    spectrum = np.fft.fft(audio)
    n = len(audio)
    spectrum[1:(n + 1) // 2] *= 2
    spectrum[(n + 1) // 2:] = 0
    return np.fft.ifft(spectrum)


def read_dat(path):
    data = open(path, "rb").read()
    n = len(data) // 64
    return np.frombuffer(data[:n * 64], dtype="<i4").reshape(n, 8, 2)


class FrameSpectrum:
    """The spectrum of one frame's steady part, searched for a partial near a frequency."""
    PAD = 1 << 16

    def __init__(self, audio, frame, window=None):
        start = int(round((START + frame / 60) * RATE)) + SETTLE
        segment = audio[start:start + WINDOW]
        assert len(segment) == WINDOW, "render too short"
        window = np.hanning(WINDOW) if window is None else window
        self.magnitude = np.abs(np.fft.fft(segment * window, self.PAD))[:self.PAD // 2]
        self.gain = window.sum()  # magnitude of a sinusoid of amplitude 1

    def partial(self, expected):
        """(frequency, amplitude) of the strongest peak within a quarter tone of expected."""
        low = int(expected * 2 ** (-1 / 24) * self.PAD / RATE)
        high = int(expected * 2 ** (1 / 24) * self.PAD / RATE) + 1
        k = low + int(np.argmax(self.magnitude[low:high]))
        a, b, c = np.log(self.magnitude[k - 1:k + 2])
        p = 0.5 * (a - c) / (a - 2 * b + c)
        return (k + p) * RATE / self.PAD, math.exp(b - 0.25 * (a - c) * p) / self.gain


def render_with_report(cli, dat, options, work):
    """Converts and renders dat; returns the WAV file's path and the JSON report."""
    wav = os.path.join(work, "out.wav")
    result = subprocess.run([cli, "--report=json", "--render=" + wav, *options, dat],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return wav, json.loads(result.stdout)


def encoded_pitches(midi_path, frame_count):
    """Per frame, the pitch in Hz that each channel of the MIDI file asks for once the frame's
    events have arrived (None where no note sounds), played as an ideal module plays the bend:
    8192 units are 24 semitones. Frame 0 at four quarter notes, as the built-in timing puts it."""
    midi = mido.MidiFile(midi_path)
    tempo = next((m.tempo for t in midi.tracks for m in t if m.type == "set_tempo"), 500000)
    ticks_per_frame = midi.ticks_per_beat * 1e6 / (60 * tempo)
    first = 4 * midi.ticks_per_beat
    pitches = [[None] * 16 for _ in range(frame_count)]
    for track in midi.tracks:
        tick, events = 0, []
        for message in track:
            tick += message.time
            if message.type in ("note_on", "note_off", "pitchwheel"):
                events.append((tick, message))
        note, bend, e = None, 0, 0
        for f in range(frame_count):
            frame_tick = first + f * ticks_per_frame
            while e < len(events) and events[e][0] <= frame_tick + 1e-9:
                message = events[e][1]
                if message.type == "pitchwheel":
                    bend = message.pitch
                elif message.type == "note_on" and message.velocity > 0:
                    note = message.note
                elif note == message.note:
                    note = None
                channel = message.channel
                e += 1
            if note is not None:
                pitches[f][channel] = 440 * 2 ** ((note - 69 + bend / 8192 * 24) / 12)
    return pitches


def encoded_near(encoded, f, hz):
    """The channel whose encoded pitch at frame f lies nearest hz, or None."""
    near = [(abs(math.log(p / hz)), c) for c, p in enumerate(encoded[f]) if p]
    return min(near)[1] if near else None


def measure(cli, dat, options, work):
    """Per frame and partial that should sound: (frame, slot, cents error against the DAT,
    measured dB, DAT dB, cents error against the pitch the MIDI file encodes)."""
    wav, report = render_with_report(cli, dat, options, work)
    audio, frames = analytic(read_wav(wav)), read_dat(dat)
    encoded = encoded_pitches(dat[:-3] + "mid", len(frames))
    loudest = frames[:, :, 0].max()
    rows = []
    for f in range(1, len(frames) - 1):
        spectrum = FrameSpectrum(audio, f)
        for slot in range(8):
            amplitude, field = frames[f, slot]
            if amplitude < loudest // 256 or field <= 0 or slot >= report["settings"]["voices"]:
                continue
            frequency, level = spectrum.partial(field / 10)
            channel = encoded_near(encoded, f, field / 10)
            against_file = (1200 * math.log2(frequency / encoded[f][channel])
                            if channel is not None else float("inf"))
            rows.append((f, slot, 1200 * math.log2(frequency / (field / 10)),
                         20 * math.log10(max(level, 1e-9)), 20 * math.log10(amplitude / loudest),
                         against_file))
    return rows, report, audio.real


def measure_analysed(cli, dat, options, work):
    """The same rows as measure(), from tessaline-analyse run on the preview."""
    wav, report = render_with_report(cli, dat, options, work)
    analysed_path = os.path.join(work, "analysed.dat")
    result = subprocess.run([ANALYSER, "--force", "-o", analysed_path, wav], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    frames, analysed = read_dat(dat), read_dat(analysed_path)
    encoded = encoded_pitches(dat[:-3] + "mid", len(frames))
    loudest = frames[:, :, 0].max()
    rows = []
    for f in range(2, len(frames) - 2):
        t = f - ANALYSIS_LAG
        before, w = int(math.floor(t)), t - math.floor(t)
        # The render ends with the last sound: frames past it find nothing, as they should.
        found = ([(a, hz / 10) for a, hz in analysed[ANALYSED_FRAME_ZERO + f] if a > 0 and hz > 0]
                 if ANALYSED_FRAME_ZERO + f < len(analysed) else [])
        for slot in range(8):
            amplitude, field = frames[f, slot]
            if amplitude < loudest // 256 or field <= 0 or slot >= report["settings"]["voices"]:
                continue
            a, b = frames[before, slot, 1], frames[before + 1, slot, 1]
            if a <= 0 or b <= 0:
                continue  # the partial starts here: nothing to interpolate from
            expected = math.exp((1 - w) * math.log(a) + w * math.log(b)) / 10
            near = [(abs(math.log(hz / expected)), a, hz) for a, hz in found]
            if not near or min(near)[0] > math.log(2) / 24:
                rows.append((f, slot, float("inf"), -200.0, 20 * math.log10(amplitude / loudest),
                             float("inf")))
                continue
            _, level, hz = min(near)
            # The same interpolation of what the file encodes for the channel playing the partial.
            channel = encoded_near(encoded, f, field / 10)
            ends = [encoded[g][channel] for g in (before, before + 1)] if channel is not None else []
            against_file = float("inf")
            if all(ends):
                wanted = math.exp((1 - w) * math.log(ends[0]) + w * math.log(ends[1]))
                against_file = 1200 * math.log2(hz / wanted)
            rows.append((f, slot, 1200 * math.log2(hz / expected), 20 * math.log10(level / 2 ** 31),
                         20 * math.log10(amplitude / loudest), against_file))
    return rows, report, analysed


def analysed_ghosts(frames, analysed, report):
    """dB of the strongest analysed partial at a split's ghost pitch against the analysed frame,
    where no partial of the DAT comes within a semitone of that pitch for the analyser's window."""
    levels = []
    for t in report["transitions"]:
        if not t["split"]:
            continue
        f = t["frame"]
        candidates = [p[1] / 10 for p in frames[f] if p[0] > 0 and p[1] > 0]
        new = min(candidates, key=lambda hz: abs(69 + 12 * math.log2(hz / 440) - t["note"]))
        ghost = new * 2 ** (-t["offset"] / 12)
        nearby = [p[1] / 10 for g in range(max(f - 8, 0), min(f + 9, len(frames)))
                  for p in frames[g] if p[0] > 0 and p[1] > 0]
        if any(abs(12 * math.log2(hz / ghost)) < 1 for hz in nearby):
            continue
        for k in range(ANALYSED_FRAME_ZERO + f - 1, ANALYSED_FRAME_ZERO + f + 3):
            total = sum(float(a) ** 2 for a, _ in analysed[k] if a > 0)
            near = [float(a) ** 2 for a, hz in analysed[k]
                    if a > 0 and hz > 0 and abs(1200 * math.log2(hz / 10 / ghost)) < 50]
            levels.append(10 * math.log10(max(near) / total) if near else -80.0)
    return levels


def peak_dbfs(path):
    return 20 * math.log10(np.abs(read_wav(path)).max() / 32767)


def spread(values):
    values = np.abs(np.array(values))
    return float(np.median(values)), float(np.percentile(values, 95))


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    return condition


def blackman_harris(n):
    """A window whose side lobes (-92 dB) stay below the ghosts we look for."""
    x = 2 * np.pi * np.arange(n) / (n - 1)
    return 0.35875 - 0.48829 * np.cos(x) + 0.14128 * np.cos(2 * x) - 0.01168 * np.cos(3 * x)


def ghosts(audio, frames, report, own_pitch=False):
    """dB of the released note under the new bend (the ghost), or at the pitch it had before
    (own_pitch), against the new partial, in the steady part of each frame that starts a note over
    a held one."""
    levels = []
    for t in report["transitions"]:
        if abs(t["offset"]) < 3:
            continue  # a ghost this close lies inside the partial's own peak, where it is harmless
        f = t["frame"]
        spectrum = FrameSpectrum(analytic(audio), f, blackman_harris(WINDOW))
        candidates = [p[1] / 10 for p in frames[f] if p[0] > 0 and p[1] > 0]
        new = min(candidates, key=lambda hz: abs(69 + 12 * math.log2(hz / 440) - t["note"]))
        ghost = new * 2 ** (-t["offset"] / 12)
        if own_pitch:
            # With as many channels as voices and no pitch sort, channel c plays slot c.
            amplitude, field = frames[f - 1][t["channel"]]
            if amplitude <= 0 or field <= 0:
                continue  # released in silence
            ghost = field / 10
            if abs(12 * math.log2(ghost / new)) < 3:
                continue  # the old note's pitch lies inside the new partial's peak
        levels.append(20 * math.log10(spectrum.partial(ghost)[1] / spectrum.partial(new)[1]))
    return levels


def speech_dat(example):
    """The analyser's spoken example beside the bundled one, when the analyser is there to hear
    its preview (the short spectra assume partials far apart)."""
    path = os.path.join(os.path.dirname(example), "speech.dat")
    return path if ANALYSER and os.path.exists(path) else None


def main():
    cli, example = sys.argv[1], sys.argv[2]
    by = measure_analysed if ANALYSER else measure
    print("note measured with " + ("tessaline-analyse" if ANALYSER else "numpy spectra"))
    work = tempfile.mkdtemp(prefix="tessaline-preview-")
    ok = True
    try:
        rng = random.Random(13)
        paths = {}
        for name, frames in [("steps", steps_frames(rng)), ("glide", glide_frames(4)),
                             ("slowglide", glide_frames(6)), ("vibrato", vibrato_frames()),
                             ("levels", level_frames())]:
            paths[name] = os.path.join(work, name + ".dat")
            write_dat(paths[name], frames)
        settled = lambda f, period, margin: margin <= f % period < period - margin

        # Pitch on steady tones (frames well inside each 24-frame hold) and glides: against the
        # pitch the MIDI file encodes, which is the renderer's to play exactly; against the DAT
        # the file's own encoding error (the report's pitch error) comes on top.
        for name in ("steps", "glide", "slowglide", "vibrato"):
            rows, _, _ = by(cli, paths[name], [], work)
            if name == "steps":
                rows = [r for r in rows if settled(r[0], 24, 5)]
            median, p95 = spread([r[5] for r in rows if not math.isinf(r[5])])
            dat_median, dat_p95 = spread([r[2] for r in rows if not math.isinf(r[2])])
            against_dat = (f"against the DAT: median {dat_median:.2f}, p95 {dat_p95:.2f} "
                           f"({len(rows)} partial frames)")
            if name == "vibrato":
                print(f"note vibrato (no target): against the file median {median:.2f} cent, "
                      f"p95 {p95:.2f} cents; " + against_dat)
                continue
            ok &= check(median <= 0.2 and p95 <= 0.5, f"{name}: against the file median "
                        f"{median:.2f} <= 0.2 cent, p95 {p95:.2f} <= 0.5 cent; " + against_dat)

        # Level: the measured level follows the DAT's with slope 1 on every device, whether its
        # Expression is linear (the Vornalyte) or square-law, and whether the level follows the
        # bend (the SC-88).
        for device in ("vornalyte", "sc-88", "sc-8850", "msgs"):
            rows, _, _ = by(cli, paths["levels"], ["--device", device], work)
            rows = [r for r in rows if settled(r[0], 10, 2) and -40.5 <= r[4] <= -2.5]
            measured = np.array([r[3] for r in rows])
            wanted = np.array([r[4] for r in rows])
            slope = float(np.polyfit(wanted, measured, 1)[0])
            ok &= check(abs(slope - 1.0) <= 0.03, f"level, {device}: slope {slope:.3f} within "
                        f"1.00 +- 0.03 over {wanted.min():.0f}..{wanted.max():.0f} dB")

        # No partial that should sound is missing: each is found within a quarter tone, no more
        # than 20 dB below its level.
        for name in ("steps", "glide", "vibrato"):
            rows, report, _ = by(cli, paths[name], [], work)
            if name == "steps":
                rows = [r for r in rows if settled(r[0], 24, 5)]
            missing = [r for r in rows if math.isinf(r[2]) or (not ANALYSER and r[3] - r[4] < -20)]
            ok &= check(not missing and report["missingPartials"] == 0,
                        f"{name}: no partial missing ({len(missing)} of {len(rows)} partial frames)")
        speech = speech_dat(example)
        if speech:
            shutil.copy(speech, os.path.join(work, "speech.dat"))
            rows, report, _ = by(cli, os.path.join(work, "speech.dat"), [], work)
            found = [r for r in rows if not math.isinf(r[2])]
            median, p95 = spread([r[2] for r in found])
            print(f"note speech (no target): {len(found)} of {len(rows)} partial frames found, "
                  f"median {median:.2f} cent, p95 {p95:.2f} cents")
            ok &= check(report["missingPartials"] == 0, "speech: the MIDI file plays every partial "
                        "that should sound")

        # Ghosts, on a device with a split range of 12 semitones. One partial jumps between 400
        # and 900 Hz and pauses now and then, the other glides two octaves up from 2 kHz and
        # splits: every ghost lies clear of both partials. The released note fades at its own
        # pitch within a millisecond, so neither under the new bend nor at its own pitch is
        # anything of it left once the new note is measured. Played through FluidSynth with the
        # sine SoundFont, the release lasts at least 16 ms.
        jumps = os.path.join(work, "jumps.dat")
        write_dat(jumps, [[(0, 0) if f % 45 < 2 else (1000000, 4000 if (f // 30) % 2 else 9000),
                           (500000, round(20000 * 4 ** (f / 399)))] for f in range(400)])
        options = ["--device", "msgs", "--voices", "4", "--channels", "4", "--no-pitch-sort"]
        runs = [([], "built-in sine voices")]
        if SINE_SOUNDFONT:
            runs.append((["--soundfont", SINE_SOUNDFONT], "FluidSynth's own release"))
        for extra, label in runs:
            _, report, audio = measure(cli, jumps, options + extra, work)
            worst = max(ghosts(audio, read_dat(jumps), report))
            if not extra:
                ok &= check(worst <= -80.0, f"ghosts, short spectra: {len(report['transitions'])} "
                            f"note starts over a held note: loudest {worst:.1f} dB <= -80 dB")
                worst = max(ghosts(audio, read_dat(jumps), report, own_pitch=True))
                ok &= check(worst <= -80.0, "released notes at their own pitch, short spectra: "
                            f"loudest {worst:.1f} dB <= -80 dB")
            else:
                print(f"note ghosts, short spectra, {label}: loudest {worst:.1f} dB")
            if ANALYSER:
                _, report, analysed = measure_analysed(cli, jumps, options + extra, work)
                levels = analysed_ghosts(read_dat(jumps), analysed, report)
                worst = max(levels)
                if not extra:
                    ok &= check(worst <= -60.0, f"ghosts, analyser: {len(levels)} frames at splits, "
                                f"loudest {worst:.1f} dB <= -60 dB (-80: below the analyser's floor)")
                else:
                    print(f"note ghosts, analyser, {label}: loudest {worst:.1f} dB")

        ok &= check_command_line(cli, example, work)
    finally:
        shutil.rmtree(work)
    sys.exit(0 if ok else 1)


def run(cli, *arguments):
    return subprocess.run([cli, *arguments], capture_output=True, text=True)


def progress_on_terminal(cli, work):
    """Renders 12 s of a tone with stderr on a pseudo-terminal; True when the progress showed."""
    longer = os.path.join(work, "longer.dat")
    write_dat(longer, [[(1000000, 4400)] for _ in range(12 * 60)])
    master, slave = os.openpty()
    process = subprocess.Popen([cli, "--render", longer], stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other end has closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return (process.wait() == 0 and b"longer.dat: rendering " in shown
            and b" % (about " in shown and shown.rstrip(b"\r\n").endswith(b"\r\x1b[K"))


def preview_of(dat):
    """The render's default name beside a DAT file: NAME.preview.wav."""
    return dat[:-4] + ".preview.wav"


def check_soundfont(cli, a, work):
    """A user's SoundFont through FluidSynth, where the build has it; else a clear refusal."""
    ok = True
    if not SINE_SOUNDFONT:
        result = run(cli, "--render", "--soundfont", GM_SOUNDFONT, a)
        return check(result.returncode == 2 and "--soundfont is not available" in result.stderr,
                     "without FluidSynth, --soundfont is refused")
    if os.path.exists(GM_SOUNDFONT):
        result = run(cli, "--render", "--soundfont", GM_SOUNDFONT, a)
        gm = read_wav(preview_of(a))
        ok &= check(result.returncode == 0 and np.abs(gm).max() > 500,
                    "the user's SoundFont (fluid-soundfont-gm) renders through FluidSynth")
    else:
        ok &= check(False, f"{GM_SOUNDFONT} is installed (fluid-soundfont-gm)")
    nothere = os.path.join(work, "nothere.sf2")
    result = run(cli, "--render", "--soundfont", nothere, a)
    ok &= check(result.returncode == 1 and result.stderr ==
                f"{preview_of(a)}: cannot load the SoundFont '{nothere}' (no such file)\n",
                "a missing SoundFont is called missing")
    broken = os.path.join(work, "broken.sf2")
    with open(broken, "w") as out:
        out.write("not a SoundFont")
    before = open(preview_of(a), "rb").read()
    result = run(cli, "--render", "--soundfont", broken, a)
    ok &= check(result.returncode == 1 and result.stderr.startswith(
        f"{preview_of(a)}: cannot load the SoundFont '{broken}'")
        and open(preview_of(a), "rb").read() == before,
        "a SoundFont that cannot be loaded: a clear message, the old WAV untouched")
    return ok


def check_command_line(cli, example, work):
    ok = True
    a, b = os.path.join(work, "a.dat"), os.path.join(work, "b.dat")
    shutil.copy(example, a)
    shutil.copy(example, b)
    result = run(cli, "--render", a, b)
    ok &= check(result.returncode == 0 and os.path.exists(preview_of(a))
                and os.path.exists(preview_of(b)), "many files: a WAV file beside each")
    first = open(preview_of(a), "rb").read()
    ok &= check(first == open(preview_of(b), "rb").read(), "renders repeat byte for byte")
    ok &= check(abs(peak_dbfs(preview_of(a)) + 1.0) <= 0.1 and "peak -1.0 dBFS" in result.stdout,
                "by default the peak is at -1 dBFS +- 0.1, and the program says so")
    peaks = {}
    for gain in ("-20", "-26"):
        result = run(cli, "--render", "--render-gain=" + gain, a)
        peaks[gain] = peak_dbfs(preview_of(a))
        ok &= check(result.returncode == 0 and f"gain {float(gain):+.2f} dB" in result.stdout,
                    f"--render-gain={gain}: rendered at that gain, and said so")
    ok &= check(abs(peaks["-20"] - peaks["-26"] - 6.0) <= 0.01,
                f"a fixed gain scales the render: 6 dB apart ({peaks['-20'] - peaks['-26']:.3f})")

    # The render ends within 100 ms of the last sound, keeping the release of the last frame.
    steps = os.path.join(work, "steps.dat")
    run(cli, "--render", steps)
    audio = read_wav(preview_of(steps))
    end = int((START + os.path.getsize(steps) // 64 / 60) * RATE)
    ok &= check(end <= len(audio) <= end + RATE // 10 and np.abs(audio[end - 100:end]).max() > 10
                and abs(audio[-1]) <= 1,
                f"the render ends {(len(audio) - end) / RATE * 1000:.1f} ms after the last frame "
                "(<= 100 ms), faded out")

    # Years of silence before the first frame: refused at once, with the length, and no file.
    result = run(cli, "--tempo", "30", "--time-base", "24", "--start-time", "2147483647",
                 "--render=" + os.path.join(work, "years.wav"), a)
    ok &= check(result.returncode == 1 and "would last 5.7 years" in result.stderr
                and not os.path.exists(os.path.join(work, "years.wav")),
                "a render longer than a WAV file can hold is refused with its length")

    result = run(cli, "--render=" + os.path.join(work, "x.wav"), a, b)
    ok &= check(result.returncode == 2 and "single DAT file" in result.stderr,
                "an explicit WAV name with several files is refused")
    ok &= check_soundfont(cli, a, work)
    bad = os.path.join(work, "missing", "x.wav")
    result = run(cli, "--render=" + bad, a)
    ok &= check(result.returncode == 1 and result.stderr == f"{bad}: cannot write '{bad}'\n",
                "an output that cannot be written: a clear message")
    ok &= check(progress_on_terminal(cli, work), "on a terminal, a longer render shows its "
                "progress on stderr and erases it")
    empty = os.path.join(work, "empty.dat")
    open(empty, "wb").close()
    result = run(cli, "--render", empty)
    ok &= check(result.returncode == 1 and result.stderr ==
                f"{empty}: nothing to render: the DAT file has no frames\n"
                and not os.path.exists(preview_of(empty)),
                "a DAT file without frames: a clear message, no WAV")
    return ok


if __name__ == "__main__":
    main()
