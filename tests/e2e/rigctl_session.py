"""The window and a Hamlib client sharing one receiver, under an Xvfb server
of its own, with xdotool: device 0, the simulated receiver, serves the
rigctl protocol on a loopback port of the test's.

The window opens it, is tuned between stations and records; meanwhile
Hamlib's rigctl (model 2) tunes it to the 100 MHz station. From then on the
recording holds the station's 1000 Hz tone in every block, without a gap,
and the SS meter the window polls rises with it. The program writes nothing
to stderr and ends with 0.
"""

import os
import struct
import tempfile
import time
import unittest

from children import Children
from e2e_environment import SIMULATOR_SEARCH_PATH, program_environment
from main_window import IDLE, STREAMING, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from pulse_server import pitch
from rigctld_server import free_loopback_port, rigctl
from soapy_session import gauge_fill, tone_share
from user_session import file_size, wait_for
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
METER_SETTLE_S = 1.5
BLOCK_SAMPLES = 1024
BETWEEN_STATIONS_HZ = "101800000"
STATION_HZ = "100000000"
# The chain's filters, its de-emphasis and AGC settle within this after the tune.
SETTLE_BLOCKS = 3
TONE_BLOCKS = 10


class RigctlSession(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-rigctl-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.display = XDisplay(self.children)
        self.address = f"127.0.0.1:{free_loopback_port()}"

    def test_a_client_tunes_the_receiver_the_window_records(self):
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(f"[device 0]\nkind = sim\ndsp = yes\nrigctl = {self.address}\n")
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        environment["KVAPI_RECEIVERS"] = receivers
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(self.display, window)
        user.wait_for_buttons({"OpenButton": True}, START_TIMEOUT_S, "the window's first paint")
        user.replace_text("DeviceNumberSpinEdit", "0")
        user.click("OpenButton")
        user.wait_for_buttons({"OpenButton": False, "CloseButton": True, **IDLE}, STEP_TIMEOUT_S,
                              "after opening device 0")
        user.replace_text("FrequencyEdit", BETWEEN_STATIONS_HZ)
        user.press("Return")
        time.sleep(METER_SETTLE_S)
        between = gauge_fill(user.picture())

        recording = os.path.join(self.scratch, "recording.raw")
        user.replace_text("FileNameEdit", recording)
        user.click("RecordButton")
        user.wait_for_buttons(STREAMING, STEP_TIMEOUT_S, "after Record")
        wait_for(lambda: file_size(recording) >= 4 * 2 * BLOCK_SAMPLES, STEP_TIMEOUT_S, "four blocks recorded")
        tuned_at = file_size(recording) // 2
        self.assertEqual(rigctl(self.address, "F", STATION_HZ, "f"), [STATION_HZ])
        wait_for(lambda: file_size(recording) // 2 >= tuned_at + (SETTLE_BLOCKS + TONE_BLOCKS + 1) * BLOCK_SAMPLES,
                 STEP_TIMEOUT_S, "the tone's blocks recorded")
        time.sleep(0.3)
        on_station = gauge_fill(user.picture())
        user.click("StopButton")
        user.wait_for_buttons(IDLE, STEP_TIMEOUT_S, "after Stop")

        with open(recording, "rb") as file:
            data = file.read()
        self.assertEqual(len(data) % (2 * BLOCK_SAMPLES), 0, f"{len(data)} bytes: not whole blocks")
        samples = struct.unpack(f"<{len(data) // 2}h", data)
        # The tune came after tuned_at was read: the tone starts within a block or two of it.
        first = (tuned_at // BLOCK_SAMPLES + SETTLE_BLOCKS) * BLOCK_SAMPLES
        blocks = [samples[start:start + BLOCK_SAMPLES] for start in range(first, len(samples), BLOCK_SAMPLES)]
        self.assertGreaterEqual(len(blocks), TONE_BLOCKS)
        for number, block in enumerate(blocks):
            self.assertGreater(tone_share(block, 1000), 0.8, f"block {number} after the tune holds no steady tone")
        self.assertAlmostEqual(pitch(samples[first:]), 1000, delta=2)
        before = samples[:tuned_at]
        self.assertLess(tone_share(before, 1000), 0.05, "a tone before the client tuned")
        self.assertGreater(on_station, between + 20, f"SS meter {between} px between stations, {on_station} px after")

        run.close_window(window)
        status = run.wait_for_exit()
        _, stderr = run.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        self.assertEqual(stderr, "", "the program wrote to stderr")


if __name__ == "__main__":
    unittest.main()
