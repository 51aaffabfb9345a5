"""Whether the program's labels show given texts, decided by pictures: the
program's own window class (label_reference) shows the texts on the same X
server, and the labels' areas must match the real program's pixel for pixel.
Same class, style, fonts and screen: only a different text can differ."""

import subprocess
import time

from e2e_environment import CLOSE_WINDOW, LABEL_REFERENCE

REFERENCE_TITLE = "Label reference"
_PAINT_TIMEOUT_S = 20
_EXIT_TIMEOUT_S = 20


def reference_picture(children, display, environment, areas, texts):
    """A picture of the reference window once the labels named in texts
    (name -> text) are painted in their areas (name -> rect). Must not
    overlap another window: both windows open at the screen's centre."""
    process = children.start([LABEL_REFERENCE, *(f"{name}={text}" for name, text in texts.items())],
                             env=dict(environment, DISPLAY=display.name, QT_QPA_PLATFORM="xcb"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    window = display.find_window(REFERENCE_TITLE, process, _PAINT_TIMEOUT_S)
    deadline = time.monotonic() + _PAINT_TIMEOUT_S
    previous = None
    while True:
        picture = display.capture(window)
        # Painted when every label shows dark text and nothing changes any more.
        painted = all(picture.darkest(areas[name]) < 100 for name in texts)
        if painted and previous is not None and picture.rgb == previous.rgb:
            break
        if time.monotonic() > deadline:
            raise AssertionError(f"the reference window did not finish painting within {_PAINT_TIMEOUT_S} s")
        previous = picture
        time.sleep(0.1)
    display.run(CLOSE_WINDOW, str(window))
    _, errors = process.communicate(timeout=_EXIT_TIMEOUT_S)
    if process.returncode != 0:
        raise AssertionError(f"label_reference ended with status {process.returncode}: {errors}")
    return picture
