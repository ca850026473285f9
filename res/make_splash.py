#!/usr/bin/env python3
"""Draws the splash picture into res/splash.bmp (run by hand; the output is
kept in the tree): 300 by 200 pixels, 8 bits with a palette of its own."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 300, 200


def palette():
    colours = []
    for i in range(128):  # background: night blue to a lighter blue
        t = i / 127
        colours.append((int(20 + 50 * t), int(30 + 80 * t), int(70 + 120 * t)))
    for i in range(64):  # the mark: white to pale blue
        t = i / 63
        colours.append((int(255 - 60 * t), int(255 - 30 * t), 255))
    for i in range(64):  # the ring: amber
        t = i / 63
        colours.append((int(250 - 40 * t), int(170 - 50 * t), int(40 + 10 * t)))
    return colours


def pixel(x, y):
    cx, cy = WIDTH / 2, HEIGHT / 2 - 6
    r = math.hypot(x - cx, y - cy)
    if 70 <= r <= 76:
        return 192 + min(63, int(abs(r - 73) * 20))
    # A broad "V": two strokes meeting below the centre.
    top, bottom = cy - 45, cy + 45
    if top <= y <= bottom:
        t = (y - top) / (bottom - top)
        half = 48 * (1 - t) + 4
        stroke = 13 - 5 * t
        for side in (-1, 1):
            edge = cx + side * half
            if abs(x - edge) <= stroke:
                return 128 + min(63, int(t * 40 + abs(x - edge) * 2))
    return min(127, int(127 * y / (HEIGHT - 1)))


def main():
    colours = palette()
    stride = (WIDTH + 3) & ~3
    rows = bytearray()
    for y in reversed(range(HEIGHT)):
        row = bytes(pixel(x, y) for x in range(WIDTH))
        rows += row + bytes(stride - WIDTH)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in colours)
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835,
                         len(colours), 0)
    offset = 14 + len(header) + len(table)
    filehead = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    with open(os.path.join(HERE, "splash.bmp"), "wb") as out:
        out.write(filehead + header + table + rows)


if __name__ == "__main__":
    main()
