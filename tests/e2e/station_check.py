"""The installed program as a user starts it, with no LD_LIBRARY_PATH, under
an Xvfb server of its own: it loads the installed KVAPI32.DLL (its memory map
names that file), opens device 0 and records a second in which the 1000 Hz
station is heard, and ends with status 0 and nothing on stderr when its
window is closed. For the staged tree (installed_tree) and the installed
package (installed_package)."""

import os

from children import Children
from e2e_environment import program_environment
from main_window import IDLE, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from pulse_server import RATE, pitch
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
RECORD_S = 1.5


def assert_hears_the_station(test, program, library, scratch):
    children = Children()
    test.addCleanup(children.stop_all)
    display = XDisplay(children)
    environment = program_environment(scratch)  # no LD_LIBRARY_PATH
    run = ProgramRun(children, display, scratch, environment, program=program)
    window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
    with open(f"/proc/{run.process.pid}/maps", encoding="utf-8") as maps:
        libraries = {line.split()[-1] for line in maps if line.rstrip().endswith("/KVAPI32.DLL")}
    test.assertEqual(libraries, {os.path.realpath(library)})

    user = MainWindowUser(display, window)
    user.wait_for_buttons({"OpenButton": True}, START_TIMEOUT_S, "the window's first paint")
    user.replace_text("DeviceNumberSpinEdit", "0")
    user.click("OpenButton")
    user.wait_for_buttons({"OpenButton": False, "CloseButton": True, **IDLE}, STEP_TIMEOUT_S, "opening device 0")
    # Device 0 opens on the 100 MHz wide FM station and its 1000 Hz tone.
    samples = user.record_for(os.path.join(scratch, "station.raw"), RECORD_S, STEP_TIMEOUT_S)
    heard = samples[RATE // 4:]  # past the chain's settling
    test.assertGreaterEqual(len(heard), RATE, "less than a second recorded")
    test.assertAlmostEqual(pitch(heard), 1000, delta=2)
    run.close_window(window)
    test.assertEqual(run.wait_for_exit(), 0, run.output()[1])
    test.assertEqual(run.output()[1], "", f"{program} wrote to stderr")
