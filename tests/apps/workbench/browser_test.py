#!/usr/bin/python3
"""The workbench in a real browser: headless Chromium driven by Selenium.

    browser_test.py WORKBENCH ANALYSE CLI

WORKBENCH, ANALYSE and CLI are the commands of tessaline-workbench, tessaline-analyse and
tessaline-cli (a wrapper script runs a Windows build under wine). The test makes a recording with
espeak-ng, drops it on the page, waits for the picture, plays it and watches the cursor move,
changes the device and compares the page's MIDI file with the command line's, saves beside a
recording opened by its path (an existing file is kept unless the user confirms), checks the
keyboard and 200 % zoom, sends the requests the server must refuse, and cancels the analysis of a
long recording.
"""

import base64
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

TIMEOUT = 60


def start_workbench(command, *arguments):
    """Starts the program with --no-browser and returns it with the address it prints."""
    process = subprocess.Popen([*command, "--no-browser", *arguments], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    address = process.stdout.readline().strip()
    if not address.startswith("http://127.0.0.1:"):
        process.kill()
        raise SystemExit("the workbench printed no address: %r %s" % (address, process.stderr.read()))
    return process, address


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--autoplay-policy=no-user-gesture-required", "--window-size=1400,1000",
                     "--no-first-run", "--disable-extensions"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait(driver, condition, what):
    try:
        return WebDriverWait(driver, TIMEOUT, poll_frequency=0.05).until(lambda d: condition(d))
    except TimeoutException:
        raise SystemExit("timed out waiting for " + what + "; status: " +
                         driver.find_element(By.ID, "status").text)


def ready(driver, generation_above=0):
    """Waits until the page shows a finished conversion newer than generation_above."""
    def done(d):
        state = d.execute_script(
            "return [document.body.dataset.ready, Number(document.body.dataset.generation || 0),"
            " document.getElementById('picture').naturalWidth,"
            " document.getElementById('save-preview').disabled]")
        return state[0] == "yes" and state[1] > generation_above and state[2] > 0 and not state[3]
    wait(driver, done, "the picture and the preview")
    return driver.execute_script("return Number(document.body.dataset.generation)")


def page_bytes(driver, address):
    """The bytes of a GET the page itself makes (with its cookie)."""
    encoded = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(r => r.arrayBuffer()).then(buffer => {
          let text = '';
          for (const byte of new Uint8Array(buffer)) text += String.fromCharCode(byte);
          done(btoa(text));
        });""", address)
    return base64.b64decode(encoded)


def cli_midi(analyse, cli, recording, folder, *options):
    dat = os.path.join(folder, "cli.dat")
    if os.path.exists(dat):
        os.remove(dat)
    subprocess.run([*analyse, "-o", dat, recording], check=True, capture_output=True)
    subprocess.run([*cli, *options, dat], check=True, capture_output=True)
    with open(os.path.join(folder, "cli.mid"), "rb") as f:
        midi = f.read()
    with open(dat, "rb") as f:
        return midi, f.read()


def raw_request(port, path, headers):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
    for name, value in headers.items():
        connection.putheader(name, value)
    connection.endheaders()
    response = connection.getresponse()
    body = response.read().decode("utf-8", "replace")
    connection.close()
    return response.status, body


def repeated(source, path, seconds):
    """source repeated into a WAV file of that many seconds."""
    with wave.open(source, "rb") as f:
        params = f.getparams()
        frames = f.readframes(f.getnframes())
    wanted = int(seconds * params.framerate) * params.sampwidth * params.nchannels
    with wave.open(path, "wb") as out:
        out.setparams(params)
        written = 0
        while written < wanted:
            part = frames[:wanted - written]
            out.writeframes(part)
            written += len(part)


def check_refusals(driver, address):
    port = int(address.split(":")[2].split("/")[0])
    cookie = "; ".join(c["name"] + "=" + c["value"] for c in driver.get_cookies())
    host = "127.0.0.1:%d" % port
    good = {"Host": host, "Cookie": cookie}
    status, _ = raw_request(port, "/api/state", good)
    assert status == 200, "the page's own request was refused: %d" % status
    cases = [
        ("no token", {"Host": host}, "/api/state", 403, "token"),
        ("a wrong token", {"Host": host, "Cookie": cookie[:-4] + "0000"}, "/api/state", 403,
         "token"),
        ("a wrong Host", {"Host": "rebound.example:%d" % port, "Cookie": cookie}, "/api/state",
         403, "Host"),
        ("another origin", {**good, "Origin": "http://elsewhere.example"}, "/api/state", 403,
         "origin"),
        ("another port's origin", {**good, "Origin": "http://127.0.0.1:1"}, "/api/state", 403,
         "origin"),
        ("a cross-site fetch", {**good, "Sec-Fetch-Site": "cross-site"}, "/api/state", 403,
         "cross-site"),
        ("a path in the address", good, "/api/preview/..%2F..%2Fetc%2Fpasswd", 400, "path"),
        ("a path in a parameter", good, "/api/download/midi?file=/etc/passwd", 400, "path"),
        ("a Windows path", good, "/api/download/midi?file=C:%5Cboot.ini", 400, "path"),
    ]
    for name, headers, path, expected, word in cases:
        status, body = raw_request(port, path, headers)
        assert status == expected and word in body, \
            "%s: %d %r (expected %d with '%s')" % (name, status, body, expected, word)
        print("refused as it should be:", name)


def check_keyboard_and_zoom(driver):
    """Tab reaches every control; space plays; at 200 % zoom nothing needs a sideways scroll."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    controls = driver.execute_script("""
        const seen = new Set();
        for (const c of document.querySelectorAll('button, input, select, textarea')) {
          if (c.disabled || c.id === 'test-drop-source' || c.closest('[hidden]')) continue;
          // Tab enters a group of radio buttons at its chosen one; arrows move within it.
          seen.add(c.type === 'radio' ? 'radio:' + c.name : c.id);
        }
        return [...seen];""")
    driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
    reached = set()
    for _ in range(3 * len(controls)):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        reached.add(driver.execute_script("""
            const e = document.activeElement;
            return e.type === 'radio' ? 'radio:' + e.name : e.id;"""))
    missing = set(controls) - reached
    assert not missing, "Tab never reaches " + ", ".join(sorted(missing))
    print("Tab reaches all %d controls" % len(controls))
    driver.execute_script("document.activeElement.blur()")
    ActionChains(driver).send_keys(" ").perform()
    wait(driver, lambda d: d.find_element(By.ID, "play").text == "Stop", "space to play")
    ActionChains(driver).send_keys(" ").perform()
    wait(driver, lambda d: d.find_element(By.ID, "play").text == "Play", "space to stop")
    print("space plays and stops")
    before = driver.execute_script("return players.preview.currentTime")
    driver.execute_script("document.getElementById('picture-frame').focus()")
    ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
    wait(driver, lambda d: abs(d.execute_script("return players.preview.currentTime") -
                               min(before + 1, 1e9)) < 0.2, "the arrow key to move the playback")
    print("the arrow keys move the playback")
    # 200 %: half the CSS pixels across, each drawn twice.
    width = driver.execute_script("return window.innerWidth")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width // 2, "height": 500, "deviceScaleFactor": 2, "mobile": False})
    overflow = driver.execute_script(
        "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    assert overflow <= 1, "at 200 %% the page is %d pixels too wide" % overflow
    print("usable at 200 % zoom")


def main():
    workbench, analyse, cli = ([argument] for argument in sys.argv[1:4])
    folder = tempfile.mkdtemp(prefix="workbench-browser-test-")
    processes = []
    driver = None
    try:
        recording = os.path.join(folder, "speech.wav")
        subprocess.run(["espeak-ng", "-w", recording,
                        "Six sine voices sing this sentence back, one partial each."], check=True)

        # Dropped on the page: no path, so the outputs are downloads.
        process, address = start_workbench(workbench)
        processes.append(process)
        driver = browser()
        driver.get(address)
        assert "?t=" not in driver.current_url, "the token stayed in the address bar"
        chooser = driver.execute_script("""
            const input = document.createElement('input');
            input.type = 'file'; input.id = 'test-drop-source'; document.body.append(input);
            return input;""")
        chooser.send_keys(recording)
        driver.execute_script("""
            const file = document.getElementById('test-drop-source').files[0];
            const data = new DataTransfer();
            data.items.add(file);
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""")
        generation = ready(driver)
        print("dropped: picture and preview shown")

        midi, dat = cli_midi(analyse, cli, recording, folder)
        assert page_bytes(driver, "/api/download/dat") == dat, "the DAT file differs from the analyser's"
        assert page_bytes(driver, "/api/download/midi") == midi, "the MIDI file differs from the CLI's"

        # Play: the cursor follows.
        driver.find_element(By.ID, "play").click()
        wait(driver, lambda d: d.execute_script(
            "return parseFloat(document.getElementById('cursor').style.left) > 15"
            " && document.getElementById('cursor').style.display === 'block'"), "the cursor to move")
        driver.find_element(By.ID, "play").click()
        print("played: the cursor moved")

        # The device: the page's MIDI file becomes the CLI's for that device.
        driver.find_element(By.CSS_SELECTOR, 'input[name="device"][value="1"]').click()
        ready(driver, generation)
        sc88, _ = cli_midi(analyse, cli, recording, folder, "--device", "sc-88")
        assert sc88 != midi, "the device changed nothing"
        assert page_bytes(driver, "/api/download/midi") == sc88, "after the change the MIDI file differs from the CLI's"
        print("device changed: the MIDI file is the CLI's")

        # A refused setting shows the dialog's own message.
        tempo = driver.find_element(By.ID, "tempo")
        tempo.clear()
        tempo.send_keys("20\n")
        wait(driver, lambda d: "テンポを30-1000までに指定して下さい" in
             d.find_element(By.ID, "settings-message").text, "the dialog's tempo message")
        print("a refused tempo shows the dialog's message")

        check_keyboard_and_zoom(driver)
        check_refusals(driver, address)

        # A long recording's analysis shows its progress and stops on Cancel.
        long_recording = os.path.join(folder, "long.wav")
        repeated(recording, long_recording, 15 * 60)
        chooser.send_keys(long_recording)
        driver.execute_script("""
            const input = document.getElementById('test-drop-source');
            const data = new DataTransfer();
            data.items.add(input.files[input.files.length - 1]);
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""")
        wait(driver, lambda d: d.find_element(By.ID, "analysis").is_displayed(), "the progress bar")
        driver.find_element(By.ID, "cancel").click()
        wait(driver, lambda d: "cancelled" in d.find_element(By.ID, "analysis-message").text,
             "the analysis to stop")
        assert not driver.find_element(By.ID, "analysis").is_displayed()
        print("the analysis of a long recording stopped on Cancel")
        driver.quit()
        driver = None
        # The last page closed: the program ends by itself, with status 0.
        process.wait(timeout=30)
        assert process.returncode == 0, "status %d: %s" % (process.returncode, process.stderr.read())
        print("the program ended after its page closed")

        # Opened by its path: the outputs are saved beside the recording, and an existing file is
        # kept unless the user confirms.
        process, address = start_workbench(workbench, recording)
        processes.append(process)
        driver = browser()
        driver.get(address)
        ready(driver)
        driver.find_element(By.ID, "save-midi").click()
        beside = os.path.join(folder, "speech.mid")
        wait(driver, lambda d: os.path.exists(beside), "the MIDI file beside the recording")
        with open(beside, "rb") as f:
            assert f.read() == midi, "the saved MIDI file differs from the CLI's"
        with open(beside, "wb") as f:
            f.write(b"kept")
        driver.find_element(By.ID, "save-midi").click()
        wait(driver, expected_conditions.alert_is_present(), "the question whether to replace")
        driver.switch_to.alert.dismiss()
        wait(driver, lambda d: "kept" in d.find_element(By.ID, "save-message").text, "the note that it was kept")
        with open(beside, "rb") as f:
            assert f.read() == b"kept", "a file was replaced without the user's consent"
        driver.find_element(By.ID, "save-midi").click()
        wait(driver, expected_conditions.alert_is_present(), "the question whether to replace")
        driver.switch_to.alert.accept()
        wait(driver, lambda d: open(beside, "rb").read() == midi, "the confirmed replacement")
        print("saved beside the recording; replaced only when confirmed")
        driver.quit()
        driver = None
        process.wait(timeout=30)
        assert process.returncode == 0, "status %d: %s" % (process.returncode, process.stderr.read())
    finally:
        if driver is not None:
            driver.quit()
        for process in processes:
            if process.poll() is None:
                # SIGTERM lets the program remove its temporary folder; SIGKILL only if it hangs.
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(folder, ignore_errors=True)
    print("browser test passed")


if __name__ == "__main__":
    main()
