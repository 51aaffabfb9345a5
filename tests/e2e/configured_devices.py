"""Receivers from a device table of the user's, through the real window: a
receivers.ini named by KVAPI_RECEIVERS adds simulated receivers as devices 3
(with a DSP) and 7 (without). Device 3 opens with the DSP panel alive, device
7 opens without it, and device 5, in no table, does not open and says so in
one line on standard error, however often it is tried.
"""

import os
import tempfile
import unittest

from children import Children
from e2e_environment import SIMULATOR_SEARCH_PATH, program_environment
from main_window import WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20

RECEIVERS = """\
# two more simulated receivers
[device 3]
kind = sim

[device 7]
kind = sim
dsp = no
"""

CLOSED = {"OpenButton": True, "CloseButton": False}


class ConfiguredDevices(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-devices-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.display = XDisplay(self.children)

    def test_devices_of_the_table(self):
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(RECEIVERS)
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        environment["KVAPI_RECEIVERS"] = receivers
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(self.display, window)
        user.wait_for_buttons({**CLOSED, "RecordButton": False}, START_TIMEOUT_S, "the window's first paint")

        # The DSP panel is enabled by an open with a DSP and stays so: 7 first.
        for device, has_dsp in (("7", False), ("3", True)):
            user.replace_text("DeviceNumberSpinEdit", device)
            user.click("OpenButton")
            user.wait_for_buttons({"OpenButton": False, "CloseButton": True, "RecordButton": has_dsp},
                                  STEP_TIMEOUT_S, f"after opening device {device}")
            user.click("CloseButton")
            user.wait_for_buttons(CLOSED, STEP_TIMEOUT_S, f"after closing device {device}")

        user.replace_text("DeviceNumberSpinEdit", "5")
        for _ in range(2):
            user.click("OpenButton")
            # A failed open leaves Open enabled; a picture later it still is.
            user.wait_for_buttons(CLOSED, STEP_TIMEOUT_S, "after trying device 5")

        run.close_window(window)
        status = run.wait_for_exit()
        _, stderr = run.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        # Each failed open says why in a line of its own, the second too.
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 2, f"stderr:\n{stderr}")
        for line in lines:
            self.assertIn("device 5", line)
            self.assertIn(receivers, line)


if __name__ == "__main__":
    unittest.main()
