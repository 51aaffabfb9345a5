"""The real program run on a test's X server: started with its output kept
in files, closed the way a window manager's close button closes it, and
waited for."""

import os
import subprocess

from e2e_environment import CLOSE_WINDOW, PROGRAM

EXIT_TIMEOUT_S = 30


class ProgramRun:
    def __init__(self, children, display, scratch_dir, environment, program=PROGRAM, arguments=()):
        self.display = display
        self.stdout_path = os.path.join(scratch_dir, "program.stdout")
        self.stderr_path = os.path.join(scratch_dir, "program.stderr")
        environment = dict(environment, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        with open(self.stdout_path, "wb") as stdout, open(self.stderr_path, "wb") as stderr:
            self.process = children.start([program, *arguments], env=environment, stdin=subprocess.DEVNULL,
                                          stdout=stdout, stderr=stderr)

    def output(self):
        """(stdout, stderr) as far as the program has written them."""
        def read(path):
            with open(path, errors="replace") as text:
                return text.read()
        return read(self.stdout_path), read(self.stderr_path)

    def wait_for_window(self, title, timeout_s):
        """The program's shown window titled title."""
        try:
            return self.display.find_window(title, self.process, timeout_s)
        except RuntimeError as problem:
            _, errors = self.output()
            raise AssertionError(f"{problem}; its stderr:\n{errors}\n{self.display.diagnosis()}") from None

    def close_window(self, window):
        self.display.run(CLOSE_WINDOW, str(window))

    def wait_for_exit(self, timeout_s=EXIT_TIMEOUT_S):
        """The exit status; AssertionError if it runs on past timeout_s."""
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout_s} s of its window's close") from None
