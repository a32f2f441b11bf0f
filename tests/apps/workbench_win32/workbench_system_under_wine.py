#!/usr/bin/python3
"""tessaline-workbench.exe's calls to Windows, under wine: the browser, Ctrl-C, the temporary folder.

- Started without --no-browser, the program hands its address to ShellExecuteW; wine passes an
  http address on to the desktop's xdg-open, which a stand-in on PATH records here. The page
  opened from that address in a real browser works, and once it is closed the program ends with
  status 0 and its temporary folder, under the user's temporary folder, is gone.
- Ctrl-C (SIGINT to the wine process, which wine turns into the console's Ctrl-C event) ends it with
  status 0 and removes the folder too, also with a DAT file opened and converted in it.
- The address names the loopback interface and carries a token of 64 hex digits.
- The ZIP's shortcut holds no absolute path, only its own folder's program: copied with the
  program into a folder of its own, as the ZIP unpacks, wine starts the program from it.

Usage: workbench_system_under_wine.py WINDOWS_WORKBENCH DAT_FILE WORKBENCH_EXE SHORTCUT
(WINDOWS_WORKBENCH: a command that runs tessaline-workbench.exe under wine; WORKBENCH_EXE the
program itself; SHORTCUT the .lnk that goes into the ZIP. WINEPREFIX comes from the environment,
as tools/test-windows.sh sets it.)
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

TIMEOUT = 60
ADDRESS = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?t=[0-9a-f]{64}$")


def wine_temp_folder():
    """The Linux path of the user's temporary folder in this wine prefix, as Windows names it."""
    windows = subprocess.run(["wine", "cmd", "/c", "echo %TEMP%"], capture_output=True, text=True,
                             check=True, stdin=subprocess.DEVNULL).stdout.strip()
    linux = subprocess.run(["winepath", "-u", windows], capture_output=True, text=True,
                           check=True, stdin=subprocess.DEVNULL).stdout.strip()
    assert os.path.isdir(linux), "no temporary folder %r (%r)" % (linux, windows)
    return linux


def own_folders(temp):
    return {name for name in os.listdir(temp) if name.startswith("tessaline-workbench-")}


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit("timed out waiting for " + what)


def new_folder(temp, before):
    """The temporary folder the program has made, once it is there."""
    made = wait_for(lambda: own_folders(temp) - before, "the temporary folder under " + temp)
    assert len(made) == 1, "more than one temporary folder: %s" % sorted(made)
    return os.path.join(temp, made.pop())


def ended(process, what):
    try:
        status = process.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        raise SystemExit("the program did not end " + what)
    assert status == 0, "the program ended %s with status %d: %s" % (what, status,
                                                                     process.stderr.read())


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-extensions"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def browser_stand_in(work):
    """An xdg-open of our own first on PATH, which records what it is asked to open."""
    stand_in = os.path.join(work, "bin")
    os.makedirs(stand_in, exist_ok=True)
    record = os.path.join(work, "opened.txt")
    if os.path.exists(record):
        os.remove(record)
    with open(os.path.join(stand_in, "xdg-open"), "w") as script:
        script.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % record)
    os.chmod(os.path.join(stand_in, "xdg-open"), 0o755)
    environment = dict(os.environ, PATH=stand_in + os.pathsep + os.environ["PATH"])
    return environment, record


def open_and_close_page(record):
    """Opens the address the program gave the browser, in a real one, and closes it again."""
    opened = wait_for(lambda: os.path.exists(record) and open(record).read().strip(),
                      "the address to reach xdg-open through ShellExecuteW")
    assert ADDRESS.match(opened), "the browser was given %r" % opened
    driver = browser()
    try:
        driver.get(opened)
        wait_for(lambda: driver.execute_script("return document.readyState") == "complete",
                 "the page to load")
        assert driver.title == "Tessaline Workbench", "the page's title is %r" % driver.title
    finally:
        driver.quit()


def opened_through_the_system(workbench, work, temp):
    """ShellExecuteW reaches the desktop's browser; the page closes, the program ends."""
    environment, record = browser_stand_in(work)
    before = own_folders(temp)
    process = subprocess.Popen(workbench, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=environment)
    try:
        folder = new_folder(temp, before)
        open_and_close_page(record)
        ended(process, "after its page closed")
        assert not os.path.exists(folder), "the temporary folder %s was left behind" % folder
        assert process.stdout.read() == "", "the program printed its address as well"
    finally:
        if process.poll() is None:
            process.kill()
    print("opened through ShellExecuteW; ended after its page closed; temporary folder removed")


def shortcut_is_relative(shortcut):
    """The header says: no item ID list, no link information, a relative path and Unicode."""
    with open(shortcut, "rb") as f:
        data = f.read()
    size, clsid, flags = struct.unpack_from("<I16sI", data)
    assert size == 76 and clsid == bytes.fromhex("0114020000000000C000000000000046"), \
        "not a shell link: %r" % data[:20]
    assert not flags & 0x3, "the shortcut holds an absolute target (flags %#x)" % flags
    assert flags & 0x8 and flags & 0x80, "the shortcut has no relative path (flags %#x)" % flags
    assert ".\\tessaline-workbench.exe".encode("utf-16-le") in data, "it names another program"


def started_from_shortcut(exe, shortcut, work, temp):
    """The shortcut beside the program, in a folder that is not where either was made."""
    shortcut_is_relative(shortcut)
    unpacked = os.path.join(work, "unpacked elsewhere")
    os.makedirs(unpacked)
    shutil.copy(exe, unpacked)
    shutil.copy(shortcut, unpacked)
    environment, record = browser_stand_in(work)
    before = own_folders(temp)
    # The program inherits start's output: into a file, so that nothing waits for it to end.
    with open(os.path.join(work, "start.txt"), "w+") as output:
        started = subprocess.run(["wine", "start", "/unix",
                                  os.path.join(unpacked, os.path.basename(shortcut))],
                                 stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                 env=environment, timeout=TIMEOUT)
        output.seek(0)
        assert started.returncode == 0, "wine could not start the shortcut: " + output.read()
    folder = new_folder(temp, before)
    open_and_close_page(record)
    # Started by wine's start, the program is no child of ours: its temporary folder going away
    # says that it ended as it should.
    wait_for(lambda: not os.path.exists(folder), "the program to end after its page closed")
    print("the shortcut started the program beside it, which ended after its page closed")


def interrupted(workbench, dat, temp):
    """Ctrl-C ends the program and takes its temporary folder with it."""
    before = own_folders(temp)
    process = subprocess.Popen([*workbench, "--no-browser", dat], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        address = process.stdout.readline().strip()
        assert ADDRESS.match(address), "the program printed %r" % address
        folder = new_folder(temp, before)
        # The DAT file is converted as soon as the program starts: files in the folder too.
        wait_for(lambda: os.listdir(folder), "the conversion's files in " + folder)
        process.send_signal(signal.SIGINT)
        ended(process, "on Ctrl-C")
        assert not os.path.exists(folder), "the temporary folder %s was left behind" % folder
    finally:
        if process.poll() is None:
            process.kill()
    print("Ctrl-C ended it and removed its temporary folder")


def main():
    workbench = [sys.argv[1]]
    dat, exe, shortcut = sys.argv[2:5]
    temp = wine_temp_folder()
    work = tempfile.mkdtemp(prefix="workbench-wine-")
    try:
        shutil.copy(dat, os.path.join(work, "vowel.dat"))
        opened_through_the_system(workbench, work, temp)
        interrupted(workbench, os.path.join(work, "vowel.dat"), temp)
        started_from_shortcut(exe, shortcut, work, temp)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the workbench's Windows system layer works under wine")


if __name__ == "__main__":
    main()
