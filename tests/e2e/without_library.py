"""The real program with no radio library anywhere the loader looks: it
starts, shows its window, says once on stderr which folders it searched,
stays usable (Open finds no receiver), and exits with status 0 when its
window is closed.
"""

import os
import shutil
import tempfile
import unittest

from children import Children
from e2e_environment import PROGRAM, SIMULATOR_SEARCH_PATH, program_environment
from main_window import WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from x_display import XDisplay

START_TIMEOUT_S = 30


class WithoutLibrary(unittest.TestCase):
    def test_starts_and_closes_cleanly(self):
        children = Children()
        self.addCleanup(children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-nolib-")
        self.addCleanup(scratch.cleanup)

        # Beside the copy there is no KVAPI32.DLL for its RUNPATH ($ORIGIN) to
        # find, and LD_LIBRARY_PATH names an empty folder.
        program_dir = os.path.join(scratch.name, "bin")
        empty_dir = os.path.join(scratch.name, "empty")
        os.makedirs(program_dir)
        os.makedirs(empty_dir)
        program = shutil.copy2(PROGRAM, program_dir)

        display = XDisplay(children)
        run = ProgramRun(children, display, scratch.name,
                         program_environment(scratch.name, library_dir=empty_dir), program=program)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(display, window)
        user.wait_for_buttons({"OpenButton": True, "CloseButton": False}, START_TIMEOUT_S, "the window's first paint")

        # Without a library no receiver opens: Open stays usable, Close does
        # not become so.
        user.click("OpenButton")
        user.wait_for_buttons({"OpenButton": True, "CloseButton": False}, 5, "after Open without a library")

        run.close_window(window)
        status = run.wait_for_exit()
        stdout, stderr = run.output()
        self.assertEqual(status, 0, f"stderr:\n{stderr}")
        # LD_LIBRARY_PATH first, then the RUNPATH's folder beside the copy
        # (which a sanitizer's dlopen, not the program's, leaves unsearched).
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 1, f"stderr:\n{stderr}")
        self.assertTrue(lines[0].startswith(f"kvdsp: no receiver will open: KVAPI32.DLL did not load from {empty_dir}, "),
                        lines[0])
        if not SIMULATOR_SEARCH_PATH:
            self.assertIn(f", {program_dir}, ", lines[0])
        self.assertNotIn(", ., ", lines[0], "the current folder is searched")
        self.assertEqual(stdout, "", "the program wrote to stdout")


if __name__ == "__main__":
    unittest.main()
