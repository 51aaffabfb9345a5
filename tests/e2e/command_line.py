"""The program's command line: --help and --version print and exit where
there is no display at all; Qt's own options are taken by Qt, and any other
argument is refused with the usage error status."""

import os
import subprocess
import tempfile
import unittest

from e2e_environment import PROGRAM, program_environment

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
                    if display:
                        environment["QT_QPA_PLATFORM"] = "offscreen"
                    run = subprocess.run([PROGRAM, *arguments], env=environment, stdin=subprocess.DEVNULL,
                                         capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, status, run.stderr)
                    if out.endswith("\n"):
                        self.assertEqual(run.stdout, out)
                    else:
                        self.assertIn(out, run.stdout)
                    self.assertEqual(run.stderr, err)


if __name__ == "__main__":
    unittest.main()
