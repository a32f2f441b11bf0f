#!/usr/bin/python3
"""tessaline-analyse.exe on Windows names: refusals that keep every recording, and the console.

Windows names one file in many ways: in any letter case, through the "\\\\?\\" form of a full path,
in Japanese. An output that names a recording of the run in any of these ways is refused and the
recording stays byte for byte; an existing DAT file in another letter case is kept without
--force. On a console (a terminal, which wine turns into a Windows console) a long recording
shows a progress line; through a pipe nothing but the outcome is written.

Usage: analyse_windows_names.py WINDOWS_ANALYSE
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def recording(path, seconds):
    subprocess.run(["sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", "-t", "wav", path, "synth",
                    str(seconds), "sine", "440"], check=True, stdin=subprocess.DEVNULL)


def windows_full(folder, name):
    """The "\\\\?\\" form of a file in folder: wine shows the Linux root as drive Z:."""
    return "\\\\?\\Z:" + folder.replace("/", "\\") + "\\" + name


# (what the case is about, recordings in the folder, other files in it, arguments (FULL/ stands
# for the folder's "\\?\" form), exit status, what standard error says, files made)
CASES = [
    ("output in another letter case", ["Voice.WAV"], {}, ["--force", "-o", "voice.wav",
     "Voice.WAV"], 1, "Voice.WAV: the output voice.wav would replace the audio file itself\n", []),
    ("default output of one is another in other case", ["take.wav", "Take.DAT"], {},
     ["take.wav", "Take.DAT"], 1,
     "take.wav: the output take.dat would replace the audio file Take.DAT, an input of this run\n"
     "Take.DAT: not analysed: its DAT file is also the output of 'take.wav'\n", []),
    ("output as a \\\\?\\ path", ["voice.wav"], {}, ["--force", "-o", "FULL/VOICE.wav",
     "voice.wav"], 1, "voice.wav: the output FULL/VOICE.wav would replace the audio file itself\n",
     []),
    ("input as a \\\\?\\ path", ["voice.wav"], {}, ["--force", "-o", "Voice.Wav",
     "FULL/voice.wav"], 1,
     "FULL/voice.wav: the output Voice.Wav would replace the audio file itself\n", []),
    ("Japanese output in another letter case", ["声.wav"], {}, ["--force", "-o", "声.WAV",
     "声.wav"], 1, "声.wav: the output 声.WAV would replace the audio file itself\n", []),
    ("existing DAT file in another letter case", ["声.wav"], {"声.DAT": b"keep"}, ["声.wav"], 1,
     "声.wav: 声.dat exists (--force replaces it)\n", []),
    ("Japanese through a \\\\?\\ path", ["歌声.wav"], {}, ["FULL/歌声.wav"], 0, "", ["歌声.dat"]),
]


def run_case(program, work, case):
    about, recordings, others, arguments, status, err, made = case
    folder = os.path.join(work, "case")
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    kept = {}
    for name in recordings:
        recording(os.path.join(folder, name), 1)
    for name, data in others.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            kept[name] = f.read()

    def full(text):
        return text.replace("FULL/", windows_full(folder, ""))

    result = subprocess.run([program, *map(full, arguments)], cwd=folder, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=300)
    problems = []
    if result.returncode != status:
        problems.append(f"exit status {result.returncode}, not {status}")
    if result.stderr.decode("utf-8") != full(err):
        problems.append(f"standard error {result.stderr.decode('utf-8')!r}")
    for name, data in kept.items():
        with open(os.path.join(folder, name), "rb") as f:
            if f.read() != data:
                problems.append(f"{name} changed")
    if sorted(os.listdir(folder)) != sorted([*kept, *made]):
        problems.append(f"the folder holds {sorted(os.listdir(folder))}")
    for name in made:
        if os.path.getsize(os.path.join(folder, name)) != 60 * 64:
            problems.append(f"{name} is not the second's 60 frames")
    return about, problems


def progress_on_console(program, work):
    """A six-second recording shows its progress on a console, and not through a pipe."""
    folder = os.path.join(work, "progress")
    os.mkdir(folder)
    recording(os.path.join(folder, "long.wav"), 6)
    piped = subprocess.run([program, "long.wav"], cwd=folder, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=300)
    problems = []
    if piped.returncode != 0 or piped.stderr or piped.stdout != b"long.wav: wrote long.dat (360 frames)\n":
        problems.append(f"through a pipe: {piped}")
    command = " ".join(shlex.quote(a) for a in (program, "--force", "long.wav"))
    console = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=folder,
                             capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    # What the terminal shows: the console moves the cursor over spaces (ESC [ n C) and its other
    # control sequences show nothing.
    shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), console.stdout)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).decode("utf-8", "replace")
    if not re.search(r"long\.wav: \d+ % \(about \d+ s left\)", shown):
        problems.append(f"no progress line on the console: {shown!r}")
    if "long.wav: wrote long.dat (360 frames)" not in shown:
        problems.append(f"no outcome on the console: {shown!r}")
    return "progress on a console only", problems


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="tessaline-analyse-names-")
    try:
        outcomes = [run_case(program, work, case) for case in CASES]
        outcomes.append(progress_on_console(program, work))
        for about, problems in outcomes:
            print("FAIL" if problems else "ok  ", about, *problems)
        failed = sum(1 for _, problems in outcomes if problems)
        assert failed == 0, f"{failed} failed"
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
