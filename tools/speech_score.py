#!/usr/bin/python3
"""How well a recording survives the way to MIDI and back: STOI and a third-octave distance.

    tools/speech_score.py [--analyse PROGRAM] [--cli PROGRAM] [--method NAME]... [--keep FOLDER]
                          RECORDING.wav...

For each recording and each method (default: chain) it makes a rendering, aligns it to the
recording and prints the short-time objective intelligibility (STOI, 0..1, higher is better) and
the log-spectral distance over 18 third-octave bands from 125 Hz to 6.3 kHz (dB, lower is
better), then the medians over the recordings. Methods:
  chain    tessaline-analyse, then tessaline-cli --voices 6 --channels 6 --render
  picker   the 6 strongest spectral peaks of each frame, no tracking, written as a DAT file and
           rendered by tessaline-cli the same way
  ideal6   an additive resynthesis (sines with continuous phase) of the chain's DAT, slots 1-6
  ideal8   the same with all 8 slots
The programs default to build/apps/analyse/tessaline-analyse and build/apps/cli/tessaline-cli. --keep
leaves the DAT, MIDI and WAV files in FOLDER. How the scores are made: docs/speech-score.md.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

FRAMES_PER_SECOND = 60
VOICES = 6


# ---------------------------------------------------------------- audio in and out, resampling


def read_wav(path):
    """Mono float samples (channels averaged, full scale 1.0) and the sample rate of a PCM WAV."""
    with wave.open(path, "rb") as source:
        rate, channels, width = source.getframerate(), source.getnchannels(), source.getsampwidth()
        raw = source.readframes(source.getnframes())
    if width == 1:
        data = (np.frombuffer(raw, dtype=np.uint8).astype(np.float64) - 128.0) / 128.0
    elif width == 2:
        data = np.frombuffer(raw, dtype="<i2") / 32768.0
    elif width == 3:
        bytes3 = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        value = bytes3[:, 0] | (bytes3[:, 1] << 8) | (bytes3[:, 2] << 16)
        data = np.where(value >= 1 << 23, value - (1 << 24), value) / float(1 << 23)
    elif width == 4:
        data = np.frombuffer(raw, dtype="<i4") / float(1 << 31)
    else:
        raise ValueError(f"{path}: {8 * width}-bit samples are not read here")
    return data.reshape(-1, channels).mean(axis=1), rate


def resample(x, rate, target):
    """Band-limited resampling by the discrete Fourier transform of the whole signal."""
    if rate == target:
        return np.asarray(x, dtype=np.float64)
    count = int(round(len(x) * target / rate))
    spectrum = np.fft.rfft(x)
    bins = count // 2 + 1
    if bins <= len(spectrum):
        spectrum = spectrum[:bins]
    else:
        spectrum = np.concatenate([spectrum, np.zeros(bins - len(spectrum), complex)])
    return np.fft.irfft(spectrum, count) * (count / len(x))


# ---------------------------------------------------------------- STOI


def _frames(x, length, hop):
    starts = range(0, len(x) - length + 1, hop)
    return np.array([x[s:s + length] for s in starts]).reshape(-1, length)


def _hann(length):
    # The symmetric window without its two zero end points.
    return np.hanning(length + 2)[1:-1]


def remove_silent_frames(x, y, range_db=40.0, length=256, hop=128):
    """Drops the frames of both signals where x is more than range_db below its loudest frame,
    and joins the rest again by overlap-add."""
    window = _hann(length)
    xf = _frames(x, length, hop) * window
    yf = _frames(y, length, hop) * window
    energy = 20 * np.log10(np.linalg.norm(xf, axis=1) + np.finfo(float).eps)
    keep = energy > energy.max() - range_db
    xf, yf = xf[keep], yf[keep]
    count = len(xf)
    x_out = np.zeros((count - 1) * hop + length) if count else np.zeros(0)
    y_out = np.zeros_like(x_out)
    for i in range(count):
        x_out[i * hop:i * hop + length] += xf[i]
        y_out[i * hop:i * hop + length] += yf[i]
    return x_out, y_out


def third_octave_matrix(rate, fft_size, bands, lowest_centre):
    """Rows of 0/1 over the transform's bins: band k spans lowest_centre x 2^((2k-1)/6) to
    lowest_centre x 2^((2k+1)/6), its edges moved to the nearest bins."""
    freqs = np.arange(fft_size // 2 + 1) * rate / fft_size
    matrix = np.zeros((bands, len(freqs)))
    for k in range(bands):
        low = lowest_centre * 2 ** ((2 * k - 1) / 6)
        high = lowest_centre * 2 ** ((2 * k + 1) / 6)
        first = int(np.argmin(np.abs(freqs - low)))
        last = int(np.argmin(np.abs(freqs - high)))
        matrix[k, first:last] = 1.0
    return matrix


def stoi(clean, degraded, rate):
    """Short-time objective intelligibility of degraded against clean (same length and rate):
    10 kHz, frames of 256 samples with 50 % overlap and zero-padding to 512, 15 third-octave
    bands from 150 Hz, 30-frame segments, degraded bands clipped at -15 dB signal-to-distortion,
    the correlation averaged over bands and segments."""
    fs, length, fft_size, bands, segment, beta = 10000, 256, 512, 15, 30, -15.0
    x = resample(clean, rate, fs)
    y = resample(degraded, rate, fs)
    count = min(len(x), len(y))
    x, y = remove_silent_frames(x[:count], y[:count])
    window = _hann(length)
    spectra = [np.fft.rfft(_frames(s, length, length // 2) * window, fft_size) for s in (x, y)]
    matrix = third_octave_matrix(fs, fft_size, bands, 150.0)
    xb, yb = (np.sqrt(matrix @ (np.abs(s.T) ** 2)) for s in spectra)
    frames = xb.shape[1]
    if frames < segment:
        raise ValueError("too short for STOI: fewer than 30 frames of sound")
    clip = 1.0 + 10 ** (-beta / 20)
    total = 0.0
    for m in range(segment, frames + 1):
        xs, ys = xb[:, m - segment:m], yb[:, m - segment:m]
        scale = np.linalg.norm(xs, axis=1, keepdims=True) / (
            np.linalg.norm(ys, axis=1, keepdims=True) + np.finfo(float).eps)
        yp = np.minimum(ys * scale, xs * clip)
        xs = xs - xs.mean(axis=1, keepdims=True)
        yp = yp - yp.mean(axis=1, keepdims=True)
        denominator = np.linalg.norm(xs, axis=1) * np.linalg.norm(yp, axis=1)
        total += np.sum((xs * yp).sum(axis=1) / (denominator + np.finfo(float).eps))
    return total / (bands * (frames - segment + 1))


# ---------------------------------------------------------------- spectral distance


def spectral_distance(clean, degraded, rate):
    """Mean over the sounding frames (within 40 dB of the loudest) of the RMS difference in dB
    of 18 third-octave band levels, 125 Hz to 6.3 kHz, after removing the overall level
    difference; frames of 32 ms every 16 ms at 16 kHz, each signal's band levels floored 80 dB
    below its own loudest band."""
    fs, length = 16000, 512
    x = resample(clean, rate, fs)
    y = resample(degraded, rate, fs)
    count = min(len(x), len(y))
    window = _hann(length)
    matrix = third_octave_matrix(fs, length, 18, 125.0)
    levels = []
    for s in (x[:count], y[:count]):
        power = matrix @ (np.abs(np.fft.rfft(_frames(s, length, length // 2) * window).T) ** 2)
        levels.append(power)
    xd, yd = (10 * np.log10(p + p.max() * 1e-8 + 1e-300) for p in levels)
    energy = levels[0].sum(axis=0)
    sounding = energy > energy.max() * 1e-4
    difference = yd[:, sounding] - xd[:, sounding]
    difference -= difference.mean()
    return float(np.mean(np.sqrt(np.mean(difference ** 2, axis=0))))


# ---------------------------------------------------------------- alignment


def envelope(x, rate):
    # Rectified and smoothed over 2 ms.
    width = max(1, int(0.002 * rate))
    return np.convolve(np.abs(x), np.ones(width) / width, mode="same")


def align(recording, rendering, rate):
    """The part of rendering (same rate) that lines up with recording, found by cross-correlating
    their envelopes, and the lag in samples (where the recording starts in the rendering)."""
    # A rendering ends with its last sound, a recording often later: silence follows a rendering.
    rendering = np.concatenate([rendering, np.zeros(len(recording))])
    a = envelope(recording, rate)
    b = envelope(rendering, rate)
    a, b = a - a.mean(), b - b.mean()
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    correlation = np.fft.irfft(np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size)), size)
    lags = np.arange(size)
    lags = np.where(lags < size // 2, lags, lags - size)
    valid = (lags >= -len(a) // 2) & (lags <= len(b) - len(a) // 2)
    lag = int(lags[valid][np.argmax(correlation[valid])])
    out = np.zeros(len(recording))
    start = max(0, lag)
    stop = min(len(rendering), lag + len(recording))
    if stop > start:
        out[start - lag:stop - lag] = rendering[start:stop]
    return out, lag


# ---------------------------------------------------------------- the methods


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{result.stdout}{result.stderr}")


def render(cli, dat, wav):
    """The DAT file through the converter and its preview into a WAV file; the one place that
    says how a DAT file is heard."""
    run(cli, "--voices", str(VOICES), "--channels", str(VOICES), f"--render={wav}", dat)


def read_dat(path):
    data = np.fromfile(path, dtype="<i4").reshape(-1, 8, 2)
    return data[:, :, 0] / 1e6, data[:, :, 1] / 10.0


def write_dat(path, amplitudes, frequencies):
    data = np.zeros((len(amplitudes), 8, 2), dtype="<i4")
    a = np.clip(np.round(amplitudes * 1e6), 0, 2**31 - 1).astype(np.int64)
    f = np.clip(np.round(frequencies * 10.0), 0, 2**31 - 1).astype(np.int64)
    data[:, :, 0] = np.where(a > 0, a, 0)
    data[:, :, 1] = np.where(a > 0, f, 0)
    data.tofile(path)


def analyse(program, wav, dat):
    run(program, "--force", "-o", dat, wav)


def picker_dat(samples, rate, path, count=VOICES, lowest=80.0, highest=10000.0, floor_db=-80.0):
    """The count strongest local maxima of each frame's spectrum: a Blackman-Harris window of 4.5
    periods of the lowest frequency centred on the middle of the frame's sixtieth, zero-padded to
    twice its length, parabolic interpolation of the log magnitude."""
    half = int(round(4.5 * rate / lowest / 2))
    length = 2 * half + 1
    n = np.arange(length)
    x = 2 * np.pi * n / (length - 1)
    window = 0.35875 - 0.48829 * np.cos(x) + 0.14128 * np.cos(2 * x) - 0.01168 * np.cos(3 * x)
    fft_size = 2 * length
    scale = 2.0 / window.sum()
    padded = np.concatenate([np.zeros(half), samples, np.zeros(length + rate // 60)])
    frames = int(np.ceil(len(samples) * FRAMES_PER_SECOND / rate))
    amplitudes = np.zeros((frames, 8))
    frequencies = np.zeros((frames, 8))
    bin_hz = rate / fft_size
    first = max(1, int(lowest / bin_hz))
    last = min(fft_size // 2 - 1, int(min(highest, rate / 2) / bin_hz))
    floor = 10 ** (floor_db / 20)
    for k in range(frames):
        centre = int(round((k + 0.5) * rate / FRAMES_PER_SECOND))
        segment = padded[centre:centre + length] * window
        power = np.abs(np.fft.rfft(segment, fft_size)) ** 2 + 1e-300
        p = power[first - 1:last + 2]
        peaks = np.nonzero((p[1:-1] > p[:-2]) & (p[1:-1] >= p[2:]))[0] + first
        if len(peaks) == 0:
            continue
        left, centre_p, right = (np.log(power[peaks + d]) for d in (-1, 0, 1))
        curvature = left - 2 * centre_p + right
        offset = np.where(curvature < 0, 0.5 * (left - right) / np.where(curvature < 0,
                                                                          curvature, -1), 0)
        amplitude = np.sqrt(np.exp(centre_p - 0.25 * (left - right) * offset)) * scale
        hz = (peaks + offset) * bin_hz
        strongest = np.argsort(-amplitude)[:count]
        strongest = strongest[amplitude[strongest] >= floor]
        amplitudes[k, :len(strongest)] = amplitude[strongest]
        frequencies[k, :len(strongest)] = hz[strongest]
    write_dat(path, amplitudes, frequencies)


def resynthesise(dat, slots, rate):
    """Sines with continuous phase, each frame's values played from k/60 to (k+1)/60 s; the
    amplitude moves linearly between the middles of the frames."""
    amplitudes, frequencies = read_dat(dat)
    frames = len(amplitudes)
    per_frame = rate / FRAMES_PER_SECOND
    count = int(np.ceil(frames * per_frame))
    t = np.arange(count) / per_frame  # in frames
    index = np.minimum(t.astype(int), frames - 1)
    out = np.zeros(count)
    for s in range(slots):
        a = np.interp(t - 0.5, np.arange(frames), amplitudes[:, s])
        f = frequencies[index, s]
        a = np.where((f > 0) & (f < rate / 2), a, 0.0)
        out += a * np.sin(2 * np.pi * np.cumsum(f) / rate)
    return out


def score_method(method, wav, folder, analyser, cli):
    recording, rate = read_wav(wav)
    stem = os.path.join(folder, os.path.splitext(os.path.basename(wav))[0])
    dat = f"{stem}.{method}.dat"
    if method in ("chain", "ideal6", "ideal8"):
        analyse(analyser, wav, dat)
    if method == "picker":
        picker_dat(recording, rate, dat)
    if method in ("chain", "picker"):
        out = f"{stem}.{method}.wav"
        render(cli, dat, out)
        rendering, out_rate = read_wav(out)
        rendering = resample(rendering, out_rate, rate)
    else:
        rendering = resynthesise(dat, int(method[-1]), rate)
    aligned, lag = align(recording, rendering, rate)
    return stoi(recording, aligned, rate), spectral_distance(recording, aligned, rate), lag / rate


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--analyse", default="build/apps/analyse/tessaline-analyse")
    parser.add_argument("--cli", default="build/apps/cli/tessaline-cli")
    parser.add_argument("--method", action="append",
                        choices=["chain", "picker", "ideal6", "ideal8"])
    parser.add_argument("--keep")
    parser.add_argument("recordings", nargs="+")
    args = parser.parse_args()
    methods = args.method or ["chain"]
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        if args.keep:
            os.makedirs(folder, exist_ok=True)
        results = {m: [] for m in methods}
        print(f"{'recording':<24}" + "".join(f"{m + ' STOI':>13}{'dist dB':>9}" for m in methods)
              + "   lag of the chain, s" * ("chain" in methods))
        failed = False
        for wav in args.recordings:
            line = f"{os.path.basename(wav):<24}"
            lag_text = ""
            try:
                scores = [score_method(m, wav, folder, args.analyse, args.cli) for m in methods]
            except (OSError, EOFError, ValueError, wave.Error) as error:
                print(f"{wav}: cannot be scored: {error}", file=sys.stderr, flush=True)
                failed = True
                continue
            for m, (value, distance, lag) in zip(methods, scores):
                results[m].append((value, distance))
                line += f"{value:13.3f}{distance:9.2f}"
                if m == "chain":
                    lag_text = f"   {lag:.4f}"
            print(line + lag_text, flush=True)
        if results[methods[0]]:
            line = f"{'median':<24}"
            for m in methods:
                values = np.array(results[m])
                line += f"{np.median(values[:, 0]):13.3f}{np.median(values[:, 1]):9.2f}"
            print(line)
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
