#!/usr/bin/python3
"""Takes the workbench's screenshot with a real recording, in headless Chromium.

    tools/workbench_screenshot.py WORKBENCH OUT.png

WORKBENCH is the tessaline-workbench command. The recording is espeak-ng speech, opened by its
path; the page is shown at 1400 x 1000 pixels with the device set to the SC-88 and the cursor
where 1.6 s of the preview have played.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "apps",
                                "workbench"))
import browser_test  # noqa: E402  (the same browser setup as the test)

from selenium.webdriver.common.by import By  # noqa: E402


def main():
    workbench, out = [sys.argv[1]], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="workbench-screenshot-")
    process = driver = None
    try:
        recording = os.path.join(folder, "voice.wav")
        subprocess.run(["espeak-ng", "-w", recording, "-s", "140",
                        "A recording becomes six sine voices on a sound module: "
                        "listen, compare, and save the MIDI file."], check=True)
        process, address = browser_test.start_workbench(workbench, recording)
        driver = browser_test.browser()
        driver.set_window_size(1400, 1000)
        driver.get(address)
        generation = browser_test.ready(driver)
        driver.find_element(By.CSS_SELECTOR, 'input[name="device"][value="1"]').click()
        browser_test.ready(driver, generation)
        driver.find_element(By.ID, "play").click()
        time.sleep(1.6)
        driver.find_element(By.ID, "play").click()
        driver.execute_script("document.activeElement.blur()")
        time.sleep(0.3)
        driver.save_screenshot(out)
    finally:
        if driver is not None:
            driver.quit()
        if process is not None and process.poll() is None:
            process.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
