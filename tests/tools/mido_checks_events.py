#!/usr/bin/python3
"""Every channel track of a converted file holds its bends, Expression values and notes at the
right ticks, as an independent reader (mido) sees them.

Converts DAT files (the bundled example and a small hand-made one) with tessaline-cli, with as many
channels as voices and without pitch sort, so that slot c of the normalised frames is what channel c
plays. The expected events of every channel are recomputed here from the DAT: levels, bends, the
order of the events in a frame and the tick of every frame. Which notes start where is read from the
file itself (each Note On, and the Note Off that ends the note before it), so this check stands
apart from how notes are cut; it only demands a note in every channel that sounds. Note numbers
are taken to lie in 0..127.

Usage: mido_checks_events.py TESSALINE_CLI EXAMPLE_DAT
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import mido

SETUP_EVENTS = 36
UP_GAINS = [1.0, 0.898, 0.8108, 0.725, 0.6435, 0.5686, 0.4988, 0.4358, 0.379]
DOWN_GAINS = [1.0, 1.0826, 1.1761, 1.2672, 1.3586, 1.4449, 1.5258, 1.6027, 1.6736]
DEVICES = {"vornalyte": 0, "sc-88": 1, "sc-8850": 2, "msgs": 3}


# ---- The sound as the converter should hear it ---------------------------------------------

def read_frames(path):
    data = open(path, "rb").read()
    count = len(data) // 64
    return [[list(struct.unpack_from("<2i", data, 64 * f + 8 * s)) for s in range(8)]
            for f in range(count)]


def normalise(frames, voices, channels):
    loudest = max([1] + [a for frame in frames for a, _ in frame])
    for frame in frames:
        for s in range(channels):
            if frame[s][0] < loudest // 256 or s >= voices:
                frame[s][0] = 0
    return loudest


def level_of(amplitude, loudest, device):
    if device == 0:
        return math.trunc(amplitude * 127.0 / loudest + 0.5)
    return math.trunc(math.sqrt(amplitude * 127.0 * 127.0 / loudest) + 0.5)


def bend_gain_factors():
    factors = [0.0] * 16384
    for i in range(8):
        for j in range(512):
            factors[8192 + 512 * i + j] = ((512 - j) * UP_GAINS[i] + j * UP_GAINS[i + 1]) / 512.0
            factors[8192 - 512 * i - j] = ((512 - j) * DOWN_GAINS[i]
                                           + j * DOWN_GAINS[i + 1]) / 512.0
    factors[12288:] = [UP_GAINS[8]] * (16384 - 12288)
    factors[:4097] = [DOWN_GAINS[8]] * 4097
    return factors


FACTORS = bend_gain_factors()


def corrected_level(amplitude, loudest, bend):
    x = amplitude * 127.0 * 127.0 / FACTORS[bend] * UP_GAINS[4] / loudest
    return math.trunc(math.sqrt(x) + 0.5)


def note_frequency(note):
    return math.pow(1.0594630943592953, note) * 8.175798915643707


def bend_of(frequency, reference):
    if frequency <= 0:
        return 0
    if frequency < reference:
        lo, ref = math.log(reference / 4.0), math.log(reference)
        return min(max(math.trunc((math.log(frequency) - lo) / (ref - lo) * 8192.0 + 0.5), 0), 8192)
    hi, ref = math.log(reference * 4.0), math.log(reference)
    down = math.trunc((hi - math.log(frequency)) / (hi - ref) * 8192.0 + 0.5)
    return min(max(16383 - down, 8192), 16383)


def frame_ticks(count, time_base, tempo, start):
    """Tick of every frame, and after them the tick at which the last frame ends."""
    ticks, carry = [start], 0.0
    for _ in range(count):
        carry = time_base / 30.0 * tempo / 120.0 + carry
        whole = math.trunc(carry)
        carry = carry - whole
        ticks.append(ticks[-1] + whole)
    return ticks


class Reference:
    """The frequency bend 8192 stands for; None when it belongs to a note that never sounded."""
    def __init__(self):
        self.hertz = note_frequency(69)


def expected_events(frames, channel, starts, loudest, device, ticks, reference):
    """The channel's events as (tick, message tuple), the last note start's reference kept."""
    events = []
    sounding = pending = None
    last_level, active = 0, False
    for f, frame in enumerate(frames):
        amplitude, field = frame[channel]
        at = ticks[f]
        if f in starts:
            if sounding is not None:
                events.append((at, ("note_on", sounding, 0)))
                sounding = None
            pending = starts[f]
        level = level_of(amplitude, loudest, device)
        if pending is not None:
            reference.hertz = None if pending == "unheard" else note_frequency(pending)
        if level != 0:
            assert reference.hertz is not None, f"frame {f} bends against a note never heard"
            bend = bend_of(field / 10.0, reference.hertz)
            if device == 1:
                level = corrected_level(amplitude, loudest, bend)
            level = min(level, 127)
            if level > last_level:
                events += [(at, ("pitchwheel", bend)), (at, ("expression", level))]
            elif level < last_level:
                events += [(at, ("expression", level)), (at, ("pitchwheel", bend))]
            else:
                events.append((at, ("pitchwheel", bend)))
            last_level = level
            if pending is not None:
                events.append((at, ("note_on", pending, 127)))
                sounding, pending = pending, None
            active = True
        elif active:
            events.append((at, ("expression", 0)))
            active, last_level = False, 0
    if sounding is not None:
        events.append((ticks[-1], ("note_on", sounding, 0)))
    return events


# ---- The file as mido reads it ---------------------------------------------------------------

def channel_body(track, channel):
    """A channel track's frame events as (absolute tick, message tuple), and End of Track's tick."""
    tick = 0
    for message in track[:SETUP_EVENTS]:
        tick += message.time
    events = []
    for message in track[SETUP_EVENTS:]:
        tick += message.time
        if message.type == "text":
            assert message.text == "", message  # a filler that only holds time
        elif message.type == "end_of_track":
            return events, tick
        else:
            assert message.channel == channel, message
            if message.type == "note_on":
                events.append((tick, ("note_on", message.note, message.velocity)))
            elif message.type == "pitchwheel":
                events.append((tick, ("pitchwheel", message.pitch + 8192)))
            else:
                assert message.type == "control_change" and message.control == 11, message
                events.append((tick, ("expression", message.value)))
    raise AssertionError("no End of Track")


def note_starts_in(events, ticks):
    """Frame -> note of the note starts the file shows. A note starts at the Note Off that ends the
    note before it, else at its Note On; a Note Off that no Note On follows started a note that was
    never heard. Where exactly an unheard stretch begins changes no event."""
    frame_at = {tick: f for f, tick in enumerate(ticks)}
    assert len(frame_at) == len(ticks), "frames without ticks: choose other timing"
    starts, open_start = {}, None
    for tick, message in events:
        assert tick in frame_at, f"event off the frame grid at tick {tick}"
        if message[0] != "note_on":
            continue
        frame = frame_at[tick]
        if message[2] == 0:
            if frame < len(ticks) - 1:
                open_start = frame
        else:
            starts[frame if open_start is None else open_start] = message[1]
            open_start = None
    if open_start is not None:
        starts[open_start] = "unheard"
    return starts


def check_file(midi_path, dat_path, voices, channels, device, time_base, tempo, start):
    frames = read_frames(dat_path)
    loudest = normalise(frames, voices, channels)
    ticks = frame_ticks(len(frames), time_base, tempo, start)
    midi = mido.MidiFile(midi_path)
    assert len(midi.tracks) == channels + 1
    reference = Reference()
    notes = []
    for channel in range(channels):
        events, end = channel_body(midi.tracks[channel], channel)
        assert end == ticks[-1], (channel, end, ticks[-1])
        starts = note_starts_in(events, ticks)
        expected = expected_events(frames, channel, starts, loudest, device, ticks, reference)
        for index, (got, want) in enumerate(zip(events, expected)):
            assert got == want, (midi_path, channel, index, got, want)
        assert len(events) == len(expected), (midi_path, channel, len(events), len(expected))
        heard = sum(1 for _, m in events if m[0] == "note_on" and m[2] > 0)
        sounds = any(level_of(frame[channel][0], loudest, device) > 0 and frame[channel][1] > 0
                     for frame in frames)
        if sounds:
            assert heard > 0, (midi_path, channel, "sounds but holds no note")
        notes.append(heard)
    return notes


# ---- Files to convert --------------------------------------------------------------------------

def write_small_dat(path):
    """60 frames: a run with a gap, a silent slot, a slot sounding without frequency, a glide over
    four octaves, and partials at and below 1/256 of the loudest."""
    loud = 1 << 20
    with open(path, "wb") as out:
        for f in range(60):
            slots = [(0, 0)] * 8
            if f < 20:
                slots[0] = (loud, 3000)
            elif 21 <= f < 40:  # rising pitch, falling then rising level
                slots[0] = (loud // (1 + abs(f - 30)), 3000 + 200 * (f - 21))
            if 5 <= f <= 10:
                slots[2] = (loud // 2, 0)
            elif f <= 30:
                slots[2] = (loud // 3, 4400)
            slots[3] = (loud // 4, int(1000 * 2 ** (f / 15)))
            slots[4] = (loud // 256, 5000 + f)
            slots[5] = (loud // 256 - 1, 6000)
            out.write(b"".join(struct.pack("<ii", *s) for s in slots))


def main():
    cli, example = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-events-")
    try:
        vowel = os.path.join(work, "vowel.dat")
        shutil.copy(example, vowel)
        small = os.path.join(work, "small.dat")
        write_small_dat(small)
        runs = [
            (vowel, 6, "vornalyte", 480, "120", 1920),
            (vowel, 4, "sc-88", 480, "100", 1920),       # 13 1/3 ticks a frame; corrected levels
            (vowel, 5, "msgs", 96, "97.3", 500),
            (small, 6, "vornalyte", 480, "120", 1920),
            (small, 6, "sc-88", 480, "100", 2400),
        ]
        for dat, voices, device, time_base, tempo, start in runs:
            result = subprocess.run(
                [cli, "--no-pitch-sort", "--voices", str(voices), "--channels", str(voices),
                 "--device", device, "--time-base", str(time_base), "--tempo", tempo,
                 "--start-time", str(start), dat], capture_output=True, text=True)
            assert result.returncode == 0, (result.stdout, result.stderr)
            notes = check_file(dat[:-3] + "mid", dat, voices, voices, DEVICES[device], time_base,
                               float(tempo), start)
            name = os.path.basename(dat)
            print(f"{name} {device} {time_base}/{tempo}: notes per channel {notes}")
    finally:
        shutil.rmtree(work)
    print("every channel holds its events at the right ticks")


if __name__ == "__main__":
    main()
