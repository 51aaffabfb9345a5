"""The program's command line: --help and --version print and exit where
there is no display at all, and any other argument of ours is refused there
with the usage error status, before Qt would look for one; Qt's own options
pass, and Qt takes them once the window opens on a display."""

import os
import subprocess
import tempfile
import unittest

from children import Children
from e2e_environment import PROGRAM, program_environment
from program_run import ProgramRun
from x_display import XDisplay

VERSION = os.environ["KV_E2E_VERSION"]
USAGE_ERROR = 2

# arguments, with a display (offscreen) or none, exit status, stdout (exact or
# a part of it), stderr
CASES = [
    (["--version"], False, 0, f"kvdsp {VERSION}\n", ""),
    (["-v"], False, 0, f"kvdsp {VERSION}\n", ""),
    (["--help"], False, 0, "  -v, --version", ""),
    (["-h"], False, 0, "Qt's options (-platform, -style, ...)", ""),
    (["--help-all"], False, 0, "  -h, --help", ""),
    # a Qt option before ours: not read as a run of letters that holds a v
    (["-reverse", "--version"], False, 0, f"kvdsp {VERSION}\n", ""),
    (["--bogus"], True, USAGE_ERROR, "", "kvdsp: Unknown option 'bogus'. See kvdsp --help.\n"),
    (["--bogus"], False, USAGE_ERROR, "", "kvdsp: Unknown option 'bogus'. See kvdsp --help.\n"),
    (["-bogus", "-style", "Fusion"], False, USAGE_ERROR, "", "kvdsp: Unknown option 'bogus'. See kvdsp --help.\n"),
    # Qt's options, with their values, pass where there is no display
    (["-display", ":9", "-style", "Fusion", "-stylesheet=none.qss", "-qwindowtitle", "kvdsp", "-reverse",
      "--platform", "xcb", "--version"], False, 0, f"kvdsp {VERSION}\n", ""),
    (["-platform", "offscreen", "receivers.ini"], False, USAGE_ERROR, "",
     "kvdsp: Unknown argument 'receivers.ini'. See kvdsp --help.\n"),
]


class CommandLine(unittest.TestCase):
    def test_answers(self):
        with tempfile.TemporaryDirectory(prefix="kv-e2e-cli-") as scratch:
            for arguments, display, status, out, err in CASES:
                with self.subTest(arguments=arguments):
                    environment = program_environment(scratch)
                    environment.pop("DISPLAY", None)
                    environment.pop("WAYLAND_DISPLAY", None)
                    # xcb without a display: Qt would abort at its application object
                    environment["QT_QPA_PLATFORM"] = "offscreen" if display else "xcb"
                    run = subprocess.run([PROGRAM, *arguments], env=environment, stdin=subprocess.DEVNULL,
                                         capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, status, run.stderr)
                    if out.endswith("\n"):
                        self.assertEqual(run.stdout, out)
                    else:
                        self.assertIn(out, run.stdout)
                    self.assertEqual(run.stderr, err)

    def test_qt_takes_its_options_on_a_display(self):
        """The window opens with Qt's options given: -qwindowtitle names it."""
        children = Children()
        self.addCleanup(children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-cli-")
        self.addCleanup(scratch.cleanup)
        display = XDisplay(children)
        run = ProgramRun(children, display, scratch.name, program_environment(scratch.name),
                         arguments=["-display", display.name, "-style", "Fusion", "-qwindowtitle", "Titled by Qt"])
        window = run.wait_for_window("Titled by Qt", 30)
        run.close_window(window)
        self.assertEqual(run.wait_for_exit(), 0, run.output()[1])


if __name__ == "__main__":
    unittest.main()
