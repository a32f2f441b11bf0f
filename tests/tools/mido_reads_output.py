#!/usr/bin/python3
"""An independent reader accepts what tessaline-cli writes.

Converts the bundled example and a few edge-case DAT files with tessaline-cli, then loads every
output with mido, which refuses wrong chunk lengths and truncated files, and checks the layout a
GS module relies on. Usage: mido_reads_output.py TESSALINE_CLI EXAMPLE_DAT
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import mido


def convert(cli, dat, *options):
    result = subprocess.run([cli, *options, dat], capture_output=True, text=True)
    assert result.returncode == 0, (dat, options, result.stdout, result.stderr)
    assert result.stdout == f"{dat}: 終了しました\n", result.stdout
    return dat[:-3] + "mid"


def check_layout(path, channels, time_base, tempo_micros, start_time, volume=100):
    midi = mido.MidiFile(path)
    assert midi.type == 1
    assert midi.ticks_per_beat == time_base
    assert len(midi.tracks) == channels + 1, len(midi.tracks)
    for channel, track in enumerate(midi.tracks[:-1]):
        setup = track[:36]
        assert setup[0].type == "pitchwheel" and setup[0].pitch == 0 and setup[0].time == time_base
        assert setup[2].type == "program_change" and setup[2].program == 0x50
        assert all(m.channel == channel for m in setup)
        assert [m.control for m in setup[3:6]] == [101, 100, 6] and setup[5].value == 24
        assert setup[31].control == 7 and setup[31].value == volume, setup[31]
        setup_end = sum(m.time for m in setup)
        assert setup_end == time_base + 7 * time_base // 10, setup_end
        body = track[36:]
        assert body[-1].type == "end_of_track"
        first = next((m for m in body if m.type != "text"), body[-1])
        # The first frame event (or End of Track of a silent channel) comes at or after the start.
        ticks = setup_end
        for message in body:
            ticks += message.time
            if message is first:
                break
        assert ticks >= start_time, (ticks, start_time)
    conductor = midi.tracks[-1]
    assert conductor[0].type == "set_tempo" and conductor[0].tempo == tempo_micros
    assert conductor[1].type == "sysex" and conductor[2].type == "sysex"
    assert conductor[2].time == time_base
    return midi


def main():
    cli, example = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-mido-")
    try:
        vowel = os.path.join(work, "vowel.dat")
        shutil.copy(example, vowel)
        check_layout(convert(cli, vowel), 6, 480, 500000, 1920)
        check_layout(convert(cli, vowel, "--channels", "8", "--voices", "4", "--device", "sc-88",
                             "--tempo", "97.3", "--time-base", "24", "--start-time", "48"),
                     8, 24, 616650, 48, volume=127)
        check_layout(convert(cli, vowel, "--time-base", "32767", "--tempo", "1000"),
                     6, 32767, 60000, 4 * 32767)

        empty = os.path.join(work, "empty.dat")
        open(empty, "wb").close()
        check_layout(convert(cli, empty, "--channels", "4", "--voices", "4"), 4, 480, 500000, 1920)

        # A start time far beyond one delta-time: the lead-in is carried by filler events.
        silent = os.path.join(work, "silent.dat")
        with open(silent, "wb") as out:
            out.write(bytes(64 * 10 + 17))
        midi = check_layout(convert(cli, silent, "--start-time", "2147483647"),
                            6, 480, 500000, 2147483647)
        # Every channel is silent: End of Track comes after the lead-in and all ten frames.
        for track in midi.tracks[:-1]:
            assert sum(m.time for m in track) == 2147483647 + 10 * 16, sum(m.time for m in track)

        # Extreme field values read and convert.
        extremes = os.path.join(work, "extremes.dat")
        with open(extremes, "wb") as out:
            for n in range(30):
                out.write(struct.pack("<16i", *([2147483647, 2147483647, -2147483648, -1,
                                                 n * 1000, 4400, 0, 0] * 2)))
        check_layout(convert(cli, extremes, "--channels", "8"), 8, 480, 500000, 1920)
    finally:
        shutil.rmtree(work)
    print("mido read every output")


if __name__ == "__main__":
    main()
