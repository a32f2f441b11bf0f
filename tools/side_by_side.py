#!/usr/bin/python3
"""The whole conversion process beside copying its input durably, run in pairs on the same file.

Usage: side_by_side.py TESSALINE_CLI TESSALINE_SYNTHETIC_DAT [--runs N] [--minutes M ...]
                       [--frames F ...] [--kind voice|changing] [--folder DIR]

For each length (default 1, 10 and 60 minutes of frames) a synthetic DAT file is written, then N
times (default 7), in alternating order: `dd if=IN of=COPY bs=1M conv=fsync`, the floor for
reading the input and writing a file durably, and `tessaline-cli --voices 6 --channels 8
--pitch-sort IN`. Prints the median wall time of each, their ratio, the conversion's median time
per frame, its median processor time (user and system, all threads) and its peak memory (largest
resident set, measured apart through GNU time, package time), and the load average, since the
machine may be shared.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

FRAMES_PER_MINUTE = 3600
GNU_TIME = "/usr/bin/time"  # Debian package time


def timed(command):
    """Wall seconds and processor seconds (user and system, all threads) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed: {process.stderr.read().decode()}")
    return seconds, usage.ru_utime + usage.ru_stime


def peak_kib(command):
    """Largest resident set of one run, in KiB, through GNU time where it is installed.

    A child's own ru_maxrss would not do: Linux keeps the largest resident set across exec, so a
    program started from Python counts at least the Python process's size.
    """
    if os.access(GNU_TIME, os.X_OK):
        result = subprocess.run([GNU_TIME, "-f", "%M", *command], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=True, text=True)
        return int(result.stderr.strip().splitlines()[-1])
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    return usage.ru_maxrss  # an upper bound: see above


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("synthetic")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--minutes", type=float, nargs="+", default=[1, 10, 60])
    parser.add_argument("--frames", type=int, nargs="+", default=[],
                        help="lengths in frames instead of minutes (the worst case: --kind "
                             "changing --frames 31000000 --runs 1, a 1.9 GiB file)")
    parser.add_argument("--kind", default="voice", choices=["voice", "changing"])
    parser.add_argument("--folder", default=None, help="where the files go (default: /tmp)")
    args = parser.parse_args()

    print(f"load average before: {os.getloadavg()[0]:.2f} (on {os.cpu_count()} cores)")
    print("| file | frames | input | conversion | dd with fsync | ratio | per frame | processor "
          "time | peak memory |")
    print("|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(dir=args.folder, prefix="tessaline-side-") as folder:
        lengths = args.frames or [int(m * FRAMES_PER_MINUTE) for m in args.minutes]
        for frames in lengths:
            minutes = frames / FRAMES_PER_MINUTE
            dat = os.path.join(folder, "take.dat")
            subprocess.run([args.synthetic, args.kind, str(frames), dat], check=True)
            size = os.path.getsize(dat)
            convert = [args.cli, "--voices", "6", "--channels", "8", "--pitch-sort", dat]
            copy = ["dd", f"if={dat}", f"of={os.path.join(folder, 'copy.dat')}", "bs=1M",
                    "conv=fsync", "status=none"]
            conversions, copies, cpus = [], [], []
            for run in range(args.runs + 1):
                pair = [copy, convert] if run % 2 == 0 else [convert, copy]
                for command in pair:
                    seconds, cpu = timed(command)
                    if run == 0:
                        continue  # a first round to warm the page cache
                    if command is convert:
                        conversions.append(seconds)
                        cpus.append(cpu)
                    else:
                        copies.append(seconds)
            conversion, dd = statistics.median(conversions), statistics.median(copies)
            peak = max(peak_kib(convert) for _ in range(min(args.runs, 3)))
            print(f"| {minutes:.4g} min | {frames:,} | {size / 1e6:.1f} MB | {conversion * 1e3:.0f} ms "
                  f"| {dd * 1e3:.0f} ms | {conversion / dd:.2f}x | {conversion / frames * 1e6:.2f} µs "
                  f"| {statistics.median(cpus) * 1e3:.0f} ms | {peak / 1024:.1f} MiB |")
            for name in ("take.dat", "take.mid", "copy.dat"):
                path = os.path.join(folder, name)
                if os.path.exists(path):
                    os.remove(path)
    print(f"load average after: {os.getloadavg()[0]:.2f}; medians of {args.runs} paired runs")


if __name__ == "__main__":
    main()
