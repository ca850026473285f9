#!/usr/bin/env python3
"""Draws the payment module's About picture (vexo.bmp) and icon (vexo.ico)
into res/ (run by hand; the outputs are kept in the tree)."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def coin(x, y, cx, cy, radius):
    """Colour of a gold coin with a 'V' on it at (x, y), or None outside."""
    d = math.hypot(x - cx, y - cy)
    if d > radius:
        return None
    rim = d > radius * 0.82
    # The letter: two strokes meeting at the bottom.
    u = (x - cx) / radius
    v = (y - cy) / radius
    letter = -0.45 <= v <= 0.5 and abs(abs(u) - (0.5 - v) * 0.45) < 0.11
    if letter:
        return (40, 70, 120)
    shade = int(40 * (1 - d / radius))
    return (0, 150 + shade // 2, 200 + shade // 2) if rim else (30, 190 + shade, 235)


def write_bmp(path, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            b, g, r = pixel(x, y)
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        data += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def picture_pixel(x, y):
    # A pale blue field, three coins in a stack and a band below.
    colour = (250, 240, 228)
    for i, (cx, cy) in enumerate(((70, 60), (105, 85), (140, 60))):
        c = coin(x, y, cx, cy, 30 - i * 2)
        if c:
            colour = c
    if 130 <= y < 150:
        colour = (150, 90, 30) if (x // 8 + y // 8) % 2 else (170, 110, 50)
    return colour


def write_icon(path, size=32):
    rows = []
    mask_stride = ((size + 31) // 32) * 4
    mask_rows = []
    for y in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            c = coin(x + 0.5, y + 0.5, size / 2, size / 2, size / 2 - 1)
            if c is None:
                row += bytes((0, 0, 0, 0))
                mask[x // 8] |= 0x80 >> (x % 8)
            else:
                row += bytes(c) + b'\xff'
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    image = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    image += b''.join(rows) + b''.join(mask_rows)
    head = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, 'wb') as f:
        f.write(head + entry + image)


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'vexo.bmp'), 210, 150, picture_pixel)
    write_icon(os.path.join(HERE, 'vexo.ico'))
