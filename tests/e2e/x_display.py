"""An Xvfb server of the test's own, and the X clients that act on it as a
user would: find a window, move the pointer and click, press keys, take a
picture of a window. There is no window manager unless a test starts one,
so a top-level window's position is also the position of its client area.
"""

import contextlib
import os
import select
import subprocess
import sys
import tempfile
import time

from window_image import WindowImage

SCREEN_GEOMETRY = "1024x768x24"
TOOL_TIMEOUT_S = 20


def _read_display_number(ready_read, timeout_s):
    """What Xvfb writes once it accepts clients: a free display number it
    picked, then a newline. The pipe stays open until the newline is in:
    Xvfb ends itself if its second write fails."""
    deadline = time.monotonic() + timeout_s
    written = b""
    while not written.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        readable, _, _ = select.select([ready_read], [], [], max(remaining, 0))
        if not readable:
            break
        chunk = os.read(ready_read, 64)
        if not chunk:
            break
        written += chunk
    return written.decode(errors="replace").strip()


class XDisplay:
    def __init__(self, children, start_timeout_s=20, screen=SCREEN_GEOMETRY):
        ready_read, ready_write = os.pipe()
        self._server_log = tempfile.TemporaryFile()
        try:
            self.server = children.start(
                ["Xvfb", "-displayfd", str(ready_write), "-screen", "0", screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(ready_write,), stdin=subprocess.DEVNULL,
                stdout=self._server_log, stderr=self._server_log)
            os.close(ready_write)
            ready_write = -1
            number = _read_display_number(ready_read, start_timeout_s)
        finally:
            os.close(ready_read)
            if ready_write >= 0:
                os.close(ready_write)
        if not number.isdigit():
            raise RuntimeError(f"Xvfb did not start within {start_timeout_s} s: {self.diagnosis()}")
        self.name = ":" + number

    def diagnosis(self):
        """Whether the server still runs, and what it has printed."""
        status = self.server.poll()
        self._server_log.seek(0)
        log = self._server_log.read().decode(errors="replace").strip()
        return (f"Xvfb {getattr(self, 'name', '')} {'runs' if status is None else f'ended with {status}'}; "
                f"its output:\n{log}")

    def environment(self):
        """The environment of a client of this server, and of none other."""
        environment = dict(os.environ, DISPLAY=self.name)
        environment.pop("XAUTHORITY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        return environment

    def run(self, *arguments):
        """Runs an X client to its end and returns what it printed."""
        result = subprocess.run(arguments, env=self.environment(), capture_output=True, text=True,
                                timeout=TOOL_TIMEOUT_S)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(arguments)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def find_window(self, title, process, timeout_s, visible=True):
        """The one window titled exactly title, shown (visible) or only
        created; fails early if process ends."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise RuntimeError(f"the program ended with status {process.returncode} before showing '{title}'")
            shown = ["--onlyvisible"] if visible else []
            found = subprocess.run(["xdotool", "search", *shown, "--name", f"^{title}$"],
                                   env=self.environment(), capture_output=True, text=True, timeout=TOOL_TIMEOUT_S)
            windows = found.stdout.split()
            if len(windows) == 1:
                return int(windows[0])
            if len(windows) > 1:
                raise RuntimeError(f"{len(windows)} windows titled '{title}'")
            time.sleep(0.1)
        raise RuntimeError(f"no window titled '{title}' within {timeout_s} s")

    def window_geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        fields = dict(line.split("=", 1) for line in
                      self.run("xdotool", "getwindowgeometry", "--shell", str(window)).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def frame_geometry(self, window):
        """(x, y, width, height) of the window's frame as its window manager
        reports it (_NET_FRAME_EXTENTS around the client area); None until
        the manager has framed it."""
        extents = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS").partition("=")[2]
        if not extents.strip():
            return None
        left, right, top, bottom = (int(value) for value in extents.split(","))
        info = dict(line.strip().split(": ", 1) for line in self.run("xwininfo", "-id", str(window)).splitlines()
                    if ": " in line)
        x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        width, height = int(info["Width"]), int(info["Height"])
        return x - left, y - top, width + left + right, height + top + bottom

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "30", *keys)

    def type_text(self, text):
        self.run("xdotool", "type", "--delay", "30", text)

    @contextlib.contextmanager
    def screen_on_failure(self, path):
        """Saves the whole screen to path if the block fails: a message box
        of the program's shows there too."""
        try:
            yield
        except BaseException:
            try:
                self.run("import", "-window", "root", path)
                print(f"screen at the failure: {path}", file=sys.stderr)
            except Exception as problem:
                print(f"no picture of the failure: {problem}", file=sys.stderr)
            raise

    def capture(self, window):
        """A picture of the window as it is on the screen now."""
        picture = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                                 env=self.environment(), capture_output=True, timeout=TOOL_TIMEOUT_S, check=True)
        return WindowImage.from_ppm(picture.stdout)
