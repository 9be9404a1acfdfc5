#!/usr/bin/env python3
"""Draws Rousely's icons and donation-button bitmaps, makes its built-in alarm tone, and writes
them into res/.

The build does not run this: the files it writes are kept in the tree. Run it again after
changing a picture:  python3 tools/make_resources/make_resources.py [res-dir]
Only the standard library is used (struct and zlib for the 256-pixel PNG image).
The tone comes out the same at every run: no randomness, only arithmetic.
"""

import math
import os
import struct
import sys
import zlib

GREEN = (46, 158, 62)
RED = (210, 58, 47)
AMBER = (255, 184, 0)
INK = (40, 40, 48)
FACE = (250, 250, 246)


# ---------------------------------------------------------------------------------------------
# Icons: an alarm clock (two bells, a coloured rim, a white face with hands, two feet), drawn in
# unit coordinates and rendered with supersampling so every size is anti-aliased.

def _dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def _clock_shapes(rim):
    dark_rim = tuple(int(c * 0.62) for c in rim)
    cx, cy = 0.5, 0.56
    # Painted in order: later shapes cover earlier ones.
    return [
        ("seg", (0.33, 0.80, 0.19, 0.96, 0.055), INK),          # left foot
        ("seg", (0.67, 0.80, 0.81, 0.96, 0.055), INK),          # right foot
        ("circle", (0.21, 0.21, 0.165), dark_rim),              # bells, outlined
        ("circle", (0.79, 0.21, 0.165), dark_rim),
        ("circle", (0.21, 0.21, 0.125), rim),
        ("circle", (0.79, 0.21, 0.125), rim),
        ("circle", (cx, cy, 0.43), dark_rim),                   # rim with a dark edge
        ("circle", (cx, cy, 0.395), rim),
        ("circle", (cx, cy, 0.29), FACE),                       # face
        ("seg", (cx, cy, cx, cy - 0.21, 0.045), INK),           # minute hand at twelve
        ("seg", (cx, cy, cx + 0.15, cy + 0.07, 0.055), INK),    # hour hand near four
        ("circle", (cx, cy, 0.05), rim),                        # hub
    ]


def _warning_badge():
    """A warning triangle with an exclamation mark in the bottom-right corner, over the clock."""
    return [
        ("tri", ((0.74, 0.36), (0.43, 1.0), (1.05, 1.0)), INK),     # dark edge
        ("tri", ((0.74, 0.45), (0.50, 0.955), (0.98, 0.955)), AMBER),
        ("seg", (0.74, 0.60, 0.74, 0.78, 0.085), INK),               # the mark
        ("circle", (0.74, 0.875, 0.048), INK),
    ]


def _inside_triangle(points, x, y):
    (ax, ay), (bx, by), (cx, cy) = points
    d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
    d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
    d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def _inside(shape, x, y):
    kind, p, _ = shape
    if kind == "circle":
        return (x - p[0]) ** 2 + (y - p[1]) ** 2 <= p[2] ** 2
    if kind == "tri":
        return _inside_triangle(p, x, y)
    return _dist_to_segment(x, y, p[0], p[1], p[2], p[3]) <= p[4] / 2


def render_clock(size, rim, warning=False):
    """RGBA rows, top row first."""
    shapes = _clock_shapes(rim) + (_warning_badge() if warning else [])
    ss = 4 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = (px + (sx + 0.5) / ss) / size
                    y = (py + (sy + 0.5) / ss) / size
                    colour = None
                    for shape in shapes:
                        if _inside(shape, x, y):
                            colour = shape[2]
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = ss * ss
            if a:
                # Colour averaged over the covered samples, alpha the covered share (straight alpha).
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_bmp_image(rows):
    """One icon image in the BMP form: header with double height, BGRA bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_image(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def write_ico(path, images):
    """images: list of (size, bytes); 256-pixel images are PNG, the others BMP form."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def clock_icon(sizes, rim, warning=False):
    images = []
    for size in sizes:
        rows = render_clock(size, rim, warning)
        images.append((size, png_image(rows) if size >= 256 else icon_bmp_image(rows)))
    return images


# ---------------------------------------------------------------------------------------------
# Donation button bitmaps, 62 x 31: a rounded button with "Donate" in a small built-in font.

FONT = {  # 5 x 7 glyphs, one string per row, '#' set
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
}

BUTTON_W, BUTTON_H = 62, 31
BACKGROUND = (240, 240, 240)


def _rounded_inside(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def draw_button(fill, border, text_colour, pressed=False, focus=False):
    """RGB rows, top row first."""
    img = [[BACKGROUND] * BUTTON_W for _ in range(BUTTON_H)]
    for y in range(BUTTON_H):
        for x in range(BUTTON_W):
            if _rounded_inside(x, y, 1, 1, BUTTON_W - 2, BUTTON_H - 2, 8):
                inner = _rounded_inside(x, y, 3, 3, BUTTON_W - 4, BUTTON_H - 4, 6)
                img[y][x] = fill if inner else border
    if pressed:
        # A shadow along the top and left inner edge reads as pushed in.
        shadow = tuple(int(c * 0.8) for c in fill)
        for y in range(3, BUTTON_H - 3):
            for x in range(3, BUTTON_W - 3):
                if img[y][x] == fill and not _rounded_inside(x - 2, y - 2, 3, 3, BUTTON_W - 4, BUTTON_H - 4, 6):
                    img[y][x] = shadow
    text = "Donate"
    advance = 7  # 5 columns, a bold column, a gap
    width = advance * len(text) - 1
    left = (BUTTON_W - width) // 2 + (1 if pressed else 0)
    top = (BUTTON_H - 7) // 2 + (1 if pressed else 0)
    for i, ch in enumerate(text):
        for gy, line in enumerate(FONT[ch]):
            for gx, bit in enumerate(line):
                if bit == "#":
                    for bold in (0, 1):
                        img[top + gy][left + i * advance + gx + bold] = text_colour
    if focus:
        for x in range(6, BUTTON_W - 6):
            if x % 2 == 0:
                img[5][x] = text_colour
                img[BUTTON_H - 6][x] = text_colour
        for y in range(5, BUTTON_H - 5):
            if y % 2 == 1:
                img[y][5] = text_colour
                img[y][BUTTON_W - 6] = text_colour
    return img


def write_bmp24(path, img):
    h, w = len(img), len(img[0])
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def write_bmp8(path, img):
    h, w = len(img), len(img[0])
    palette = sorted({pixel for row in img for pixel in row})
    assert len(palette) <= 256
    index = {colour: i for i, colour in enumerate(palette)}
    stride = (w + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):
        line = bytearray(index[p] for p in row)
        line += bytes(stride - len(line))
        pixels += line
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, len(palette), len(palette))
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + table + pixels)


# ---------------------------------------------------------------------------------------------
# The built-in alarm: a soft chime rising through a major chord (C5 E5 G5 C6), each note a sine
# with two quiet overtones, a short attack and a long fade, so it wakes without startling.
# Looped by the program; it starts and ends in silence, so the loop has no click.

TONE_RATE = 22050
TONE_SECONDS = 2.0
TONE_NOTES = [(523.25, 0.00), (659.26, 0.22), (783.99, 0.44), (1046.50, 0.66)]


def render_tone():
    """16-bit mono samples of one round of the chime."""
    count = int(TONE_RATE * TONE_SECONDS)
    mix = [0.0] * count
    for frequency, start in TONE_NOTES:
        first = int(start * TONE_RATE)
        for i in range(first, count):
            t = (i - first) / TONE_RATE
            attack = min(1.0, t / 0.012)
            envelope = attack * math.exp(-t * 3.2)
            phase = 2 * math.pi * frequency * t
            mix[i] += envelope * (math.sin(phase) + 0.25 * math.sin(2 * phase) + 0.08 * math.sin(3 * phase))
    # A short fade at the very end brings the last note's tail to silence before the loop restarts.
    fade = int(0.25 * TONE_RATE)
    for k in range(fade):
        mix[count - 1 - k] *= k / fade
    peak = max(abs(v) for v in mix)
    scale = 0.7 * 32767 / peak
    return [int(round(v * scale)) for v in mix]


def write_wav(path, samples, rate):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    riff = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(riff)) + riff)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    res = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "res")
    # Every size Windows asks for between 100 % and 200 % scaling (small icons 16 to 32, large ones
    # 32 to 64) and the Start menu's 256. The application icon's images are the green tray icon's.
    green = clock_icon(ICON_SIZES, GREEN)
    write_ico(os.path.join(res, "alarm_on.ico"), green)
    write_ico(os.path.join(res, "alarm_off.ico"), clock_icon(ICON_SIZES, RED))
    write_ico(os.path.join(res, "rousely.ico"), green)
    # The green clock with a warning sign: an alarm will ring, but something stands in its way.
    write_ico(os.path.join(res, "alarm_warning.ico"), clock_icon(ICON_SIZES, GREEN, warning=True))

    gold, navy = (255, 196, 57), (0, 48, 135)
    border = (205, 140, 20)
    write_bmp8(os.path.join(res, "paypal_u.bmp"), draw_button(gold, border, navy))
    write_bmp24(os.path.join(res, "paypal_d.bmp"), draw_button((235, 170, 30), border, navy, pressed=True))
    write_bmp8(os.path.join(res, "paypal_f.bmp"), draw_button(gold, border, navy, focus=True))
    write_bmp8(os.path.join(res, "paypal_x.bmp"), draw_button((212, 212, 212), (160, 160, 160), (138, 138, 138)))

    write_wav(os.path.join(res, "alarm.wav"), render_tone(), TONE_RATE)


if __name__ == "__main__":
    main()
