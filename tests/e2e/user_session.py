"""A user's session with the real program and the simulated receiver, under
an Xvfb server of its own, driven with the mouse and keyboard through
xdotool: open the receiver, tune it, pick a mode, record into a file, stop,
play the file back to its end, close the window.

The simulated receiver records its test pattern, a running 16-bit counter,
and appends what it plays to a sink file. So the recording must be that
counter without a gap, the window must count exactly the bytes in the file,
and the sink must hold the file byte for byte.
"""

import os
import tempfile
import time
import unittest

from children import Children
from e2e_environment import ARTIFACTS_DIR, SIMULATOR_SEARCH_PATH, program_environment
from label_pictures import reference_picture
from label_reader import read_number
from main_window import CONTROLS, IDLE, NUMBER_AREAS, STREAMING, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from x_display import XDisplay

# Twice real time: a block of 2048 bytes (1024 samples, 128 ms) every 64 ms.
TIME_SCALE = "2"
BLOCK_BYTES = 2048
# More than the ten buffers the window queues, so that playback refills
# them and the window's count of bytes read covers the whole file.
RECORDED_BLOCKS_MORE_THAN = 10
FREQUENCY_HZ = "145500000"

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20


def is_white(red, green, blue):
    return min(red, green, blue) > 200


def is_green(red, green, blue):
    return green > 100 and red < 60 and blue < 60


def _face(rect, bevel=2):
    x, y, width, height = rect
    return (x + bevel, y + bevel, width - 2 * bevel, height - 2 * bevel)


# Inside the scope's two-pixel bevels, whose highlight is white too.
SCOPE_FACE = _face(CONTROLS["Scope"])
# The middle half of the face's 76 rows around the zero line. At 700 sample
# units a row the counter's trace, nearly flat within a block of 1024
# samples, lies in it while the counter is within about 12600 of 0 mod 65536:
# through block 14, then blocks 51 to 78 of each turn of 64 blocks.
SCOPE_MIDDLE = (SCOPE_FACE[0], SCOPE_FACE[1] + 19, SCOPE_FACE[2], 38)


def counter_pattern(size):
    """The first size bytes of a running 16-bit little-endian counter from 0."""
    samples = size // 2
    cycle = b"".join(value.to_bytes(2, "little") for value in range(65536))
    whole, rest = divmod(samples, 65536)
    return cycle * whole + cycle[:rest * 2]


def first_difference(actual, expected):
    """The first offset at which the two byte strings differ, or None."""
    if actual == expected:
        return None
    return next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))


def wait_for(condition, timeout_s, why):
    deadline = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{why}: not within {timeout_s} s")
        time.sleep(0.05)


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else -1


def wait_until_stable(path, quiet_s, timeout_s):
    """The file's size once it has not changed for quiet_s."""
    deadline = time.monotonic() + timeout_s
    size, since = file_size(path), time.monotonic()
    while time.monotonic() - since < quiet_s:
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} still grows after {timeout_s} s")
        time.sleep(0.05)
        now = file_size(path)
        if now != size:
            size, since = now, time.monotonic()
    return size


class UserSession(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-session-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        os.makedirs(ARTIFACTS_DIR, exist_ok=True)
        self.display = XDisplay(self.children)

    def test_record_stop_play_close(self):
        with self.display.screen_on_failure(os.path.join(ARTIFACTS_DIR, "e2e-window-failure.png")):
            self.run_session()

    def run_session(self):
        recording = os.path.join(self.scratch, "recording.raw")
        sink = os.path.join(self.scratch, "played.raw")
        # The simulated receiver beside the program, found through its RUNPATH.
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        environment.update(KVAPI_TEST_PATTERN="1", KVAPI_PLAYBACK_FILE=sink, KVAPI_TIME_SCALE=TIME_SCALE)
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(self.display, window)
        user.wait_for_buttons({"OpenButton": True, "CloseButton": False, "RecordButton": False},
                              START_TIMEOUT_S, "the window's first paint")

        user.click("OpenButton")
        # Device 0 has a DSP: the stream's panel comes alive.
        user.wait_for_buttons({"OpenButton": False, "CloseButton": True, **IDLE}, STEP_TIMEOUT_S,
                              "after Open")
        user.replace_text("FrequencyEdit", FREQUENCY_HZ)
        user.press("Return")
        user.click("FMNButton")
        user.replace_text("FileNameEdit", recording)

        user.click("RecordButton")
        user.wait_for_buttons(STREAMING, STEP_TIMEOUT_S, "after Record")
        wait_for(lambda: file_size(recording) > RECORDED_BLOCKS_MORE_THAN * BLOCK_BYTES, STEP_TIMEOUT_S,
                 f"{recording} passing {RECORDED_BLOCKS_MORE_THAN} blocks")
        # Taken before Stop: the buffers a stop drains come back empty and
        # leave only the zero line.
        recording_picture = user.wait_for_picture(
            lambda picture: (picture.any_pixel(SCOPE_MIDDLE, is_white) and picture.any_pixel(SCOPE_FACE, is_green)),
            STEP_TIMEOUT_S, "the scope's white trace near its green zero line while recording")
        recording_picture.save_png(os.path.join(ARTIFACTS_DIR, "e2e-window.png"))
        user.click("StopButton")
        # Record comes back only once the stop has drained every buffer.
        user.wait_for_buttons(IDLE, STEP_TIMEOUT_S, "after Stop")
        after_recording = user.picture()

        with open(recording, "rb") as file:
            recorded = file.read()
        self.assertGreater(len(recorded), RECORDED_BLOCKS_MORE_THAN * BLOCK_BYTES)
        self.assertEqual(len(recorded) % 2, 0, "the recording holds half a sample")
        gap = first_difference(recorded, counter_pattern(len(recorded)))
        self.assertIsNone(gap, f"the recording of {len(recorded)} bytes leaves the counter pattern at byte {gap}")

        # The end of the file stops the playback by itself.
        user.play_to_the_end(STEP_TIMEOUT_S)
        played_size = wait_until_stable(sink, quiet_s=0.5, timeout_s=STEP_TIMEOUT_S)
        after_playback = user.picture()
        with open(sink, "rb") as file:
            played = file.read()
        self.assertEqual(played_size, len(recorded), "the sink and the recording differ in size")
        difference = first_difference(played, recorded)
        self.assertIsNone(difference, f"the sink differs from the recording from byte {difference} on")

        run.close_window(window)
        status = run.wait_for_exit()
        stdout, stderr = run.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        self.assertEqual(stderr, "", "the program wrote to stderr")

        # With the program gone the reference window has the screen to itself.
        reference = reference_picture(self.children, self.display, environment, NUMBER_AREAS,
                                      {"BytesWrittenLabel": len(recorded), "BytesReadLabel": len(recorded)})
        for label, picture in (("BytesWrittenLabel", after_recording), ("BytesReadLabel", after_playback)):
            area = NUMBER_AREAS[label]
            if picture.region(area) != reference.region(area):
                shown = os.path.join(self.scratch, f"{label}.ppm")
                picture.save_ppm(shown)
                self.fail(f"{label} does not show {len(recorded)}, the bytes in the file; "
                          f"tesseract reads {read_number(shown, area)}")


if __name__ == "__main__":
    unittest.main()
