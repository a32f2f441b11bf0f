#!/usr/bin/python3
"""Failures around the output file never lose a file, never leave a temporary file behind and
never report success. Runs tessaline-cli as a separate process in each situation.

Usage: failure_injection.py TESSALINE_CLI EXAMPLE_DAT
"""
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import mido

NOBODY = 65534
CLI = None


def run(dat, *options, limit_blocks=None, as_nobody=False):
    def setup():
        if limit_blocks is not None:
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_blocks * 512, resource.RLIM_INFINITY))
        if as_nobody:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    return subprocess.run([CLI, *options, dat], capture_output=True, text=True, preexec_fn=setup)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def expect_failure(result, dat, message):
    assert result.returncode == 1, (result.returncode, result.stdout, result.stderr)
    assert result.stdout == "", result.stdout
    assert result.stderr == f"{dat}: {message}\n", result.stderr


def entries(folder):
    return sorted(os.listdir(folder))


def interrupted_writes_leave_nothing(root, vowel):
    """Ctrl-C, SIGTERM or SIGHUP at any moment of a long conversion: the process ends with the
    signal (or finishes first), and the folder holds the previous output or the new one, and no
    temporary file."""
    folder = os.path.join(root, "interrupts")
    os.mkdir(folder)
    dat = os.path.join(folder, "long.dat")
    mid = os.path.join(folder, "long.mid")
    with open(dat, "wb") as f:
        f.write(vowel * 400)
    started = time.monotonic()
    assert run(dat, "--channels", "8").returncode == 0
    whole = time.monotonic() - started
    previous = digest(mid)
    stopped = 0
    for i in range(24):
        signum = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)[i % 3]
        proc = subprocess.Popen([CLI, "--channels", "8", dat], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(whole * (i + 1) / 24)
        proc.send_signal(signum)
        proc.wait()
        assert proc.returncode in (0, -signum), (signum, proc.returncode)
        stopped += proc.returncode == -signum
        assert entries(folder) == ["long.dat", "long.mid"], (signum, entries(folder))
        assert digest(mid) == previous
    assert stopped > 0, "no signal arrived while the conversion ran"
    print(f"{stopped} of 24 conversions ended by a signal")


def small_stack_and_full_output(root, vowel):
    """A stack limit of 128 KiB is enough; a report that cannot be written is a failure."""
    dat = os.path.join(root, "small.dat")
    with open(dat, "wb") as f:
        f.write(vowel)

    def small_stack():
        import resource
        resource.setrlimit(resource.RLIMIT_STACK, (128 * 1024, resource.RLIM_INFINITY))
    for arguments in (["--help"], [dat]):
        result = subprocess.run([CLI, *arguments], capture_output=True, preexec_fn=small_stack)
        assert result.returncode == 0, (arguments, result.returncode, result.stderr)

    for arguments in (["--help"], [dat]):
        with open("/dev/full", "w") as full:
            result = subprocess.run([CLI, *arguments], stdout=full, stderr=subprocess.PIPE,
                                    text=True)
        assert result.returncode == 1, (arguments, result.returncode)
        assert result.stderr == "tessaline-cli: write error on standard output\n", result.stderr
    assert os.path.exists(dat[:-3] + "mid")


def main():
    global CLI
    CLI, example = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="tessaline-fail-")
    os.chmod(root, 0o755)
    try:
        work = os.path.join(root, "work")
        os.mkdir(work)
        os.chmod(work, 0o777)
        dat = os.path.join(work, "take.dat")
        mid = os.path.join(work, "take.mid")
        # A long input, so that its output is far larger than the size limit below.
        with open(example, "rb") as f:
            vowel = f.read()
        with open(dat, "wb") as f:
            f.write(vowel * 40)
        os.chmod(dat, 0o644)
        input_digest = digest(dat)

        # A good conversion first: this is the previous output every failure must keep.
        assert run(dat, "--channels", "8").returncode == 0
        os.chmod(mid, 0o666)
        previous = digest(mid)
        half_blocks = max(1, os.path.getsize(mid) // 2 // 512)

        # The disk fills (a file-size limit of half the output) while the new file is written.
        expect_failure(run(dat, "--voices", "4", "--channels", "8", limit_blocks=half_blocks), dat,
                       "ファイルを書き込めませんでした")
        assert digest(mid) == previous and entries(work) == ["take.dat", "take.mid"]

        # An existing output that is read-only is not replaced.
        os.chmod(mid, 0o444)
        expect_failure(run(dat, "--voices", "5"), dat, "ファイルを作成できませんでした")
        assert digest(mid) == previous and entries(work) == ["take.dat", "take.mid"]
        os.chmod(mid, 0o666)

        # An output path taken by a folder.
        folder_case = os.path.join(root, "dir")
        os.mkdir(folder_case)
        shutil.copy(dat, os.path.join(folder_case, "x.dat"))
        os.mkdir(os.path.join(folder_case, "x.mid"))
        expect_failure(run(os.path.join(folder_case, "x.dat")), os.path.join(folder_case, "x.dat"),
                       "ファイルを作成できませんでした")
        assert entries(folder_case) == ["x.dat", "x.mid"]

        # An input that is a folder.
        os.mkdir(os.path.join(root, "in.dat"))
        expect_failure(run(os.path.join(root, "in.dat")), os.path.join(root, "in.dat"),
                       "ファイルをオープンできません")

        # A read-only output folder and an unreadable input need an ordinary user.
        if os.geteuid() == 0:
            closed = os.path.join(root, "closed")
            os.mkdir(closed)
            shutil.copy(dat, os.path.join(closed, "c.dat"))
            os.chmod(os.path.join(closed, "c.dat"), 0o644)
            os.chmod(closed, 0o555)
            expect_failure(run(os.path.join(closed, "c.dat"), as_nobody=True),
                           os.path.join(closed, "c.dat"), "ファイルを作成できませんでした")
            assert entries(closed) == ["c.dat"]

            secret = os.path.join(work, "secret.dat")
            shutil.copy(dat, secret)
            os.chmod(secret, 0o600)
            expect_failure(run(secret, as_nobody=True), secret, "ファイルをオープンできません")
            assert not os.path.exists(os.path.join(work, "secret.mid"))

        # Two conversions of the same file at once: each converts or finds the file in use, and
        # what is left is one complete file.
        procs = [subprocess.Popen([CLI, "--channels", "8", dat], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True) for _ in range(4)]
        outcomes = [p.communicate() for p in procs]
        for (out, err), p in zip(outcomes, procs):
            assert (p.returncode, out, err) in [
                (0, f"{dat}: 終了しました\n", ""),
                (1, "", f"{dat}: ファイルをオープンできません\n")], (p.returncode, out, err)
        assert any(p.returncode == 0 for p in procs)
        assert digest(mid) == previous  # the same settings give the same bytes
        mido.MidiFile(mid)
        assert entries(work) == sorted(["take.dat", "take.mid"] +
                                       (["secret.dat"] if os.geteuid() == 0 else []))

        interrupted_writes_leave_nothing(root, vowel)
        small_stack_and_full_output(root, vowel)

        assert digest(dat) == input_digest  # the input is never modified
    finally:
        for dirpath, dirnames, _ in os.walk(root):
            for d in dirnames:
                os.chmod(os.path.join(dirpath, d), 0o755)
        shutil.rmtree(root)
    print("every failure kept the previous file")


if __name__ == "__main__":
    main()
