"""A receiver of kind hamlib through the real window, under an Xvfb server
of its own, with xdotool: Hamlib's dummy rig behind a rigctld of the test's
(rigctl reads back what reached it) and, for its audio, a private PulseAudio
server whose null sink's monitor is the default source.

Tuning: Open device 2, type a frequency, Enter, click LSB; rigctl reads that
frequency and LSB. Audio: a 1 kHz tone played into the sink with pacat is
recorded through the window (Record, Stop) at 1000 Hz; Play of a file of a
440 Hz tone is heard on the sink's monitor at 440 Hz.
"""

import os
import signal
import subprocess
import struct
import tempfile
import time
import unittest

from children import Children
from e2e_environment import SIMULATOR_SEARCH_PATH, program_environment, with_hamlib_suppressions
from main_window import IDLE, STREAMING, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from pulse_server import RATE, PulseServer, loud_extent, pitch, tone
from rigctld_server import RigctldServer, rigctl
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
SETTLE_TIMEOUT_S = 10
FREQUENCY_HZ = "7074000"
DEVICE = "2"
BLOCK_BYTES = 2048
RECORDED_BLOCKS = 12  # 1.5 s of audio
PLAYED_SECONDS = 3

OPENED = {"OpenButton": False, "CloseButton": True}


def wait_for(condition, timeout_s, why):
    deadline = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{why}: not within {timeout_s} s")
        time.sleep(0.1)


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else -1


def read_samples(path):
    with open(path, "rb") as file:
        data = file.read()
    return list(struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2]))


def write_samples(path, samples):
    with open(path, "wb") as file:
        file.write(struct.pack(f"<{len(samples)}h", *samples))


class HamlibSession(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-hamlib-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.rig = RigctldServer().__enter__()
        self.addCleanup(self.rig.__exit__, None, None, None)
        self.display = XDisplay(self.children)

    def start_program(self, audio_in=None):
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(f"[device {DEVICE}]\nkind = hamlib\nport = {self.rig.address}\n")
            if audio_in:
                file.write(f"audio_in = {audio_in}\n")
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        environment["KVAPI_RECEIVERS"] = receivers
        with_hamlib_suppressions(environment, self.scratch)
        self.run_ = ProgramRun(self.children, self.display, self.scratch, environment)
        window = self.run_.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        self.window = window
        user = MainWindowUser(self.display, window)
        user.wait_for_buttons({"OpenButton": True, "CloseButton": False}, START_TIMEOUT_S, "the window's first paint")
        user.replace_text("DeviceNumberSpinEdit", DEVICE)
        user.click("OpenButton")
        user.wait_for_buttons(OPENED, STEP_TIMEOUT_S, f"after opening device {DEVICE}")
        return user

    def close_program(self):
        self.run_.close_window(self.window)
        status = self.run_.wait_for_exit()
        _, stderr = self.run_.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        self.assertEqual(stderr, "", "the program wrote to stderr")

    def test_tuning_reaches_the_rig(self):
        # Start from elsewhere, so that neither reading is the dummy's own.
        rigctl(self.rig.address, "F", "145000000", "M", "USB", "0")
        user = self.start_program(audio_in="none")
        user.replace_text("FrequencyEdit", FREQUENCY_HZ)
        user.press("Return")
        user.click("LSBButton")
        wait_for(lambda: rigctl(self.rig.address, "f", "m")[:2] == [FREQUENCY_HZ, "LSB"], SETTLE_TIMEOUT_S,
                 f"rigctl reading {FREQUENCY_HZ} and LSB (it reads {rigctl(self.rig.address, 'f', 'm')})")
        self.close_program()

    def test_recording_and_playing_through_the_sound_server(self):
        with PulseServer() as server:
            user = self.start_program()
            user.wait_for_buttons(IDLE, STEP_TIMEOUT_S, "the DSP panel of a device with audio")

            # A 1 kHz tone into the sink while the window records its monitor.
            recording = os.path.join(self.scratch, "recording.raw")
            played = os.path.join(self.scratch, "tone-1000.raw")
            write_samples(played, tone(1000, 6 * RATE))
            pacat = self.children.start(
                ["pacat", "--format=s16le", f"--rate={RATE}", "--channels=1", "--raw", "--latency-msec=50", played],
                env=server.client_environment(), stdin=subprocess.DEVNULL)
            user.replace_text("FileNameEdit", recording)
            user.click("RecordButton")
            user.wait_for_buttons(STREAMING, STEP_TIMEOUT_S, "after Record")
            wait_for(lambda: file_size(recording) >= RECORDED_BLOCKS * BLOCK_BYTES, STEP_TIMEOUT_S,
                     f"{recording} passing {RECORDED_BLOCKS} blocks")
            user.click("StopButton")
            user.wait_for_buttons(IDLE, STEP_TIMEOUT_S, "after Stop")
            os.kill(pacat.pid, signal.SIGTERM)
            pacat.wait(5)
            recorded = read_samples(recording)
            extent = loud_extent(recorded)
            self.assertIsNotNone(extent, "the recording holds no tone")
            heard = recorded[extent[0]:extent[1] + 1]
            self.assertGreaterEqual(len(heard), RATE // 2, "less than half a second of tone recorded")
            self.assertLessEqual(abs(pitch(heard) - 1000), 2, f"recorded {pitch(heard):.1f} Hz")

            # Play of a 440 Hz file, heard on the sink's monitor.
            melody = os.path.join(self.scratch, "tone-440.raw")
            write_samples(melody, tone(440, PLAYED_SECONDS * RATE))
            with server.capture() as monitor:
                user.replace_text("FileNameEdit", melody)
                user.play_to_the_end(STEP_TIMEOUT_S)
                time.sleep(0.3)
            on_the_monitor = monitor.samples()
            extent = loud_extent(on_the_monitor)
            self.assertIsNotNone(extent, "nothing was heard on the monitor")
            heard = on_the_monitor[extent[0]:extent[1] + 1]
            self.assertLessEqual(abs(len(heard) - PLAYED_SECONDS * RATE), 12,
                                 f"{len(heard)} of {PLAYED_SECONDS * RATE} samples heard")
            self.assertLessEqual(abs(pitch(heard) - 440), 2, f"heard {pitch(heard):.1f} Hz")
            self.close_program()


if __name__ == "__main__":
    unittest.main()
