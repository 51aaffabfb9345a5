"""The real program and the simulated receiver as a screen reader meets
them: under an Xvfb server of its own, with a private session bus, the
accessibility bus and the AT-SPI registry (accessibility_bus.py), read
through pyatspi as Orca reads it, and driven by the keyboard alone
(xdotool key): Tab through the receiver's controls, Open, tune, two modes,
a file name, Record, Stop, a file that cannot be opened, Close.

What it proves: every control's role, name, caption relation, value and
state; the mode set is checked, the others not; each action raises what a
reader announces (focus, checked, description, enabled); the meters and
the stream's counters change at most once a second on the bus; the focus
lands where the next action is.
"""

import os
import sys
import tempfile
import time
import unittest

from accessibility_bus import AccessibilityBus
from children import Children
from e2e_environment import ARTIFACTS_DIR, SIMULATOR_SEARCH_PATH, program_environment
from main_window import WINDOW_TITLE
from program_run import ProgramRun
from window_manager import WindowManager
from screen_reader import ScreenReader, relations_of, states_of, text_of, value_of
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
FREQUENCY_HZ = "145500000"
RECORD_SECONDS = 3

# role, name, caption (labelled-by), before any receiver is open.
CONTROLS = [
    ("spin button", "Device Number", "Device Number:"),
    ("label", "Returned Handle", "Returned Handle:"),
    ("push button", "Open", None),
    ("push button", "Close", None),
    ("text", "Frequency", "Frequency:"),
    ("slider", "Volume", "Volume:"),
    ("radio button", "AM", None),
    ("radio button", "FMM", None),
    ("check box", "Power", None),
    ("progress bar", "SS signal strength", "SS"),
    ("progress bar", "RAW signal strength", "RAW"),
    ("label", "Block Size", "Block Size:"),
    ("label", "Buffers Queued", "Buffers Queued:"),
    ("label", "Bytes Written", "Bytes Written:"),
    ("label", "Bytes Read", "Bytes Read:"),
    ("text", "File name", None),
    ("push button", "Record", None),
    ("push button", "Stop", None),
    ("push button", "Play", None),
    ("image", "Scope", None),
]
MODES = ["AM", "FMN", "FMW", "LSB", "USB", "FMM"]
# Tab from the device number with no receiver open: Close and the DSP panel
# are disabled.
TAB_CHAIN_CLOSED = ["Open", "Frequency", "Volume", *MODES, "Power", "Device Number"]


class Accessibility(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-a11y-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        os.makedirs(ARTIFACTS_DIR, exist_ok=True)
        self.display = XDisplay(self.children)

    def test_read_and_driven_by_keyboard(self):
        with self.display.screen_on_failure(os.path.join(ARTIFACTS_DIR, "e2e-accessibility-failure.png")):
            self.run_session()

    # ---- steps -------------------------------------------------------------

    def press(self, *keys):
        self.display.key(*keys)

    def focus_heard(self, since):
        """The names that took the focus, in order, since event index since."""
        return [event.source_name for event in self.reader.events("object:state-changed:focused", since=since)
                if event.detail1 == 1]

    def wait_for_focus(self, name, why):
        self.reader.wait_for(lambda: self.reader.focused(self.app) == name, STEP_TIMEOUT_S,
                             f"{why}: the focus on '{name}' (it is on '{self.reader.focused(self.app)}')")

    def control(self, role, name):
        return self.reader.find(self.app, role, name)

    def wait_for_announcement(self, news, since):
        """What an action did, said by the window's notification shown."""
        self.reader.wait_for(
            lambda: any(event.source_role == "notification" and event.detail1 == 1
                        for event in self.reader.events("object:state-changed:showing", news, since)),
            STEP_TIMEOUT_S, f"'{news}' announced")

    def run_session(self):
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        bus = AccessibilityBus(self.children, self.display, self.scratch, environment["XDG_RUNTIME_DIR"])
        environment.update(DBUS_SESSION_BUS_ADDRESS=bus.session_address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           KVAPI_TEST_PATTERN="1")
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        self.reader = ScreenReader(bus.client_environment())
        # A window manager gives the focus back to the window when a box
        # closes, as on a desktop.
        WindowManager(self.children, self.display, self.scratch)
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        self.app = self.reader.application(run.process.pid, START_TIMEOUT_S)

        self.check_tree()

        # The keyboard from here on: the window manager has given the window
        # the focus (windowfocus makes sure), then keys only.
        self.display.run("xdotool", "windowfocus", "--sync", str(window))
        self.wait_for_focus("Device Number", "the window's first control")
        self.assertIn("active", states_of(self.reader.find(self.app, "frame", WINDOW_TITLE)))
        self.tab_through_the_receiver()
        self.open_tune_and_set_modes()
        self.record_and_stop()
        self.file_that_cannot_be_opened()
        self.close_receiver()

        run.close_window(window)
        status = run.wait_for_exit()
        _, stderr = run.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        self.assertEqual(stderr, "", "the program wrote to stderr")

    def check_tree(self):
        self.reader.find(self.app, "frame", WINDOW_TITLE)
        receiver = self.control("panel", "Receiver")
        dsp = self.control("panel", "DSP stream")
        self.assertEqual(receiver.description, "No receiver open")
        self.assertEqual(dsp.description, "Stopped")
        self.assertNotIn("sensitive", states_of(dsp), "the DSP panel is disabled until a receiver with a DSP opens")
        for role, name, caption in CONTROLS:
            with self.subTest(control=name):
                accessible = self.control(role, name)
                relations = relations_of(accessible)
                if caption is None:
                    self.assertNotIn("labelled by", relations)
                    continue
                self.assertEqual(relations.get("labelled by"), [caption])
                label = self.control("label", caption)
                self.assertEqual(relations_of(label).get("label for"), [name])

        self.assertEqual((value_of(self.control("spin button", "Device Number"))), 0)
        self.assertEqual(text_of(self.control("text", "Frequency")), "100000000")
        # One run of attributes over the whole text: a reader speaks a line
        # up to its run's end.
        for offset in (0, 4, 9):
            self.assertEqual(list(self.control("text", "Frequency").queryText().getAttributeRun(offset, False))[1:],
                             [0, 9])
        self.assertEqual(self.control("text", "Frequency").description, "In Hz. Enter tunes the receiver.")
        self.assertEqual(self.control("text", "File name").description, "Audio Format : PCM 8kHz, 16bit, Mono")
        self.assertTrue(self.control("image", "Scope").description.startswith("The trace of the last buffer"))
        self.assertEqual(value_of(self.control("label", "Returned Handle")), 0)
        meter = self.control("progress bar", "SS signal strength").queryValue()
        self.assertEqual((meter.minimumValue, meter.maximumValue), (0, 120))
        raw = self.control("progress bar", "RAW signal strength").queryValue()
        self.assertEqual((raw.minimumValue, raw.maximumValue), (0, 255))

        group = self.control("panel", "Mode")
        self.assertEqual([group.getChildAtIndex(i).name for i in range(group.childCount)], MODES)
        self.assertEqual(group.parent.name, "Receiver")
        for index in range(group.childCount):
            button = group.getChildAtIndex(index)
            self.assertEqual(button.getRoleName(), "radio button")
            self.assertNotIn("checked", states_of(button), f"{button.name}: no mode is set yet")
            self.assertEqual(button.parent.name, "Mode")
        self.assertEqual(self.control("radio button", "LSB").description, "Lower sideband")
        self.assertNotIn("checked", states_of(self.control("check box", "Power")))
        self.assertNotIn("sensitive", states_of(self.control("push button", "Close")))

    def tab_through_the_receiver(self):
        since = len(self.reader.heard)
        for expected in TAB_CHAIN_CLOSED:
            self.press("Tab")
            self.wait_for_focus(expected, "Tab")
        self.assertEqual(self.focus_heard(since), TAB_CHAIN_CLOSED)

    def open_tune_and_set_modes(self):
        since = len(self.reader.heard)
        self.press("alt+o")
        # Opened from the keyboard, the focus goes on to the frequency.
        self.wait_for_focus("Frequency", "after Alt+O")
        receiver = self.control("panel", "Receiver")
        handle = value_of(self.control("label", "Returned Handle"))
        self.assertGreater(handle, 0)
        self.assertEqual(receiver.description, f"Receiver 0 open, handle {int(handle)}")
        self.assertTrue(self.reader.events("object:property-change:accessible-description", "Receiver", since))
        self.wait_for_announcement(f"Receiver 0 open, handle {int(handle)}", since)
        self.assertTrue(any(event.detail1 == 1 for event in
                            self.reader.events("object:state-changed:checked", "Power", since)), "Power's check")
        self.assertIn("checked", states_of(self.control("check box", "Power")))
        dsp = self.control("panel", "DSP stream")
        self.reader.wait_for(lambda: "sensitive" in states_of(dsp), STEP_TIMEOUT_S, "the DSP panel enabled")
        self.assertTrue([event for event in self.reader.events("object:state-changed:enabled", "DSP stream", since)
                         if event.detail1 == 1], "the DSP panel's enabling was not raised")
        self.assertIn("sensitive", states_of(self.control("push button", "Close")))

        since = len(self.reader.heard)
        self.press("ctrl+a")
        self.display.type_text(FREQUENCY_HZ)
        self.press("Return")
        self.wait_for_announcement(f"Tuned to {FREQUENCY_HZ} Hz", since)
        self.assertEqual(self.control("text", "Frequency").description, "In Hz. Enter tunes the receiver.")
        self.assertEqual(text_of(self.control("text", "Frequency")), FREQUENCY_HZ)

        # Volume, then the modes: FMN, then FMW.
        self.press("Tab", "Tab", "Tab")
        self.wait_for_focus("FMN", "Tab to the modes")
        since = len(self.reader.heard)
        self.press("space")
        self.reader.wait_for(lambda: "checked" in states_of(self.control("radio button", "FMN")), STEP_TIMEOUT_S,
                             "FMN checked")
        self.press("Tab")
        self.wait_for_focus("FMW", "Tab")
        self.press("space")
        self.reader.wait_for(lambda: "checked" in states_of(self.control("radio button", "FMW")), STEP_TIMEOUT_S,
                             "FMW checked")
        self.reader.listen(0.3)
        checked = [(event.source_name, event.detail1) for event in
                   self.reader.events("object:state-changed:checked", since=since)]
        self.assertEqual(checked, [("FMN", 1), ("FMN", 0), ("FMW", 1)])
        self.assertEqual([name for name in MODES if "checked" in states_of(self.control("radio button", name))],
                         ["FMW"])

    def record_and_stop(self):
        recording = os.path.join(self.scratch, "recording.raw")
        # FMW, LSB, USB, FMM, Power, then the DSP panel's file name.
        for expected in ("LSB", "USB", "FMM", "Power", "File name"):
            self.press("Tab")
            self.wait_for_focus(expected, "Tab to the file name")
        self.press("ctrl+a")
        self.display.type_text(recording)
        since = len(self.reader.heard)
        self.press("alt+r")
        self.wait_for_focus("Stop", "after Alt+R")
        dsp = self.control("panel", "DSP stream")
        self.assertEqual(dsp.description, f"Recording into {recording}")
        self.wait_for_announcement(f"Recording into {recording}", since)
        started = time.monotonic()
        self.reader.listen(RECORD_SECONDS)
        written = value_of(self.control("label", "Bytes Written"))
        self.press("alt+t")
        self.wait_for_focus("Record", "after Alt+T")
        seconds = time.monotonic() - started
        self.reader.wait_for(lambda: dsp.description == "Stopped", STEP_TIMEOUT_S, "the stream stopped")
        self.wait_for_announcement("Stopped", since)
        self.assertGreater(written, 0)
        self.assertEqual(value_of(self.control("label", "Bytes Written")), os.path.getsize(recording))

        # What moves by itself reaches the bus at most once a second.
        for name in ("SS signal strength", "RAW signal strength", "Bytes Written", "Buffers Queued"):
            with self.subTest(paced=name):
                changes = self.reader.events("object:property-change:accessible-value", name, since)
                self.assertLessEqual(len(changes), int(seconds) + 2, f"{name}: {len(changes)} in {seconds:.1f} s")
        print(f"value changes heard over {seconds:.1f} s of recording: " + ", ".join(
            f"{name} {len(self.reader.events('object:property-change:accessible-value', name, since))}"
            for name in ("SS signal strength", "RAW signal strength", "Bytes Written", "Buffers Queued")),
            file=sys.stderr)
        self.assertTrue(self.reader.events("object:property-change:accessible-description", "DSP stream", since))
        self.assertIn("sensitive", states_of(self.control("push button", "Record")))
        self.assertNotIn("sensitive", states_of(self.control("push button", "Stop")))

    def file_that_cannot_be_opened(self):
        self.press("shift+Tab")
        self.wait_for_focus("File name", "Shift+Tab back to the file name")
        missing = os.path.join(self.scratch, "no such folder", "x.raw")
        self.press("ctrl+a")
        self.display.type_text(missing)
        since = len(self.reader.heard)
        self.press("alt+r")
        box = self.reader.wait_for(
            lambda: self.pyatspi_find_role(("alert", "dialog")), STEP_TIMEOUT_S, "the error box on the bus")
        texts = [box.name] + [child.name for child in self.reader.pyatspi.findAllDescendants(box, lambda a: True)]
        self.assertTrue(any(text.startswith("Error opening file: " + missing) for text in texts), texts)
        self.assertTrue(self.reader.events("window:activate", since=since) or
                        self.reader.events("object:state-changed:showing", since=since), "the box was not raised")
        self.press("Return")
        self.wait_for_focus("File name", "after the box")

    def pyatspi_find_role(self, roles):
        for index in range(self.app.childCount):
            child = self.app.getChildAtIndex(index)
            if child is not None and child.getRoleName() in roles:
                return child
        return None

    def close_receiver(self):
        since = len(self.reader.heard)
        self.press("alt+c")
        receiver = self.control("panel", "Receiver")
        self.reader.wait_for(lambda: receiver.description == "No receiver open", STEP_TIMEOUT_S, "after Alt+C")
        self.wait_for_announcement("No receiver open", since)
        self.assertEqual(self.reader.focused(self.app), "File name")
        self.assertEqual(value_of(self.control("label", "Returned Handle")), 0)


if __name__ == "__main__":
    unittest.main()
