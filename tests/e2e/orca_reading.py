"""Orca, Debian's screen reader, reading the real window as a user hears it:
the window's first control, Tab through the receiver's controls and the
mode buttons, Open, a frequency, a mode, Record and Stop, all from the
keyboard. Orca's speech is taken from its debug log (--debug-file), which
holds every utterance whether or not a speech server speaks it; Orca writes
the log through a buffer, so it is read once Orca has ended, and the steps
wait on what the window shows on the bus instead (screen_reader.py). The
transcript goes to stderr and to <build>/test-artifacts/orca-speech.txt.

Orca is in no set of scripts/install-deps: the test is skipped without it.
A run by hand (docs/window.md, "Using it without the screen"):
  sudo apt-get install --no-install-recommends orca
  ctest --test-dir build -R e2e_orca_reading -V
  sudo apt-get purge --autoremove orca
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from accessibility_bus import AccessibilityBus
from children import Children
from e2e_environment import ARTIFACTS_DIR, SIMULATOR_SEARCH_PATH, program_environment
from main_window import WINDOW_TITLE
from program_run import ProgramRun
from screen_reader import ScreenReader
from window_manager import WindowManager
from x_display import XDisplay

STEP_TIMEOUT_S = 20
# What Orca is given to speak after each step before the next key.
SPEAKING_S = 1.0
FREQUENCY_HZ = "145500000"
_SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'", re.S)


@unittest.skipUnless(shutil.which("orca"), "Orca is not installed (apt-get install --no-install-recommends orca)")
class OrcaReading(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-orca-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        os.makedirs(ARTIFACTS_DIR, exist_ok=True)
        self.display = XDisplay(self.children)
        self.debug_log = os.path.join(self.scratch, "orca-debug.txt")

    def spoken(self):
        with open(self.debug_log, errors="replace") as log:
            return _SPEECH.findall(log.read())

    def step(self, keys, focus=None, condition=None):
        """Presses keys, waits until the window shows their effect, and gives
        Orca time to speak."""
        self.display.key(*keys)
        if focus:
            self.reader.wait_for(lambda: self.reader.focused(self.app) == focus, STEP_TIMEOUT_S,
                                 f"{keys}: the focus on {focus}")
        if condition:
            self.reader.wait_for(condition, STEP_TIMEOUT_S, f"after {keys}")
        time.sleep(SPEAKING_S)

    def test_orca_reads_the_window(self):
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        bus = AccessibilityBus(self.children, self.display, self.scratch, environment["XDG_RUNTIME_DIR"])
        WindowManager(self.children, self.display, self.scratch)
        # Orca's settings stay in the scratch folder; no speech server need
        # run, since the log has every utterance.
        orca_environment = dict(bus.environment, HOME=self.scratch,
                                XDG_CONFIG_HOME=os.path.join(self.scratch, "config"),
                                XDG_DATA_HOME=os.path.join(self.scratch, "data"),
                                XDG_CACHE_HOME=os.path.join(self.scratch, "cache"))
        orca = self.children.start(["orca", "--debug-file", self.debug_log], env=orca_environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.reader = ScreenReader(bus.client_environment())
        self.reader.wait_for(lambda: self.reader.application_named("orca"), STEP_TIMEOUT_S, "Orca on the bus")

        # No accessibility switch of the program's own: Orca's screen reader
        # flag on the bus makes Qt's bridge come up.
        environment.update(DBUS_SESSION_BUS_ADDRESS=bus.session_address, KVAPI_TEST_PATTERN="1")
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, STEP_TIMEOUT_S)
        self.app = self.reader.application(run.process.pid, STEP_TIMEOUT_S)
        self.step(["super"], condition=lambda: True)  # nothing of the window's; lets Orca settle
        self.display.run("xdotool", "windowfocus", "--sync", str(window))
        self.reader.wait_for(lambda: self.reader.focused(self.app) == "Device Number", STEP_TIMEOUT_S, "first")
        time.sleep(SPEAKING_S)

        for name in ("Open", "Frequency", "Volume", "AM", "FMN", "FMW", "LSB", "USB", "FMM", "Power",
                     "Device Number"):
            self.step(["Tab"], focus=name)
        self.step(["alt+o"], focus="Frequency")
        self.display.key("ctrl+a")
        self.display.type_text(FREQUENCY_HZ)
        time.sleep(SPEAKING_S)
        said = self.reader.pyatspi.findDescendant(self.app, lambda a: a.getRoleName() == "notification")
        self.step(["Return"], condition=lambda: said.name.startswith("Tuned"))
        self.step(["Tab", "Tab", "Tab"], focus="FMN")
        self.step(["space"])
        for name in ("FMW", "LSB", "USB", "FMM", "Power", "File name"):
            self.step(["Tab"], focus=name)
        self.display.key("ctrl+a")
        self.display.type_text(os.path.join(self.scratch, "recording.raw"))
        time.sleep(SPEAKING_S)
        self.step(["alt+r"], focus="Stop", condition=lambda: said.name.startswith("Recording"))
        time.sleep(2)
        self.step(["alt+t"], focus="Record", condition=lambda: said.name.startswith("Stopped"))
        run.close_window(window)
        self.assertEqual(run.wait_for_exit(), 0)
        orca.terminate()
        orca.wait(timeout=STEP_TIMEOUT_S)

        transcript = self.spoken()
        with open(os.path.join(ARTIFACTS_DIR, "orca-speech.txt"), "w") as out:
            out.write("\n".join(transcript) + "\n")
        print("\n".join(transcript), file=sys.stderr)
        heard = "\n".join(transcript)
        # The edit boxes' lines whole (Qt 6.4's attribute runs dropped their
        # last character), the rest as the window names it.
        for said in ("100000000 selected", "c:\\DSP-output.raw selected", "Device Number", "Mode panel", "not selected radio button", "Amplitude modulation",
                     "Power check box not checked", "Receiver 0 open, handle 1", f"Tuned to {FREQUENCY_HZ} Hz",
                     "Recording into", "Stop push button", "Stopped"):
            self.assertIn(said, heard)


if __name__ == "__main__":
    unittest.main()
