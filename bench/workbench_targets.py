#!/usr/bin/python3
"""Measures the workbench against its targets, over HTTP as the page would.

    bench/workbench_targets.py WORKBENCH [MINUTES...]

For each length (default 1, 10 and 60 minutes) it makes a recording of espeak-ng speech repeated
to that length (22050 Hz mono, as espeak-ng speaks), starts WORKBENCH --no-browser, and reports:
- open: from the start of sending the file to the state that holds the picture, and to the one
  that holds the playable preview (the analysis, conversion, report, picture and render between);
- change: from sending a new device to the state with the new preview, the median of several;
- the program's peak resident memory (VmHWM), which should not grow with the length beyond the
  DAT file and the tables of a conversion: the recording itself is streamed to disk.
A benchmark, not a test: the figures depend on the machine.
"""

import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave


def speech_of_length(folder, minutes):
    sentence = os.path.join(folder, "sentence.wav")
    if not os.path.exists(sentence):
        subprocess.run(["espeak-ng", "-w", sentence,
                        "The workbench turns a recording into six sine voices on a sound module."
                        " Listen to it, compare it with the original, and save the MIDI file."],
                       check=True)
    with wave.open(sentence, "rb") as source:
        params = source.getparams()
        frames = source.readframes(source.getnframes())
    path = os.path.join(folder, "speech-%dmin.wav" % minutes)
    wanted = int(minutes * 60 * params.framerate) * params.sampwidth * params.nchannels
    with wave.open(path, "wb") as out:
        out.setparams(params)
        written = 0
        while written < wanted:
            part = frames[:wanted - written]
            out.writeframes(part)
            written += len(part)
    return path


class Page:
    def __init__(self, address):
        self.port = int(address.split(":")[2].split("/")[0])
        self.host = "127.0.0.1:%d" % self.port
        status, headers, _ = self.request("GET", address[address.index("/", 8):], cookie=False)
        self.cookie = headers["Set-Cookie"].split(";")[0]

    def request(self, method, path, body=None, headers=None, cookie=True):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        all_headers = {"Host": self.host, **(headers or {})}
        if cookie:
            all_headers["Cookie"] = self.cookie
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data

    def state(self):
        return json.loads(self.request("GET", "/api/state")[2])

    def wait(self, condition):
        while True:
            state = self.state()
            if condition(state):
                return state, time.perf_counter()
            time.sleep(0.01)


def memory_mb(pid, field="VmHWM:"):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1]) / 1024
    return 0.0


def measure(workbench, recording):
    process = subprocess.Popen([workbench, "--no-browser"], stdout=subprocess.PIPE, text=True)
    try:
        page = Page(process.stdout.readline().strip())
        with open(recording, "rb") as f:
            started = time.perf_counter()
            status, _, _ = page.request("POST", "/api/open", body=f,
                                        headers={"X-File-Name": os.path.basename(recording),
                                                 "Content-Length": str(os.path.getsize(recording))})
        assert status == 200, status
        state, pictured = page.wait(lambda s: s["result"]["picture"])
        state, previewed = page.wait(lambda s: s["result"]["preview"] and not s["busy"])
        opened = {"picture": pictured - started, "preview": previewed - started,
                  "analysis": state["analysis"]["seconds"]}
        changes = []
        settings = {"voices": 6, "channels": 6, "pitchSort": True, "tempo": "120.0",
                    "timeBase": "480", "startTime": "1920", "partials": "8", "lowest": "80",
                    "floor": "-80"}
        for device in (1, 2, 3, 0, 1):
            generation = state["generation"]
            started = time.perf_counter()
            page.request("POST", "/api/settings", body=json.dumps({**settings, "device": device}),
                         headers={"Content-Type": "application/json"})
            state, done = page.wait(lambda s: s["result"]["generation"] > generation
                                    and s["result"]["preview"] and not s["busy"])
            changes.append(done - started)
            print("    change: picture %.3f s, preview %.3f s after the change (server)" % (
                state["result"]["pictureSeconds"], state["result"]["previewSeconds"]))
        print("    resident once idle: %.0f MB" % memory_mb(process.pid, "VmRSS:"))
        return opened, statistics.median(changes), memory_mb(process.pid)
    finally:
        process.terminate()
        process.wait(timeout=30)


def main():
    workbench = sys.argv[1]
    lengths = [float(m) for m in sys.argv[2:]] or [1, 10, 60]
    folder = tempfile.mkdtemp(prefix="workbench-targets-")
    try:
        print("minutes  send+analyse->picture  ->preview  (analysis)  change->preview  peak memory")
        for minutes in lengths:
            recording = speech_of_length(folder, minutes)
            opened, change, memory = measure(workbench, recording)
            print("%7g  %19.3f s  %7.3f s  (%6.3f s)  %13.3f s  %8.0f MB" % (
                minutes, opened["picture"], opened["preview"], opened["analysis"], change, memory))
            os.remove(recording)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
