#!/usr/bin/python3
"""A real synthesiser plays converted files at the partials' own frequencies.

Two steady partials that lie between equal-tempered notes (300.0 Hz, 37 cents above note 62, and
1234.5 Hz, 86 cents above note 86), so that only a right pitch bend puts them in tune, are turned
into a MIDI file, rendered to audio with FluidSynth and TiMidity through a one-preset pure-sine
SoundFont written here, and found again in the audio by a spectrum peak search.

Usage:
  synth_plays_output.py cli TESSALINE_CLI         converts a DAT of the two partials
  synth_plays_output.py fixture STEADY_PARTIALS   writes the file from hand-placed notes
"""
import array
import cmath
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

PARTIALS = [(3000, 62), (12345, 86)]  # frequency field (tenths of a hertz), the note below it
FRAMES = 240                          # 4 s; frame 0 at 2 s (built-in timing)
TOLERANCE_CENTS = 5.0                 # renderers land about 1 cent short of an exact bend
RATE = 44100


# ---- A SoundFont of one sine preset --------------------------------------------------------

def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def riff_list(tag, *chunks):
    return chunk(b"LIST", tag + b"".join(chunks))


def name20(text):
    return text.encode("ascii").ljust(20, b"\0")


def sine_soundfont():
    """One instrument: a looped sine of 100 samples a cycle at 44000 Hz, 440 Hz at key 69.

    The same preset is offered as program 80 of bank 0 and of bank 8, the sine lead the channel
    tracks select."""
    cycle, cycles = 100, 60
    samples = array.array("h", (int(round(30000 * math.sin(2 * math.pi * i / cycle)))
                                for i in range(cycle * cycles)))
    samples.extend([0] * 46)  # the zero guard points every sample needs
    loop_start, loop_end = cycle * 20, cycle * 40  # whole cycles: the loop joins seamlessly
    # Even sizes throughout: some readers skip a chunk without its pad byte.
    info = riff_list(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)),
                     chunk(b"isng", b"EMU8000\0"), chunk(b"INAM", b"Sine\0\0"))
    sdta = riff_list(b"sdta", chunk(b"smpl", samples.tobytes()))
    phdr = b"".join(name20(n) + struct.pack("<HHHIII", program, bank, bag, 0, 0, 0)
                    for n, program, bank, bag in [("Sine", 80, 0, 0), ("Sine GS", 80, 8, 1),
                                                  ("EOP", 0, 0, 2)])
    pbag = b"".join(struct.pack("<HH", gen, 0) for gen in (0, 1, 2))
    pmod = bytes(10)
    pgen = struct.pack("<HH", 41, 0) * 2 + bytes(4)  # instrument 0, twice; terminal
    inst = name20("Sine") + struct.pack("<H", 0) + name20("EOI") + struct.pack("<H", 1)
    ibag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 3, 0)
    imod = bytes(10)
    igen = (struct.pack("<HH", 54, 1)      # sampleModes: continuous loop
            + struct.pack("<HH", 58, 69)   # overridingRootKey 69
            + struct.pack("<HH", 53, 0)    # sampleID 0 (always last)
            + bytes(4))
    shdr = (name20("Sine") + struct.pack("<IIIIIBbHH", 0, cycle * cycles, loop_start, loop_end,
                                         44000, 69, 0, 0, 1)
            + name20("EOS") + bytes(26))
    pdta = riff_list(b"pdta", chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", pmod),
                     chunk(b"pgen", pgen), chunk(b"inst", inst), chunk(b"ibag", ibag),
                     chunk(b"imod", imod), chunk(b"igen", igen), chunk(b"shdr", shdr))
    return chunk(b"RIFF", b"sfbk" + info + sdta + pdta)


# ---- Finding a partial in the audio --------------------------------------------------------

def read_mono(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, w.getsampwidth()
        channels, rate = w.getnchannels(), w.getframerate()
        data = array.array("h", w.readframes(w.getnframes()))
    mono = [sum(data[i:i + channels]) / channels for i in range(0, len(data), channels)]
    return mono, rate


def fft(values):
    """Radix-2 transform of a list whose length is a power of two."""
    n = len(values)
    out = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            out[i], out[j] = out[j], out[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        for start in range(0, n, size):
            w = 1
            for k in range(size // 2):
                a, b = out[start + k], out[start + k + size // 2] * w
                out[start + k], out[start + k + size // 2] = a + b, a - b
                w *= step
        size *= 2
    return out


def magnitude_at(windowed, rate, frequency):
    """|DTFT| of the windowed segment at any frequency."""
    step = cmath.exp(-2j * math.pi * frequency / rate)
    total, w = 0j, 1 + 0j
    for x in windowed:
        total += x * w
        w *= step
    return abs(total)


def peak_near(windowed, spectrum, rate, expected):
    """Frequency of the strongest peak within a semitone of expected, to a small part of a cent."""
    n = len(windowed)
    low = int(expected / 2 ** (1 / 12) * n / rate)
    high = int(expected * 2 ** (1 / 12) * n / rate) + 1
    peak = max(range(low, high + 1), key=lambda k: abs(spectrum[k]))
    assert abs(spectrum[peak]) > 100 * sorted(abs(v) for v in spectrum[1:n // 2])[n // 4], \
        f"no clear partial near {expected} Hz"
    # Golden-section search of the continuous spectrum between the neighbouring bins.
    a, b = (peak - 1) * rate / n, (peak + 1) * rate / n
    ratio = (math.sqrt(5) - 1) / 2
    for _ in range(24):
        c, d = b - ratio * (b - a), a + ratio * (b - a)
        if magnitude_at(windowed, rate, c) > magnitude_at(windowed, rate, d):
            b = d
        else:
            a = c
    return (a + b) / 2


def measure(wav, expected_frequencies):
    samples, rate = read_mono(wav)
    assert rate == RATE, rate
    n = 32768  # 0.74 s from 3 s on: the notes sound from 2 s to 6 s
    segment = samples[3 * rate:3 * rate + n]
    assert len(segment) == n, (len(samples), "render too short")
    windowed = [x * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i, x in enumerate(segment)]
    spectrum = fft(windowed)
    return [peak_near(windowed, spectrum, rate, f) for f in expected_frequencies]


# ---- Making and rendering the file ---------------------------------------------------------

def write_dat(path):
    with open(path, "wb") as out:
        for _ in range(FRAMES):
            fields = []
            for slot in range(8):
                amplitude, field = (1000000, PARTIALS[slot][0]) if slot < len(PARTIALS) else (0, 0)
                fields += [amplitude, field]
            out.write(struct.pack("<16i", *fields))


def make_midi(mode, tool, work):
    if mode == "cli":
        dat = os.path.join(work, "steady.dat")
        write_dat(dat)
        result = subprocess.run([tool, dat], capture_output=True, text=True)
        assert result.returncode == 0, (result.stdout, result.stderr)
        return dat[:-3] + "mid"
    midi = os.path.join(work, "steady.mid")
    pairs = [f"{field}:{note}" for field, note in PARTIALS]
    subprocess.run([tool, midi, str(FRAMES), *pairs], check=True)
    return midi


def render_fluidsynth(midi, soundfont, wav):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(RATE), "-F", wav,
                    soundfont, midi], check=True, capture_output=True)


def render_timidity(midi, soundfont, wav):
    config = os.path.join(os.path.dirname(wav), "timidity.cfg")
    with open(config, "w") as out:
        out.write(f"soundfont {soundfont}\n")
    subprocess.run(["timidity", "-c", config, "-Ow", "-s", str(RATE), "-o", wav, midi],
                   check=True, capture_output=True)


def cents(measured, wanted):
    return 1200 * math.log2(measured / wanted)


def main():
    mode, tool = sys.argv[1], sys.argv[2]
    assert mode in ("cli", "fixture"), mode
    work = tempfile.mkdtemp(prefix="tessaline-synth-")
    try:
        soundfont = os.path.join(work, "sine.sf2")
        with open(soundfont, "wb") as out:
            out.write(sine_soundfont())
        midi = make_midi(mode, tool, work)
        wanted = [field / 10.0 for field, _ in PARTIALS]
        failures = []
        for name, render in (("fluidsynth", render_fluidsynth), ("timidity", render_timidity)):
            wav = os.path.join(work, name + ".wav")
            render(midi, soundfont, wav)
            for measured, want, (_, note) in zip(measure(wav, wanted), wanted, PARTIALS):
                error = cents(measured, want)
                unbent = cents(440 * 2 ** ((note - 69) / 12), want)
                print(f"{name}: {want} Hz partial heard at {measured:.3f} Hz "
                      f"({error:+.2f} cents; the unbent note is {unbent:+.1f} cents off)")
                if abs(error) > TOLERANCE_CENTS:
                    failures.append((name, want, measured))
        assert not failures, failures
    finally:
        shutil.rmtree(work)
    print("the synthesisers play every partial in tune")


if __name__ == "__main__":
    main()
