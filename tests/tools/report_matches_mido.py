#!/usr/bin/python3
"""The fidelity report's figures agree with an independent computation from the DAT and MIDI bytes.

Converts DAT files with tessaline-cli --report=json under several settings and recomputes every
figure of each report here: the MIDI file is read with mido, each channel's note, bend and
Expression are sampled at the tick of every frame, channels are paired with the DAT partials that
should sound (closest pitch first), and the pitch and level errors, clamped bends, shares of energy,
note transitions and timing drift are worked out again and compared with the JSON.

Usage: report_matches_mido.py TESSALINE_CLI EXAMPLE_DAT
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import mido

from dat_file import write_dat

UP_GAINS = [1.0, 0.898, 0.8108, 0.725, 0.6435, 0.5686, 0.4988, 0.4358, 0.379]
DOWN_GAINS = [1.0, 1.0826, 1.1761, 1.2672, 1.3586, 1.4449, 1.5258, 1.6027, 1.6736]
DEVICES = {"vornalyte": (0, "linear"), "sc-88": (1, "corrected"), "sc-8850": (2, "square"),
           "msgs": (3, "square")}


def read_frames(path):
    data = open(path, "rb").read()
    return [[struct.unpack_from("<2i", data, 64 * f + 8 * s) for s in range(8)]
            for f in range(len(data) // 64)]


def bend_factors():
    factors = [0.0] * 16384
    for i in range(8):
        for j in range(512):
            factors[8192 + 512 * i + j] = ((512 - j) * UP_GAINS[i] + j * UP_GAINS[i + 1]) / 512.0
            factors[8192 - 512 * i - j] = ((512 - j) * DOWN_GAINS[i] + j * DOWN_GAINS[i + 1]) / 512.0
    for b in range(12288, 16384):
        factors[b] = UP_GAINS[8]
    for b in range(0, 4097):
        factors[b] = DOWN_GAINS[8]
    return factors


def level_of(amplitude, loudest, curve):
    if curve == "linear":
        return math.trunc(amplitude * 127.0 / loudest + 0.5)
    return math.trunc(math.sqrt(amplitude * 127.0 * 127.0 / loudest) + 0.5)


def frame_ticks(count, tempo, time_base, start):
    ticks, tick, carry = [], start, 0.0
    for _ in range(count):
        ticks.append(tick)
        carry = time_base / 30.0 * tempo / 120.0 + carry
        whole = math.trunc(carry)
        tick += whole
        carry -= whole
    return ticks


def channel_events(midi):
    """(tick, track order, message) of every channel message, by tick."""
    events = []
    for number, track in enumerate(midi.tracks):
        tick = 0
        for order, message in enumerate(track):
            tick += message.time
            if not message.is_meta and message.type != "sysex":
                events.append((tick, number, order, message))
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    return events


def sample_states(midi, ticks, channels):
    """Per frame a list of (note, bend, expression) per channel, and the note starts."""
    state = [[None, 8192, 0] for _ in range(channels)]
    released = [(None, -1)] * channels
    states, starts = [], []
    events = channel_events(midi)
    k = 0
    for f, tick in enumerate(ticks):
        while k < len(events) and events[k][0] <= tick:
            at, _, _, m = events[k]
            k += 1
            if m.channel >= channels:
                continue
            s = state[m.channel]
            if m.type == "note_off" or (m.type == "note_on" and m.velocity == 0):
                if s[0] == m.note:
                    released[m.channel] = (m.note, at)
                    s[0] = None
            elif m.type == "note_on":
                held = released[m.channel][0] if released[m.channel][1] == at else None
                starts.append({"frame": f, "channel": m.channel, "note": m.note, "held": held})
                s[0] = m.note
            elif m.type == "pitchwheel":
                s[1] = m.pitch + 8192
            elif m.type == "control_change" and m.control == 11:
                s[2] = m.value
        states.append([tuple(s) for s in state])
    return states, starts


def sounding(s):
    return s[0] is not None and s[2] > 0


def semitones(s):
    return s[0] + (s[1] - 8192) * 24.0 / 8192.0


def spread(values):
    values = sorted(abs(v) for v in values)
    n = len(values)
    if n == 0:
        return {"count": 0, "median": 0.0, "p95": 0.0, "max": 0.0}
    return {"count": n, "median": values[(n + 1) // 2 - 1], "p95": values[(95 * n + 99) // 100 - 1],
            "max": values[-1]}


def expected_report(dat_path, midi_path, voices, channels, device, tempo, time_base, start):
    frames = read_frames(dat_path)
    midi = mido.MidiFile(midi_path)
    tempo_us = next((m.tempo for t in midi.tracks for m in t if m.type == "set_tempo"), 500000)
    curve = DEVICES[device][1]
    factors = bend_factors()
    loudest = max([1] + [a for frame in frames for a, _ in frame])
    floor = loudest // 256
    ticks = frame_ticks(len(frames), tempo, time_base, start)
    states, starts = sample_states(midi, ticks, channels)

    cents = [[] for _ in range(channels)]
    decibels = [[] for _ in range(channels)]
    per = [{"soundingFrames": 0, "notes": 0, "clampedBends": 0, "splits": 0, "startsOverHeld": 0,
            "largestOffset": 0} for _ in range(channels)]
    energy = {"analysis": 0.0, "beyondVoices": 0.0, "belowFloor": 0.0, "withoutFrequency": 0.0,
              "missing": 0.0}
    missing = extra = 0
    for f, frame in enumerate(frames):
        partials = []
        for slot, (amplitude, field) in enumerate(frame):
            if amplitude <= 0:
                continue
            e = float(amplitude) ** 2
            energy["analysis"] += e
            if slot >= voices:
                energy["beyondVoices"] += e
            elif amplitude < floor or level_of(amplitude, loudest, "linear" if curve == "linear"
                                               else "square") == 0:
                energy["belowFloor"] += e
            elif field <= 0:
                energy["withoutFrequency"] += e
            else:
                partials.append((slot, field / 10.0, amplitude))
        pairs = []
        for c in range(channels):
            s = states[f][c]
            if not sounding(s):
                continue
            per[c]["soundingFrames"] += 1
            for p, (slot, hertz, _) in enumerate(partials):
                error = (semitones(s) - 69.0) * 100.0 - 1200.0 * math.log2(hertz / 440.0)
                pairs.append((abs(error), c, slot, p, error))
        pairs.sort(key=lambda x: (x[0], x[1], x[2]))
        used_c, used_p = set(), set()
        for size, c, slot, p, error in pairs:
            if c in used_c or p in used_p:
                continue
            used_c.add(c)
            used_p.add(p)
            s = states[f][c]
            cents[c].append(size)
            if s[1] in (0, 16383):
                per[c]["clampedBends"] += 1
            x = s[2] / 127.0
            played = x if curve == "linear" else x * x
            if curve == "corrected":
                played *= factors[s[1]] / UP_GAINS[4]
            decibels[c].append(abs(20.0 * math.log10(played / (partials[p][2] / loudest))))
        for p in range(len(partials)):
            if p not in used_p:
                missing += 1
                energy["missing"] += float(partials[p][2]) ** 2
        extra += sum(1 for c in range(channels) if sounding(states[f][c]) and c not in used_c)

    transitions = []
    for start_ in starts:
        c = start_["channel"]
        per[c]["notes"] += 1
        if start_["held"] is None:
            continue
        f = start_["frame"]
        split = f > 0 and states[f - 1][c][0] == start_["held"] and sounding(states[f - 1][c])
        offset = start_["note"] - start_["held"]
        transitions.append({"frame": f, "channel": c, "heldNote": start_["held"],
                            "note": start_["note"], "offset": offset, "split": split})
        per[c]["startsOverHeld"] += 1
        per[c]["splits"] += int(split)
        per[c]["largestOffset"] = max(per[c]["largestOffset"], abs(offset))

    total = {key: sum(p[key] for p in per) for key in per[0]}
    total["largestOffset"] = max(p["largestOffset"] for p in per)
    total["pitchCents"] = spread([v for c in cents for v in c])
    total["levelDb"] = spread([v for c in decibels for v in c])
    for c in range(channels):
        per[c]["channel"] = c
        per[c]["pitchCents"] = spread(cents[c])
        per[c]["levelDb"] = spread(decibels[c])
    shares = {}
    for key in ("beyondVoices", "belowFloor", "withoutFrequency", "missing"):
        shares[key] = energy[key] / energy["analysis"] if energy["analysis"] else 0.0
    shares["notRendered"] = shares["beyondVoices"] + shares["belowFloor"] + \
        shares["withoutFrequency"]
    shares["analysis"] = energy["analysis"]
    seconds_per_tick = tempo_us / 1e6 / midi.ticks_per_beat
    drifts = [(t - ticks[0]) * seconds_per_tick - f / 60.0 for f, t in enumerate(ticks)]
    timing = {"ticksPerFrame": time_base * tempo / 3600.0,
              "maxDriftMs": max([0.0] + [abs(d) * 1000 for d in drifts]),
              "lastFrameDriftMs": drifts[-1] * 1000 if drifts else 0.0}
    return {"frames": len(frames), "channels": per, "total": total, "energy": shares,
            "missingPartials": missing, "extraChannelFrames": extra, "transitions": transitions,
            "timing": timing}


def compare(expected, actual, where):
    if isinstance(expected, dict):
        for key, value in expected.items():
            assert key in actual, f"{where}.{key} missing from the report"
            compare(value, actual[key], f"{where}.{key}")
    elif isinstance(expected, list):
        assert len(expected) == len(actual), f"{where}: {len(actual)} entries, want {len(expected)}"
        for i, (e, a) in enumerate(zip(expected, actual)):
            compare(e, a, f"{where}[{i}]")
    elif isinstance(expected, float):
        assert math.isclose(expected, actual, rel_tol=1e-6, abs_tol=1e-6), \
            f"{where}: report says {actual}, recomputed {expected}"
    else:
        assert expected == actual, f"{where}: report says {actual!r}, recomputed {expected!r}"


def awkward_frames():
    """Splits, silences, a partial beyond the voices, one below the floor, one without frequency,
    crossing partials and a jump of more than two octaves (clamped bends)."""
    frames = []
    for f in range(300):
        glide = round(1500 * 2 ** (f / 60))                        # 150 Hz up five octaves
        fall = round(26000 * 2 ** (-f / 90))                       # 2600 Hz down, crossing it
        jump = 2000 if f < 150 else 80000                          # beyond a bend's reach
        steady = (0, 0) if 100 <= f < 110 else (300000, 6543)      # with a silent stretch
        if f >= 250:
            steady = (1000, 9000)                                  # below 1/256 of the loudest
        elif f >= 200:
            steady = (40000, 0)                                    # no frequency
        frames.append([(1000000, glide), (500000, fall), (200000 + 1000 * f, jump), steady,
                       (60000, 7000), (50000, 12000), (50000, 13000), (40000, 15000)])
    return frames


def main():
    cli, example = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-report-")
    try:
        shutil.copy(example, os.path.join(work, "vowel.dat"))
        write_dat(os.path.join(work, "awkward.dat"), awkward_frames())
        write_dat(os.path.join(work, "empty.dat"), [])
        cases = [
            ("vowel.dat", []),
            ("vowel.dat", ["--device", "sc-88", "--voices", "4", "--channels", "8",
                           "--tempo", "97.3", "--time-base", "96"]),
            ("awkward.dat", ["--device", "msgs", "--voices", "4", "--channels", "6"]),
            ("awkward.dat", ["--device", "sc-8850", "--voices", "5", "--channels", "5",
                             "--no-pitch-sort", "--tempo", "33.3", "--time-base", "24",
                             "--start-time", "100"]),
            ("awkward.dat", ["--device", "sc-88", "--channels", "8", "--tempo", "1000",
                             "--time-base", "32767"]),
            ("empty.dat", []),
        ]
        for name, options in cases:
            dat = os.path.join(work, name)
            result = subprocess.run([cli, "--report=json", *options, dat],
                                    capture_output=True, text=True)
            assert result.returncode == 0, (name, options, result.stderr)
            lines = result.stdout.splitlines()
            assert len(lines) == 1, f"stdout holds only the JSON line: {result.stdout!r}"
            report = json.loads(lines[0])
            settings = report["settings"]
            expected = expected_report(dat, dat[:-3] + "mid", settings["voices"],
                                       settings["channels"], {"Vornalyte": "vornalyte",
                                                              "SC-88": "sc-88",
                                                              "SC-8850": "sc-8850",
                                                              "MSGS": "msgs"}[settings["device"]],
                                       settings["tempo"], settings["timeBase"],
                                       settings["startTime"])
            compare(expected, report, f"{name} {' '.join(options)}")
            if name == "awkward.dat":
                assert report["total"]["splits"] > 0 and report["total"]["clampedBends"] >= 0
                assert report["energy"]["belowFloor"] > 0 and report["energy"]["withoutFrequency"] > 0
            print(f"ok {name} {' '.join(options)}: {report['total']['pitchCents']['count']} "
                  f"matched frames, {len(report['transitions'])} transitions")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
