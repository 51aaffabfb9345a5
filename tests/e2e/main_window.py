"""The program's window as a user sees it: where its controls are, what state
they show, and the mouse and keyboard actions on them.

The places are those the window lays its controls out at (ui/uMain.cpp), in
window coordinates: RadioPanel at (0, 0), DSPPanel at (185, 0); only the
controls the tests use are listed.
"""

import struct
import time

WINDOW_TITLE = "Kelvora DSP Example"
CLIENT_SIZE = (434, 263)

_RADIO_PANEL = (0, 0)
_DSP_PANEL = (185, 0)


def _in(panel, x, y, width, height):
    return (panel[0] + x, panel[1] + y, width, height)


CONTROLS = {
    "DeviceNumberSpinEdit": _in(_RADIO_PANEL, 88, 8, 41, 22),
    "OpenButton": _in(_RADIO_PANEL, 8, 40, 75, 25),
    "CloseButton": _in(_RADIO_PANEL, 88, 40, 75, 25),
    "FrequencyEdit": _in(_RADIO_PANEL, 64, 104, 73, 21),
    "VolumeTrackBar": _in(_RADIO_PANEL, 64, 136, 77, 25),
    "PowerCheckBox": _in(_RADIO_PANEL, 8, 240, 97, 17),
    "FMNButton": _in(_RADIO_PANEL, 56, 192, 41, 17),
    "FMWButton": _in(_RADIO_PANEL, 104, 192, 41, 17),
    "LSBButton": _in(_RADIO_PANEL, 8, 216, 41, 17),
    "SSGauge": _in(_RADIO_PANEL, 8, 160, 137, 9),
    "FileNameEdit": _in(_DSP_PANEL, 8, 8, 233, 21),
    "RecordButton": _in(_DSP_PANEL, 8, 144, 75, 25),
    "PlayButton": _in(_DSP_PANEL, 88, 144, 75, 25),
    "StopButton": _in(_DSP_PANEL, 168, 144, 75, 25),
    "Scope": _in(_DSP_PANEL, 8, 176, 233, 80),
}

# The buttons of the DSP panel with no stream, and while one runs.
IDLE = {"RecordButton": True, "PlayButton": True, "StopButton": False}
STREAMING = {"RecordButton": False, "PlayButton": False, "StopButton": True}

# Number labels are as wide as their text; these areas hold the widest
# number the tests expect and nothing but background beside it.
NUMBER_AREAS = {
    "BytesWrittenLabel": _in(_DSP_PANEL, 86, 71, 154, 15),
    "BytesReadLabel": _in(_DSP_PANEL, 86, 87, 154, 15),
}

# Enabled text is drawn black, disabled text light grey; the inside of a
# button holds nothing else but its face.
_DARKEST_ENABLED_TEXT = 100
_BUTTON_MARGIN = 4


def _inside(rect, margin):
    x, y, width, height = rect
    return (x + margin, y + margin, width - 2 * margin, height - 2 * margin)


def _centre(rect):
    x, y, width, height = rect
    return (x + width // 2, y + height // 2)


class MainWindowUser:
    """Acts on the shown window through the X server, as a user would."""

    def __init__(self, display, window):
        self.display = display
        self.window = window
        x, y, width, height = display.window_geometry(window)
        if (width, height) != CLIENT_SIZE:
            raise AssertionError(f"the window is {width}x{height}, not {CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}")
        self.origin = (x, y)

    def _on_screen(self, point):
        return (self.origin[0] + point[0], self.origin[1] + point[1])

    def click(self, control):
        self.display.click(*self._on_screen(_centre(CONTROLS[control])))

    def replace_text(self, control, text):
        """Selects the edit box's whole text and types text over it."""
        self.click(control)
        self.display.key("ctrl+a")
        self.display.type_text(text)

    def press(self, key):
        self.display.key(key)

    def picture(self):
        return self.display.capture(self.window)

    def enabled_buttons(self, picture, *buttons):
        return {button: picture.darkest(_inside(CONTROLS[button], _BUTTON_MARGIN)) < _DARKEST_ENABLED_TEXT
                for button in buttons}

    def wait_for_picture(self, condition, timeout_s, why):
        """The first picture of the window for which condition holds."""
        deadline = time.monotonic() + timeout_s
        while True:
            picture = self.picture()
            if condition(picture):
                return picture
            if time.monotonic() > deadline:
                raise AssertionError(f"{why}: not shown within {timeout_s} s")
            time.sleep(0.05)

    def wait_for_buttons(self, expected, timeout_s, why):
        """Waits until each named button shows the enabled state given for it."""
        deadline = time.monotonic() + timeout_s
        while True:
            shown = self.enabled_buttons(self.picture(), *expected)
            if shown == expected:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"{why}: after {timeout_s} s the buttons show enabled={shown}, "
                                     f"expected {expected}")
            time.sleep(0.05)

    def record_for(self, path, seconds, timeout_s):
        """Records seconds of the open receiver into path through Record and
        Stop; the file's samples (16-bit little-endian)."""
        self.replace_text("FileNameEdit", path)
        self.click("RecordButton")
        self.wait_for_buttons(STREAMING, timeout_s, f"recording {path}")
        time.sleep(seconds)
        self.click("StopButton")
        self.wait_for_buttons(IDLE, timeout_s, f"after recording {path}")
        with open(path, "rb") as file:
            data = file.read()
        return list(struct.unpack(f"<{len(data) // 2}h", data))

    def play_to_the_end(self, timeout_s):
        """Clicks Play and waits until the file has been played and the
        buttons show no stream again. A loaded machine may play a short file
        out before a picture shows the stream running, so the count of bytes
        read having moved shows that it ran as well."""
        bytes_read = self.picture().region(NUMBER_AREAS["BytesReadLabel"])
        self.click("PlayButton")
        self.wait_for_picture(
            lambda picture: self.enabled_buttons(picture, *STREAMING) == STREAMING
            or picture.region(NUMBER_AREAS["BytesReadLabel"]) != bytes_read, timeout_s, "after Play")
        self.wait_for_buttons(IDLE, timeout_s, "waiting for the playback to end")
