"""The window while a service the library waits on is frozen (SIGSTOP),
under an Xvfb server of its own, with xdotool: a click answers at once.

Close of a hamlib receiver while its rigctld is frozen (timeout_ms 5000:
waiting out the rig would take seconds); Stop of the simulated receiver's
recording while the sound server its speaker plays on is frozen, the
recording going on at its own pace meanwhile. Each time the service then
continues, Open (or Record) works again, and the program exits at once,
whatever is still waiting on the frozen service in the background.
"""

import os
import tempfile
import time
import unittest

from children import Children
from e2e_environment import SIMULATOR_SEARCH_PATH, program_environment, with_hamlib_suppressions
from main_window import IDLE, STREAMING, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from pulse_server import PulseServer
from rigctld_server import RigctldServer
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
# A close answers within 1 s, whatever timeout_ms says; the picture that
# shows it takes its own time on a loaded machine.
ANSWER_S = 2.5
EXIT_S = 5
BLOCK_BYTES = 2048
BLOCK_S = 0.128
OPENED = {"OpenButton": False, "CloseButton": True}
CLOSED = {"OpenButton": True, "CloseButton": False}


def answered_within(user, expected, why):
    start = time.monotonic()
    user.wait_for_buttons(expected, STEP_TIMEOUT_S, why)
    return time.monotonic() - start


class FrozenServices(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-frozen-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.display = XDisplay(self.children)

    def start_program(self, receivers_text, device, speaker=False):
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(receivers_text)
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH, speaker=speaker)
        environment["KVAPI_RECEIVERS"] = receivers
        with_hamlib_suppressions(environment, self.scratch)
        self.run_ = ProgramRun(self.children, self.display, self.scratch, environment)
        self.window = self.run_.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(self.display, self.window)
        user.wait_for_buttons(CLOSED, START_TIMEOUT_S, "the window's first paint")
        user.replace_text("DeviceNumberSpinEdit", device)
        user.click("OpenButton")
        user.wait_for_buttons(OPENED, STEP_TIMEOUT_S, f"after opening device {device}")
        return user

    def exit_program(self):
        """Closes the window; the exit never waits on what a frozen service held. Its lines."""
        start = time.monotonic()
        self.run_.close_window(self.window)
        status = self.run_.wait_for_exit()
        took = time.monotonic() - start
        _, stderr = self.run_.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        self.assertLess(took, EXIT_S, f"the program took {took:.1f} s to exit")
        return stderr.splitlines()

    def test_close_answers_while_rigctld_is_frozen(self):
        with RigctldServer() as rig:
            user = self.start_program(
                f"[device 2]\nkind = hamlib\nport = {rig.address}\naudio_in = none\ntimeout_ms = 5000\n", "2")
            time.sleep(0.5)  # polled a few times
            rig.freeze(True)
            time.sleep(0.3)  # a poll now waits on the rig
            user.click("CloseButton")
            took = answered_within(user, CLOSED, "Close with rigctld frozen")
            print(f"Close answered {took:.2f} s after the click, rigctld frozen")
            self.assertLess(took, ANSWER_S, f"Close answered after {took:.1f} s")
            rig.freeze(False)
            user.click("OpenButton")
            user.wait_for_buttons(OPENED, STEP_TIMEOUT_S, "Open once rigctld answers again")
            lines = self.exit_program()
        self.assertLessEqual(len(lines), 1, "\n".join(lines))

    def test_stop_answers_while_the_sound_server_is_frozen(self):
        with PulseServer() as server:
            user = self.start_program("", "0", speaker=True)
            recording = os.path.join(self.scratch, "recording.raw")
            user.replace_text("FileNameEdit", recording)
            user.click("RecordButton")
            user.wait_for_buttons(STREAMING, STEP_TIMEOUT_S, "after Record")
            time.sleep(0.5)
            before = os.path.getsize(recording)
            server.freeze(True)
            frozen_at = time.monotonic()
            time.sleep(2.0)
            user.click("StopButton")
            took = answered_within(user, IDLE, "Stop with the sound server frozen")
            recorded_s = (os.path.getsize(recording) - before) / BLOCK_BYTES * BLOCK_S
            frozen_s = time.monotonic() - frozen_at - took
            server.freeze(False)
            print(f"Stop answered {took:.2f} s after the click, the sound server frozen; "
                  f"{recorded_s:.2f} s recorded in {frozen_s:.2f} s")
            self.assertLess(took, ANSWER_S, f"Stop answered after {took:.1f} s")
            # The recording went on at its own pace while the speaker waited.
            self.assertGreater(recorded_s, frozen_s - 0.6,
                               f"{recorded_s:.2f} s recorded in {frozen_s:.2f} s of a frozen server")
            user.click("RecordButton")
            user.wait_for_buttons(STREAMING, STEP_TIMEOUT_S, "Record once the server answers again")
            user.click("StopButton")
            user.wait_for_buttons(IDLE, STEP_TIMEOUT_S, "Stop again")
            lines = self.exit_program()
        self.assertLessEqual(len(lines), 1, "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
