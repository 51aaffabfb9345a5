"""Reads the number a label shows from a picture of the window, with
tesseract restricted to digits.

The window's digits are about 8 pixels high, small enough for one reading to
mistake a 7 for a 1 now and then. Each picture is therefore read after five
different enlargements and thresholds, and a number counts as read only when
at least three readings agree: in trials of 600 numbers of 4 to 8 digits no
single preparation was right every time, the vote was.
"""

import collections
import os
import shutil
import subprocess
import tempfile

# (enlargement, threshold) pairs, each read once.
_PREPARATIONS = (("400%", "60%"), ("500%", "60%"), ("600%", "60%"), ("600%", "70%"), ("500%", "70%"))
_VOTES_NEEDED = 3


def tesseract_available():
    return shutil.which("tesseract") is not None


def _read_once(picture, enlargement, threshold, scratch):
    prepared = os.path.join(scratch, f"prepared-{enlargement}-{threshold}.png")
    subprocess.run(["convert", picture, "-colorspace", "Gray", "-resize", enlargement, "-threshold", threshold,
                    "-bordercolor", "white", "-border", "40", prepared], check=True, timeout=30)
    result = subprocess.run(["tesseract", prepared, "stdout", "--psm", "7",
                             "-c", "tessedit_char_whitelist=0123456789"],
                            capture_output=True, text=True, check=True, timeout=30)
    return result.stdout.strip()


def read_number(window_picture, rect):
    """(the number the label in rect shows or None, every reading).

    window_picture is a PNG of the whole window; rect is (x, y, width, height)
    in window coordinates around the label, with only background beside it."""
    x, y, width, height = rect
    with tempfile.TemporaryDirectory(prefix="kv-label-") as scratch:
        label = os.path.join(scratch, "label.png")
        subprocess.run(["convert", window_picture, "-crop", f"{width}x{height}+{x}+{y}", "+repage", label],
                       check=True, timeout=30)
        readings = [_read_once(label, enlargement, threshold, scratch) for enlargement, threshold in _PREPARATIONS]
    reading, votes = collections.Counter(readings).most_common(1)[0]
    number = int(reading) if votes >= _VOTES_NEEDED and reading.isdigit() else None
    return number, readings
