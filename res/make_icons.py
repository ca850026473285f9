#!/usr/bin/env python3
"""Draws the program's icons and cursors into res/ (run by hand; the
outputs are kept in the tree)."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp_image(size, pixels, bits):
    """pixels[y][x] is (b, g, r, a) for 32 bits or 0/1/None (None =
    transparent) for 1 bit.  Returns the BITMAPINFOHEADER image data."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         2 if bits == 1 else 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        mask = bytearray(mask_stride)
        if bits == 32:
            row = bytearray()
            for x in range(size):
                b, g, r, a = pixels[y][x]
                row += bytes((b, g, r, a))
                if a == 0:
                    mask[x // 8] |= 0x80 >> (x % 8)
        else:
            row = bytearray(mask_stride)
            for x in range(size):
                p = pixels[y][x]
                if p is None:
                    mask[x // 8] |= 0x80 >> (x % 8)
                elif p:
                    row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    palette = b'' if bits == 32 else struct.pack('<II', 0x000000, 0xFFFFFF)
    return header + palette + b''.join(rows) + b''.join(mask_rows)


def write_resource(path, kind, images):
    """images: list of (size, data, a, b) where a, b are planes/bits for an
    icon and the hot spot for a cursor."""
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, data, a, b in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, a, b, len(data), offset)
        offset += len(data)
        body += data
    with open(path, 'wb') as f:
        f.write(out + body)


def globe(size, tint):
    """A blue globe with meridians and a white V across it."""
    c = (size - 1) / 2.0
    radius = size / 2.0 - 0.5
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x - c, y - c
            d = math.hypot(dx, dy)
            if d > radius:
                row.append((0, 0, 0, 0))
                continue
            shade = 1.0 - 0.45 * (d / radius)
            r, g, b = (int(v * shade) for v in tint)
            # meridians and parallels
            lon = abs(dx) / math.sqrt(max(radius * radius - dy * dy, 1e-6))
            if abs(dy) < 0.6 or abs(lon - 0.55) < 0.09 or abs(abs(dy) - radius * 0.5) < 0.5:
                r, g, b = (min(255, v + 60) for v in (r, g, b))
            # the V
            t = (y - size * 0.2) / (size * 0.6)
            if 0 <= t <= 1:
                half = (1 - t) * size * 0.32
                stroke = max(1.0, size / 12.0)
                if abs(abs(dx) - half) < stroke:
                    r, g, b = 255, 255, 255
            row.append((b, g, r, 255))
        pixels.append(row)
    return pixels


def arrow_cursor(extra):
    """A black arrow with a white edge at the top left, and an extra sign."""
    size = 32
    pix = [[None] * size for _ in range(size)]
    for y in range(17):
        for x in range(y + 1):
            if x <= 11 - max(0, y - 12) * 3 or y < 12:
                pix[y][x] = 1 if (x == 0 or x == y or y == 16) else 0
    for y in range(12, 22):  # the stem
        for x in range(5, 9):
            if x - 5 >= (y - 12) // 3:
                pix[y][x] = 1 if x in (5, 8) or y == 21 else 0
    extra(pix)
    return pix


def hourglass(pix):
    for y in range(16, 31):
        w = abs(y - 23)
        for x in range(16 + (7 - w), 16 + (7 + w) + 1):
            pix[y][x] = 1 if x in (16 + 7 - w, 16 + 7 + w) or y in (16, 30) else 0


def hand(pix):
    # A pointing hand in place of the arrow.
    for y in range(32):
        for x in range(32):
            pix[y][x] = None
    for y in range(0, 14):      # finger
        for x in range(6, 11):
            pix[y][x] = 1 if x in (6, 10) or y == 0 else 0
    for y in range(10, 28):     # palm
        for x in range(4, 20):
            edge = x in (4, 19) or y == 27 or (y == 10 and x > 10)
            pix[y][x] = 1 if edge else 0
    for x in (13, 16):          # knuckles
        for y in range(11, 16):
            pix[y][x] = 1


def main():
    for name, tint in (('evantor.ico', (40, 90, 200)), ('view.ico', (40, 150, 90))):
        images = []
        for size in (32, 16):
            images.append((size, bmp_image(size, globe(size, tint), 32), 1, 32))
        write_resource(os.path.join(HERE, name), 1, images)
    write_resource(os.path.join(HERE, 'busy.cur'), 2,
                   [(32, bmp_image(32, arrow_cursor(hourglass), 1), 0, 0)])
    write_resource(os.path.join(HERE, 'link.cur'), 2,
                   [(32, bmp_image(32, arrow_cursor(hand), 1), 8, 0)])


if __name__ == '__main__':
    main()
