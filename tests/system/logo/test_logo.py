"""The logo step on bitmap files written here: 24-bit, 8-bit with a palette and
top-down pictures appear as a topmost popup of their size centred on the
screen for five seconds, with a black frame, in the colours of the file
(build/screenshots/logo-*.png); truncated, lying or foreign files show no
window and the step returns at once."""

import os
import re
import struct
import subprocess
import unittest

from voxa_e2e import WineTestCase, windows_path

WS_POPUP, WS_VISIBLE, WS_EX_TOPMOST = 0x80000000, 0x10000000, 0x8
BLACK, YELLOW, BLUE = (0, 0, 0), (255, 255, 0), (0, 0, 255)
RED, GREEN = (255, 0, 0), (0, 255, 0)


def file_header(total, bits_offset):
    return b"BM" + struct.pack("<IHHI", total, 0, 0, bits_offset)


def info_header(width, height, bit_count, colours=0, compression=0, image_size=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bit_count, compression, image_size, 0, 0, colours, 0)


def bitmap_24(width, height, colour_at, top_down=False):
    """colour_at(x, y) in screen coordinates, y from the top."""
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for stored in range(height):
        y = stored if top_down else height - 1 - stored
        row = b"".join(bytes(reversed(colour_at(x, y))) for x in range(width))
        rows.append(row.ljust(stride, b"\0"))
    header = info_header(width, -height if top_down else height, 24)
    return file_header(14 + len(header) + stride * height, 14 + len(header)) + header + b"".join(rows)


def bitmap_8(width, height, palette, index_at):
    """A palette of len(palette) colours, declared by the colour count."""
    stride = (width + 3) // 4 * 4
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    rows = [bytes(index_at(x, height - 1 - stored) for x in range(width)).ljust(stride, b"\0")
            for stored in range(height)]
    header = info_header(width, height, 8, colours=len(palette))
    offset = 14 + len(header) + len(table)
    return file_header(offset + stride * height, offset) + header + table + b"".join(rows)


def halves(top, bottom, height):
    return lambda x, y: top if y < height // 2 else bottom


GOOD = {
    # name: (file bytes, width, height, [(x, y, colour) inside the frame])
    "logo-24bit": (bitmap_24(200, 100, halves(YELLOW, BLUE, 100)), 200, 100,
                   [(100, 20, YELLOW), (100, 80, BLUE), (1, 1, YELLOW), (198, 98, BLUE)]),
    "logo-8bit": (bitmap_8(120, 80, [BLACK, RED, GREEN, BLUE], lambda x, y: 1 + x * 3 // 120), 120, 80,
                  [(20, 40, RED), (60, 40, GREEN), (100, 40, BLUE), (1, 1, RED)]),
    "logo-topdown": (bitmap_24(64, 48, halves(GREEN, RED, 48), top_down=True), 64, 48,
                     [(32, 10, GREEN), (32, 38, RED)]),
}

_good_24 = GOOD["logo-24bit"][0]
BAD = {
    "truncated": _good_24[:-10],
    # The header promises 2000 x 1000 pixels; the file holds the bits of 200 x 100.
    "lying": _good_24[:14] + info_header(2000, 1000, 24) + _good_24[54:],
    "not-bm": b"XM" + _good_24[2:],
    "header-only": _good_24[:14],
    "rle8-past-end": (file_header(14 + 40 + 1024 + 10, 14 + 40 + 1024) + info_header(4, 4, 8, 0, 1, 500)
                      + bytes(1024) + bytes(10)),
}


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True).stdout
    return tuple(out[:3])


def capture(env, rect, name):
    """build/screenshots/NAME.png of the screen inside rect. Not through the
    driver's screenshot, which raises the window first: the logo's thread
    answers no message while the logo is shown."""
    os.makedirs(env.screenshots, exist_ok=True)
    path = os.path.join(env.screenshots, f"{name}.png")
    width, height = rect["right"] - rect["left"], rect["bottom"] - rect["top"]
    subprocess.run(["import", "-display", env.display, "-window", "root",
                    "-crop", f"{width}x{height}+{rect['left']}+{rect['top']}", "+repage", path],
                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True, timeout=60)
    return path


def probe_lines(process):
    return [line.split()[1:] for line in process.output().splitlines() if line.startswith("LOGO ")]


def facts(words):
    return dict(word.split("=", 1) for word in words if "=" in word)


class LogoWindow(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.probe = os.environ["VOXA_LOGO_PROBE"]
        cls.folder = os.path.join(os.path.dirname(cls.probe), "logo_files")
        os.makedirs(cls.folder, exist_ok=True)

    def write(self, name, data):
        path = os.path.join(self.folder, name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_pictures_show_centred_topmost_for_five_seconds(self):
        for name, (data, width, height, samples) in GOOD.items():
            with self.subTest(name=name):
                process = self.ui.start(self.probe, windows_path(self.write(name, data)))
                window = self.ui.wait_window(cls="Static", pid=process.pid)
                screen_w, screen_h = 1280, 1024  # the display wine-env.sh starts
                self.assertEqual((window.rect["left"], window.rect["top"]),
                                 ((screen_w - width) // 2, (screen_h - height) // 2))
                self.assertEqual((window.width, window.height), (width, height))
                self.assertEqual(window.style & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE)
                self.assertEqual(window.text, "")
                shot = capture(self.env, window.rect, name)
                for x, y in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1), (width // 2, 0)):
                    self.assertEqual(pixel(shot, x, y), BLACK, f"frame at ({x}, {y})")
                for x, y, colour in samples:
                    self.assertEqual(pixel(shot, x, y), colour, f"picture at ({x}, {y})")
                self.assertEqual(self.ui.wait_exit(process, timeout=30), 1, process.output())
                lines = probe_lines(process)
                self.assertEqual(facts(lines[0])["windows"], "1")
                seen = facts(lines[1])
                self.assertEqual(seen["class"].upper(), "STATIC")
                self.assertTrue(int(seen["exstyle"], 16) & WS_EX_TOPMOST, seen)
                self.assertEqual((int(seen["x"]), int(seen["y"]), int(seen["cx"]), int(seen["cy"])),
                                 ((screen_w - width) // 2, (screen_h - height) // 2, width, height))
                # Five seconds, give or take the tick count's granularity.
                self.assertGreaterEqual(int(seen["shown_ms"]), 4950, seen)

    def test_bad_files_show_nothing(self):
        for name, data in BAD.items():
            with self.subTest(name=name):
                process = self.ui.start(self.probe, windows_path(self.write(name, data)))
                self.assertEqual(self.ui.wait_exit(process, timeout=30), 0, process.output())
                self.assertEqual(facts(probe_lines(process)[0])["windows"], "0")

    def test_missing_file_shows_nothing(self):
        process = self.ui.start(self.probe, windows_path(os.path.join(self.folder, "absent.bmp")))
        self.assertEqual(self.ui.wait_exit(process, timeout=30), 0, process.output())


if __name__ == "__main__":
    unittest.main()
