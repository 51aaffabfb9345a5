"""A picture of a window, as `import` writes it in binary PPM form, with the
few questions the tests ask of it."""

import re
import subprocess

_PPM_HEADER = re.compile(rb"P6\s+(\d+)\s+(\d+)\s+255\s")


class WindowImage:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    @classmethod
    def from_ppm(cls, data):
        header = _PPM_HEADER.match(data)
        if not header:
            raise ValueError("not an 8-bit binary PPM picture")
        width, height = int(header.group(1)), int(header.group(2))
        rgb = data[header.end():header.end() + width * height * 3]
        if len(rgb) != width * height * 3:
            raise ValueError("PPM picture cut short")
        return cls(width, height, rgb)

    def ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + self.rgb

    def save_ppm(self, path):
        with open(path, "wb") as file:
            file.write(self.ppm())

    def save_png(self, path):
        subprocess.run(["convert", "ppm:-", path], input=self.ppm(), check=True, timeout=30)

    def region(self, rect):
        """The RGB bytes of rect (x, y, width, height), row after row."""
        x, y, width, height = rect
        if x < 0 or y < 0 or x + width > self.width or y + height > self.height:
            raise ValueError(f"{rect} lies outside the {self.width}x{self.height} picture")
        rows = (self.rgb[((y + row) * self.width + x) * 3:((y + row) * self.width + x + width) * 3]
                for row in range(height))
        return b"".join(rows)

    def darkest(self, rect):
        """The lowest grey level (0 black .. 255 white) of any pixel in rect."""
        pixels = self.region(rect)
        return min((pixels[i] + pixels[i + 1] + pixels[i + 2]) // 3 for i in range(0, len(pixels), 3))

    def any_pixel(self, rect, test):
        """Whether test(red, green, blue) holds for some pixel in rect."""
        pixels = self.region(rect)
        return any(test(pixels[i], pixels[i + 1], pixels[i + 2]) for i in range(0, len(pixels), 3))
