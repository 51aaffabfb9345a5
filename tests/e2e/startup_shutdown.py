"""The real program's start-up and shutdown order, seen from inside by a
probe library loaded in the receiver library's place: Qt's application
object exists before the library is loaded, the library before any window;
a window close closes the open radio; the library is released after the
window is gone and before Qt shuts down; the program exits with status 0.
"""

import os
import subprocess
import tempfile
import unittest

from children import Children
from e2e_environment import PROGRAM, PROBE_DIR, program_environment

RUN_TIMEOUT_S = 40

# One line per event, in order. The window's own lines come from the event
# loop the probe schedules its step on, and from the window's destruction.
EXPECTED_EVENTS = [
    "load application=yes top-level-widgets=0 event-loops=0",
    "window-shown application=yes top-level-widgets=1 event-loops=1",
    "OpenRadioDevice device=0",
    "handle-shown 5",
    "closing-window",
    "CloseRadioDevice handle=5",
    "window-closed visible=no",
    "window-destroyed application=yes top-level-widgets=1 event-loops=0",
    "unload application=yes top-level-widgets=0 event-loops=0",
]


class StartupShutdownOrder(unittest.TestCase):
    def test_library_lives_inside_qt_and_outside_the_window(self):
        children = Children()
        self.addCleanup(children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-order-")
        self.addCleanup(scratch.cleanup)
        log = os.path.join(scratch.name, "probe.log")

        environment = program_environment(scratch.name, library_dir=PROBE_DIR)
        environment.update(QT_QPA_PLATFORM="offscreen", KV_PROBE_LOG=log)
        program = children.start([PROGRAM], env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            output, errors = program.communicate(timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end within {RUN_TIMEOUT_S} s after the probe closed its window")

        events = []
        if os.path.exists(log):
            with open(log) as lines:
                events = lines.read().splitlines()
        self.assertEqual(events, EXPECTED_EVENTS,
                         f"probe log differs; program stdout:\n{output}\nstderr:\n{errors}")
        self.assertEqual(program.returncode, 0, f"stderr:\n{errors}")


if __name__ == "__main__":
    unittest.main()
