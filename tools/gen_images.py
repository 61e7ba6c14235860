#!/usr/bin/env python3
"""Draws the executable's icons and bitmaps and writes them as .ico and .bmp files.

usage: gen_images.py OUTPUT_DIR

Writes app.ico (icon group 1), state_132.ico to state_134.ico (feature states,
16 and 20 pixels), flags.bmp (bitmap 170: the 50 x 34 national flags side by
side in the order of their numbers, 138 first), logo.bmp (bitmap 164) and
banner.bmp (bitmap 166). Pure Python, so the build needs nothing beyond the
interpreter.
"""
import math
import os
import struct
import sys

LOGO_SIZE = (200, 88)      # 133 x 54 dialog units at 6 x 13 font base units
BANNER_SIZE = (600, 150)   # 400 x 92 dialog units
FLAG_SIZE = (50, 34)
DIALOG_FACE = (212, 208, 200)


class Canvas:
    """RGBA pixels, top row first; shapes are filled by pixel-centre sampling."""

    def __init__(self, width, height, colour=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [[tuple(colour) for _ in range(width)] for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour if len(colour) == 4 else tuple(colour) + (255,)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                self.put(x, y, colour)

    def polygon(self, points, colour):
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(math.ceil(max(ys))) + 1)):
            cy = y + 0.5
            crossings = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= cy < yb) or (yb <= cy < ya):
                    crossings.append(xa + (cy - ya) * (xb - xa) / (yb - ya))
            crossings.sort()
            for left, right in zip(crossings[0::2], crossings[1::2]):
                for x in range(max(0, int(math.ceil(left - 0.5))), min(self.width, int(math.ceil(right - 0.5)))):
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)

    def disc(self, cx, cy, radius, colour, inner=0.0):
        for y in range(max(0, int(cy - radius)), min(self.height, int(cy + radius) + 1)):
            for x in range(max(0, int(cx - radius)), min(self.width, int(cx + radius) + 1)):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if inner <= d <= radius:
                    self.put(x, y, colour)

    def star(self, cx, cy, radius, colour, turn=0.0):
        points = []
        for i in range(10):
            r = radius if i % 2 == 0 else radius * 0.382
            a = math.radians(-90 + 36 * i + turn)
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        self.polygon(points, colour)

    def frame(self, colour):
        self.rect(0, 0, self.width, 1, colour)
        self.rect(0, self.height - 1, self.width, self.height, colour)
        self.rect(0, 0, 1, self.height, colour)
        self.rect(self.width - 1, 0, self.width, self.height, colour)


# --- file formats -----------------------------------------------------------
# Every image is stored with a palette: 4-bit icons and RLE8-compressed bitmaps
# keep the resources a small part of the size-limited executable.

def palette_of(canvas, limit, padded=True):
    colours = sorted({p[:3] for row in canvas.pixels for p in row})
    if len(colours) > limit:
        sys.exit(f"gen_images: an image uses {len(colours)} colours, at most {limit} fit its palette")
    if padded:
        colours += [(0, 0, 0)] * (limit - len(colours))
    return colours, {c: i for i, c in enumerate(colours)}


def palette_bytes(colours):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours)


def nibble_rows(canvas, index):
    """Bottom-up rows of a 4-bit DIB, each padded to four bytes."""
    rows = []
    for row in reversed(canvas.pixels):
        values = [index[p[:3]] for p in row] + [0] * (len(row) % 2)
        data = bytes((values[i] << 4) | values[i + 1] for i in range(0, len(values), 2))
        rows.append(data + b"\0" * ((-len(data)) % 4))
    return b"".join(rows)


def and_mask(canvas):
    """1-bit transparency mask, set where a pixel is transparent."""
    stride = ((canvas.width + 31) // 32) * 4
    rows = []
    for row in reversed(canvas.pixels):
        data = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] < 128:
                data[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(data))
    return b"".join(rows)


def icon_image(canvas):
    colours, index = palette_of(canvas, 16)
    header = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    return header + palette_bytes(colours) + nibble_rows(canvas, index) + and_mask(canvas)


def write_ico(path, canvases):
    images = [icon_image(c) for c in canvases]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.width % 256, canvas.height % 256, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(path, "wb") as f:
        f.write(out)


def rle8(canvas, index):
    """BI_RLE8 data: every row as runs of one palette index, bottom row first."""
    out = bytearray()
    for row in reversed(canvas.pixels):
        x = 0
        while x < len(row):
            value, run = index[row[x][:3]], 1
            while x + run < len(row) and run < 255 and index[row[x + run][:3]] == value:
                run += 1
            out += bytes((run, value))
            x += run
        out += b"\0\0"
    return bytes(out[:-2] + b"\0\1")


def write_bmp(path, canvas):
    """An 8-bit BI_RLE8 bitmap whose palette holds only the colours it uses."""
    colours, index = palette_of(canvas, 256, padded=False)
    pixels = rle8(canvas, index)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 8, 1, len(pixels), 2835, 2835,
                       len(colours), 0)
    offset = 14 + len(info) + 4 * len(colours)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette_bytes(colours) + pixels)


# --- flags --------------------------------------------------------------------

RED, WHITE, BLUE = (206, 17, 38), (255, 255, 255), (0, 57, 166)


def stripes(canvas, colours, vertical=False, weights=None):
    weights = weights or [1] * len(colours)
    total, start = sum(weights), 0
    extent = canvas.width if vertical else canvas.height
    for colour, weight in zip(colours, weights):
        end = start + weight
        a, b = round(extent * start / total), round(extent * end / total)
        if vertical:
            canvas.rect(a, 0, b, canvas.height, colour)
        else:
            canvas.rect(0, a, canvas.width, b, colour)
        start = end


def nordic_cross(canvas, field, cross, border=None):
    canvas.rect(0, 0, canvas.width, canvas.height, field)
    cx, cy = canvas.width * 0.36, canvas.height / 2
    if border:
        canvas.rect(cx - 6, 0, cx + 6, canvas.height, border)
        canvas.rect(0, cy - 6, canvas.width, cy + 6, border)
    canvas.rect(cx - 3, 0, cx + 3, canvas.height, cross)
    canvas.rect(0, cy - 3, canvas.width, cy + 3, cross)


def union_jack(canvas, x0, x1):
    w, h = x1 - x0, canvas.height
    canvas.rect(x0, 0, x1, h, (1, 33, 105))
    canvas.line(x0, 0, x1, h, 6, WHITE)
    canvas.line(x0, h, x1, 0, 6, WHITE)
    canvas.line(x0, 0, x1, h, 2, (200, 16, 46))
    canvas.line(x0, h, x1, 0, 2, (200, 16, 46))
    canvas.rect(x0 + w / 2 - 4, 0, x0 + w / 2 + 4, h, WHITE)
    canvas.rect(x0, h / 2 - 4, x1, h / 2 + 4, WHITE)
    canvas.rect(x0 + w / 2 - 2, 0, x0 + w / 2 + 2, h, (200, 16, 46))
    canvas.rect(x0, h / 2 - 2, x1, h / 2 + 2, (200, 16, 46))


def stars_and_stripes(canvas, x0, x1):
    h = canvas.height
    for i in range(13):
        canvas.rect(x0, round(h * i / 13), x1, round(h * (i + 1) / 13), (178, 34, 52) if i % 2 == 0 else WHITE)
    canton_w, canton_h = (x1 - x0) * 0.45, round(h * 7 / 13)
    canvas.rect(x0, 0, x0 + canton_w, canton_h, (60, 59, 110))
    for row in range(4):
        for col in range(3):
            canvas.rect(x0 + 2 + col * 4, 2 + row * 4.5, x0 + 3 + col * 4, 3 + row * 4.5, WHITE)


def flag_english(c):
    union_jack(c, 0, 25)
    stars_and_stripes(c, 25, 50)


def flag_china(c):
    c.rect(0, 0, c.width, c.height, (222, 41, 16))
    yellow = (255, 222, 0)
    c.star(8.5, 8.5, 6, yellow)
    for x, y in ((17, 3.5), (20, 7), (20, 11.5), (17, 15)):
        c.star(x, y, 2, yellow, turn=20)


def flag_japan(c):
    c.rect(0, 0, c.width, c.height, WHITE)
    c.disc(25, 17, 10, (188, 0, 45))


def flag_czech(c):
    stripes(c, [WHITE, (215, 20, 26)])
    c.polygon([(0, 0), (25, 17), (0, 34)], (17, 69, 126))


def flag_portugal(c):
    stripes(c, [(0, 102, 0), (255, 0, 0)], vertical=True, weights=[2, 3])
    c.disc(20, 17, 8, (255, 204, 0), inner=5.5)
    c.rect(17, 13, 23, 21, WHITE)
    c.rect(18, 14, 22, 20, (255, 0, 0))


def flag_turkey(c):
    c.rect(0, 0, c.width, c.height, (227, 10, 23))
    c.disc(18, 17, 9, WHITE)
    c.disc(20.5, 17, 7.2, (227, 10, 23))
    c.star(30, 17, 4.5, WHITE, turn=-90)


def flag_taiwan(c):
    c.rect(0, 0, c.width, c.height, (254, 0, 0))
    c.rect(0, 0, 25, 17, (0, 0, 149))
    for i in range(12):
        a = math.radians(i * 30)
        c.line(12.5, 8.5, 12.5 + 7 * math.cos(a), 8.5 + 7 * math.sin(a), 1.6, WHITE)
    c.disc(12.5, 8.5, 4, WHITE)


def flag_korea(c):
    c.rect(0, 0, c.width, c.height, WHITE)
    red, blue, black = (205, 46, 58), (0, 71, 160), (0, 0, 0)
    c.disc(25, 17, 8.5, blue)
    for y in range(c.height):
        for x in range(c.width):
            px, py = x + 0.5 - 25, y + 0.5 - 17
            if math.hypot(px, py) > 8.5:
                continue
            upper = py < 0
            # The two small half-discs of the yin-yang sit on the horizontal axis.
            if math.hypot(px + 4.25, py) < 4.25:
                upper = True
            elif math.hypot(px - 4.25, py) < 4.25:
                upper = False
            if upper:
                c.put(x, y, red)
    for cx, cy, angle in ((8, 6, 35), (42, 28, 35), (42, 6, -35), (8, 28, -35)):
        for k in range(3):
            offset = (k - 1) * 2.6
            a = math.radians(angle)
            dx, dy = math.cos(a) * 3.5, math.sin(a) * 3.5
            ox, oy = -math.sin(a) * offset, math.cos(a) * offset
            c.line(cx + ox - dx, cy + oy - dy, cx + ox + dx, cy + oy + dy, 1.5, black)


FLAGS = {
    138: lambda c: stripes(c, [(0, 85, 164), WHITE, (239, 65, 53)], vertical=True),
    139: flag_english,
    140: lambda c: stripes(c, [(170, 21, 27), (241, 191, 0), (170, 21, 27)], weights=[1, 2, 1]),
    141: lambda c: stripes(c, [(0, 0, 0), (221, 0, 0), (255, 206, 0)]),
    142: lambda c: nordic_cross(c, (0, 106, 167), (254, 204, 0)),
    149: lambda c: stripes(c, [(0, 146, 70), WHITE, (206, 43, 55)], vertical=True),
    150: flag_china,
    151: flag_japan,
    156: flag_czech,
    159: lambda c: nordic_cross(c, (186, 12, 47), (0, 32, 91), border=WHITE),
    160: flag_portugal,
    161: flag_turkey,
    162: lambda c: stripes(c, [WHITE, (0, 57, 166), (213, 43, 30)]),
    167: flag_taiwan,
    168: flag_korea,
}


def draw_flag(number):
    canvas = Canvas(*FLAG_SIZE)
    FLAGS[number](canvas)
    # A thin frame keeps light flags apart from a white list background.
    canvas.frame((96, 96, 96))
    return canvas


def draw_flag_strip():
    """Every flag side by side, in the order of their numbers: one bitmap instead of
    fifteen icons, a fifth of their bytes."""
    width, height = FLAG_SIZE
    strip = Canvas(width * len(FLAGS), height)
    for i, number in enumerate(sorted(FLAGS)):
        flag = draw_flag(number)
        for y in range(height):
            strip.pixels[y][i * width:(i + 1) * width] = flag.pixels[y]
    return strip


# --- state icons and application icon -----------------------------------------

def draw_state(size, kind):
    canvas = Canvas(size, size)
    m = 2 if size >= 20 else 1
    fill = (192, 192, 192) if kind == "required" else WHITE
    canvas.rect(m, m, size - m, size - m, (64, 64, 64))
    canvas.rect(m + 1, m + 1, size - m - 1, size - m - 1, fill)
    if kind != "empty":
        colour = (0, 160, 0) if kind == "selected" else (112, 112, 112)
        a, b = m + 3, size - m - 3
        canvas.line(a, a, b, b, size / 7, colour)
        canvas.line(a, b, b, a, size / 7, colour)
    return canvas


def draw_app_icon(size):
    canvas = Canvas(size, size)
    s = size / 32
    # A carton with a green arrow going into it: a package being installed.
    canvas.polygon([(3 * s, 14 * s), (29 * s, 14 * s), (29 * s, 30 * s), (3 * s, 30 * s)], (176, 122, 60))
    canvas.polygon([(3 * s, 14 * s), (8 * s, 9 * s), (24 * s, 9 * s), (29 * s, 14 * s)], (210, 160, 95))
    canvas.rect(3 * s, 20 * s, 29 * s, 21.5 * s, (120, 80, 35))
    canvas.polygon([(12 * s, 1 * s), (20 * s, 1 * s), (20 * s, 10 * s), (25 * s, 10 * s),
                    (16 * s, 19 * s), (7 * s, 10 * s), (12 * s, 10 * s)], (0, 150, 40))
    return canvas


# --- logo and banner -----------------------------------------------------------

def draw_voxa(canvas, x, y, height, colour):
    """The word VOXA in thick strokes, letters height tall, starting at x, y."""
    w, t = height * 0.7, height * 0.16
    canvas.line(x, y, x + w / 2, y + height, t, colour)
    canvas.line(x + w, y, x + w / 2, y + height, t, colour)
    x += w + height * 0.2
    canvas.disc(x + w / 2, y + height / 2, height / 2, colour, inner=height / 2 - t)
    x += w + height * 0.3
    canvas.line(x, y, x + w, y + height, t, colour)
    canvas.line(x + w, y, x, y + height, t, colour)
    x += w + height * 0.2
    canvas.line(x, y + height, x + w / 2, y, t, colour)
    canvas.line(x + w, y + height, x + w / 2, y, t, colour)
    canvas.rect(x + w * 0.25, y + height * 0.6, x + w * 0.75, y + height * 0.6 + t * 0.8, colour)


def gradient(canvas, top, bottom, bands=32):
    for y in range(canvas.height):
        f = min(bands - 1, y * bands // canvas.height) / (bands - 1)
        colour = tuple(round(a + (b - a) * f) for a, b in zip(top, bottom))
        canvas.rect(0, y, canvas.width, y + 1, colour)


def draw_logo():
    canvas = Canvas(*LOGO_SIZE)
    gradient(canvas, (30, 60, 160), (77, 88, 210))
    draw_voxa(canvas, 22, 16, 44, (255, 255, 255))
    canvas.rect(22, 70, 178, 73, (255, 206, 0))
    canvas.frame((20, 30, 90))
    return canvas


def draw_banner():
    canvas = Canvas(*BANNER_SIZE)
    gradient(canvas, DIALOG_FACE, (77, 88, 210))
    for i, radius in enumerate((60, 45, 30)):
        canvas.disc(520, 75, radius, (255, 255, 255), inner=radius - 6 + i)
    canvas.polygon([(470, 60), (510, 60), (510, 40), (560, 75), (510, 110), (510, 90), (470, 90)], (0, 150, 40))
    draw_voxa(canvas, 30, 45, 60, (30, 60, 160))
    canvas.rect(30, 118, 420, 122, (255, 206, 0))
    return canvas


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "app.ico"), [draw_app_icon(s) for s in (16, 32, 48)])
    for number, kind in ((132, "selected"), (133, "empty"), (134, "required")):
        write_ico(os.path.join(out, f"state_{number}.ico"), [draw_state(s, kind) for s in (16, 20)])
    write_bmp(os.path.join(out, "flags.bmp"), draw_flag_strip())
    write_bmp(os.path.join(out, "logo.bmp"), draw_logo())
    write_bmp(os.path.join(out, "banner.bmp"), draw_banner())


if __name__ == "__main__":
    main()
