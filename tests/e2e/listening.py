"""What a user hears: the real program and the simulated receiver with its
speaker on, against a private sound server whose null sink's monitor is
recorded. Open: the 100 MHz station's steady 1000 Hz tone; tuned between
stations: noise and no tone; volume 0, then power off: silence. Play of a
file of a 440 Hz tone: heard whole, then the receiver again. Without a
server: no sound, one line on standard error, everything else as before.
"""

import os
import struct
import tempfile
import time
import unittest

import pulse_server
from children import Children
from e2e_environment import SIMULATOR_SEARCH_PATH, program_environment
from main_window import IDLE, STREAMING, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
RATE = pulse_server.RATE
BETWEEN_STATIONS_HZ = "101800000"
PLAYED_SECONDS = 1.5


def heard(server, seconds):
    """The monitor over the next seconds, less the first quarter second (a change still on its way)."""
    with server.capture() as monitor:
        time.sleep(seconds)
    return monitor.samples()[RATE // 4:]


def tone_share(samples, hz):
    """The part of the audio's power in the component at hz."""
    mean_square = sum(sample * sample for sample in samples) / len(samples)
    return pulse_server._power_at(samples, hz) / (mean_square or 1)


class Listening(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-listening-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.display = XDisplay(self.children)

    def start_program(self):
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH, speaker=True)
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(self.display, window)
        user.wait_for_buttons({"OpenButton": True}, START_TIMEOUT_S, "the window's first paint")
        return run, window, user

    def test_heard_as_tuned_and_played(self):
        with pulse_server.PulseServer() as server:
            run, window, user = self.start_program()
            user.click("OpenButton")
            user.wait_for_buttons({"OpenButton": False, **IDLE}, STEP_TIMEOUT_S, "after Open")
            user.click("VolumeTrackBar")
            user.press("End")

            station = heard(server, 1.5)
            self.assertAlmostEqual(pulse_server.pitch(station), 1000, delta=2)
            self.assertGreater(tone_share(station, 1000), 0.5)

            user.replace_text("FrequencyEdit", BETWEEN_STATIONS_HZ)
            user.press("Return")
            between = heard(server, 1.0)
            self.assertLess(tone_share(between, 1000), 0.05, "a tone between stations")
            self.assertFalse(pulse_server.is_silent(between), "no noise between stations")

            user.replace_text("FrequencyEdit", "100000000")
            user.press("Return")
            user.click("VolumeTrackBar")
            user.press("Home")
            self.assertTrue(pulse_server.is_silent(heard(server, 1.0)), "sound at volume 0")
            user.press("End")
            user.click("PowerCheckBox")
            self.assertTrue(pulse_server.is_silent(heard(server, 1.0)), "sound with the power off")
            user.click("PowerCheckBox")

            played = os.path.join(self.scratch, "a440.raw")
            samples = pulse_server.tone(440, int(PLAYED_SECONDS * RATE))
            with open(played, "wb") as file:
                file.write(struct.pack(f"<{len(samples)}h", *samples))
            user.replace_text("FileNameEdit", played)
            with server.capture() as monitor:
                time.sleep(0.5)
                user.play_to_the_end(STEP_TIMEOUT_S)
                time.sleep(1.5)
            recording = monitor.samples()
            pieces = [recording[at:at + 400] for at in range(0, len(recording) - 400, 400)]
            a440 = [sample for piece in pieces if tone_share(piece, 440) > 0.8 for sample in piece]
            self.assertAlmostEqual(len(a440) / RATE, PLAYED_SECONDS, delta=0.15, msg="the file heard in part")
            self.assertAlmostEqual(pulse_server.pitch(a440), 440, delta=2)
            self.assertGreater(tone_share(recording[-RATE // 2:], 1000), 0.5, "the receiver after the playback")

            run.close_window(window)
            self.assertEqual(run.wait_for_exit(), 0, run.output()[1])
            self.assertEqual(run.output()[1], "", "the program wrote to stderr")

    def test_without_a_server(self):
        os.environ["PULSE_SERVER"] = "unix:" + os.path.join(self.scratch, "no-server-here")
        self.addCleanup(os.environ.pop, "PULSE_SERVER", None)
        run, window, user = self.start_program()
        user.click("OpenButton")
        user.wait_for_buttons({"OpenButton": False, **IDLE}, STEP_TIMEOUT_S, "after Open")
        recording = os.path.join(self.scratch, "recording.raw")
        user.replace_text("FileNameEdit", recording)
        user.click("RecordButton")
        user.wait_for_buttons(STREAMING, STEP_TIMEOUT_S, "after Record")
        time.sleep(1.0)
        user.click("StopButton")
        user.wait_for_buttons(IDLE, STEP_TIMEOUT_S, "after Stop")
        with open(recording, "rb") as file:
            data = file.read()
        samples = list(struct.unpack(f"<{len(data) // 2}h", data))
        self.assertGreater(len(samples), RATE // 2)
        self.assertAlmostEqual(pulse_server.pitch(samples[RATE // 4:]), 1000, delta=2)
        run.close_window(window)
        self.assertEqual(run.wait_for_exit(), 0, run.output()[1])
        lines = run.output()[1].splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("no sound", lines[0])


if __name__ == "__main__":
    unittest.main()
