"""A best-effort reading of the number in a label, for failure messages.

The window's digits are about 8 pixels high. Tesseract reads them right
most of the time, but in trials it took a 7 for a 1 now and then, and even
a vote of five differently prepared readings went wrong twice in under a
thousand numbers. The tests therefore decide by comparing pictures
(label_pictures.py) and only report this reading.
"""

import os
import shutil
import subprocess
import tempfile


def read_number(picture, rect):
    """What tesseract reads in rect (x, y, width, height) of the window
    picture (a PNG file), or why nothing could be read."""
    if shutil.which("tesseract") is None:
        return "(no reading: tesseract is not installed)"
    x, y, width, height = rect
    with tempfile.TemporaryDirectory(prefix="kv-label-") as scratch:
        prepared = os.path.join(scratch, "label.png")
        subprocess.run(["convert", picture, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                        "-colorspace", "Gray", "-resize", "500%", "-threshold", "60%",
                        "-bordercolor", "white", "-border", "40", prepared], check=True, timeout=30)
        result = subprocess.run(["tesseract", prepared, "stdout", "--psm", "7",
                                 "-c", "tessedit_char_whitelist=0123456789"],
                                capture_output=True, text=True, timeout=30)
    return result.stdout.strip() if result.returncode == 0 else f"(no reading: {result.stderr.strip()})"
