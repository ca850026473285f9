#!/usr/bin/env python3
"""Draws the toolbar's button pictures and the logo's 16 frames into
res/bitmaps/, and writes res/bitmaps.rc naming them (run by hand; the
outputs are kept in the tree)."""
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'res', 'bitmaps')

FACE = (192, 192, 192)
LIGHT = (255, 255, 255)
SHADOW = (128, 128, 128)
DARK = (0, 0, 0)
WHITE = (255, 255, 255)


class Canvas:
    def __init__(self, size, fill):
        self.size = size
        self.px = [[fill] * size for _ in range(size)]

    def put(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            self.put(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.size):
            for x in range(self.size):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.px[y][x] = c

    def ring(self, cx, cy, r, c, width=1.0):
        for y in range(self.size):
            for x in range(self.size):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - width <= d <= r:
                    self.px[y][x] = c

    def polygon(self, points, c):
        for y in range(self.size):
            yc = y + 0.5
            xs = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(math.ceil(a - 0.5)), int(math.floor(b - 0.5)) + 1):
                    self.put(x, y, c)


# ---- Glyphs, drawn in a 16 by 16 box at (ox, oy) ----------------------------

def g_open(c, o):
    x, y = o
    c.disc(x + 8, y + 8, 7, (0, 96, 192))
    c.ring(x + 8, y + 8, 7, DARK)
    c.line(x + 1, y + 8, x + 15, y + 8, (160, 224, 255))
    c.line(x + 8, y + 1, x + 8, y + 15, (160, 224, 255))
    c.ring(x + 8, y + 8, 4, (160, 224, 255))


def g_save(c, o):
    x, y = o
    c.rect(x + 1, y + 1, x + 15, y + 15, (0, 0, 128))
    c.rect(x + 4, y + 1, x + 12, y + 6, WHITE)
    c.rect(x + 4, y + 9, x + 12, y + 15, SHADOW)
    c.rect(x + 9, y + 2, x + 11, y + 5, DARK)
    c.frame(x + 1, y + 1, x + 15, y + 15, DARK)


def g_print(c, o):
    x, y = o
    c.rect(x + 4, y + 1, x + 12, y + 7, WHITE)
    c.frame(x + 4, y + 1, x + 12, y + 7, DARK)
    c.rect(x + 1, y + 7, x + 15, y + 13, SHADOW)
    c.frame(x + 1, y + 7, x + 15, y + 13, DARK)
    c.rect(x + 4, y + 11, x + 12, y + 15, WHITE)
    c.frame(x + 4, y + 11, x + 12, y + 15, DARK)
    c.put(x + 12, y + 9, (0, 192, 0))


def page(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, WHITE)
    c.frame(x0, y0, x1, y1, DARK)
    for yy in range(y0 + 2, y1 - 1, 2):
        c.line(x0 + 2, yy, x1 - 3, yy, SHADOW)


def g_copy(c, o):
    x, y = o
    page(c, x + 1, y + 1, x + 10, y + 12)
    page(c, x + 6, y + 4, x + 15, y + 15)


def g_paste(c, o):
    x, y = o
    c.rect(x + 1, y + 2, x + 12, y + 15, (160, 112, 48))
    c.frame(x + 1, y + 2, x + 12, y + 15, DARK)
    c.rect(x + 4, y + 1, x + 9, y + 4, SHADOW)
    page(c, x + 7, y + 6, x + 15, y + 15)


def glass(c, x, y):
    c.disc(x + 6, y + 6, 5, (224, 240, 255))
    c.ring(x + 6, y + 6, 5, DARK, 1.5)
    for i in range(5):
        c.line(x + 9 + i, y + 10 + i, x + 10 + i, y + 10 + i, DARK)
        c.line(x + 9 + i, y + 11 + i, x + 10 + i, y + 11 + i, DARK)


def g_find(c, o):
    glass(c, o[0] + 1, o[1] + 1)


def g_find_again(c, o):
    x, y = o
    glass(c, x, y)
    c.polygon([(x + 10, y + 1), (x + 15, y + 4), (x + 10, y + 7)], (0, 128, 0))


def g_hotlist(c, o):
    x, y = o
    pts = []
    for i in range(10):
        r = 7.5 if i % 2 == 0 else 3.2
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((x + 8 + r * math.cos(a), y + 8.5 + r * math.sin(a)))
    c.polygon(pts, (255, 208, 0))
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(a[0], a[1], b[0], b[1], (128, 80, 0))


def g_home(c, o):
    x, y = o
    c.polygon([(x + 8, y + 1), (x + 15.5, y + 8), (x + 0.5, y + 8)], (192, 0, 0))
    c.rect(x + 3, y + 8, x + 13, y + 15, (240, 224, 176))
    c.frame(x + 3, y + 8, x + 13, y + 15, DARK)
    c.rect(x + 7, y + 10, x + 10, y + 15, (128, 64, 0))


def g_reload(c, o):
    x, y = o
    for i in range(40, 330, 4):
        a = math.radians(i)
        c.disc(x + 8 + 5.5 * math.cos(a), y + 8 + 5.5 * math.sin(a), 1.2, (0, 128, 0))
    c.polygon([(x + 12, y + 0.5), (x + 15.5, y + 5), (x + 10, y + 6)], (0, 128, 0))


def g_images(c, o):
    x, y = o
    c.rect(x + 1, y + 2, x + 15, y + 14, (128, 192, 255))
    c.polygon([(x + 1, y + 14), (x + 6, y + 7), (x + 10, y + 12), (x + 12, y + 9), (x + 15, y + 14)],
              (0, 128, 0))
    c.disc(x + 11.5, y + 5.5, 1.8, (255, 224, 0))
    c.frame(x + 1, y + 2, x + 15, y + 14, DARK)


def g_stop(c, o):
    x, y = o
    pts = [(x + 8 + 7.6 * math.cos(math.radians(22.5 + 45 * i)),
            y + 8 + 7.6 * math.sin(math.radians(22.5 + 45 * i))) for i in range(8)]
    c.polygon(pts, (208, 0, 0))
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(a[0], a[1], b[0], b[1], (96, 0, 0))
    c.rect(x + 4, y + 7, x + 12, y + 9, WHITE)


def g_help(c, o):
    x, y = o
    c.disc(x + 8, y + 8, 7.5, (255, 255, 160))
    c.ring(x + 8, y + 8, 7.5, DARK)
    for i in range(200, 400, 6):
        a = math.radians(i)
        c.put(x + 8 + 3 * math.cos(a), y + 6 + 2.5 * math.sin(a), (0, 0, 160))
        c.put(x + 8 + 2.5 * math.cos(a), y + 6 + 2 * math.sin(a), (0, 0, 160))
    c.rect(x + 7, y + 8, x + 9, y + 10, (0, 0, 160))
    c.rect(x + 7, y + 11, x + 9, y + 13, (0, 0, 160))


def arrow(c, o, left):
    x, y = o
    if left:
        pts = [(x + 1, y + 8), (x + 8, y + 1), (x + 8, y + 5), (x + 15, y + 5), (x + 15, y + 11),
               (x + 8, y + 11), (x + 8, y + 15)]
    else:
        pts = [(x + 15, y + 8), (x + 8, y + 1), (x + 8, y + 5), (x + 1, y + 5), (x + 1, y + 11),
               (x + 8, y + 11), (x + 8, y + 15)]
    c.polygon(pts, (0, 96, 0))
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(a[0], a[1], b[0], b[1], DARK)


def g_back(c, o):
    arrow(c, o, True)


def g_forward(c, o):
    arrow(c, o, False)


def g_none(c, o):
    pass


# ---- Buttons -----------------------------------------------------------------

def grey(c):
    """The disabled look: every glyph pixel an etched grey."""
    out = [row[:] for row in c.px]
    n = c.size
    for y in range(n):
        for x in range(n):
            if c.px[y][x] != FACE:
                out[y][x] = SHADOW
                if x + 1 < n and y + 1 < n and c.px[y + 1][x + 1] == FACE:
                    out[y + 1][x + 1] = LIGHT
    c.px = out


def button(size, glyph, state):
    c = Canvas(size, FACE)
    shift = 1 if state == 'down' else 0
    inset = (size - 16) // 2
    glyph(c, (inset + shift, inset + shift))
    if state == 'disabled':
        grey(c)
    hi, lo = (SHADOW, LIGHT) if state == 'down' else (LIGHT, SHADOW)
    for i in range(size):
        c.put(i, 0, hi)
        c.put(0, i, hi)
        c.put(i, size - 1, lo if state != 'down' else LIGHT)
        c.put(size - 1, i, lo if state != 'down' else LIGHT)
    if state != 'down':
        for i in range(1, size - 1):
            c.put(i, size - 2, SHADOW)
            c.put(size - 2, i, SHADOW)
    return c


def logo(frame):
    """Frame `frame` of 16: a globe whose meridians turn, on white (which
    the program draws as transparent)."""
    c = Canvas(32, WHITE)
    c.disc(16, 16, 14, (0, 64, 160))
    phase = frame / 16.0 * math.pi
    for k in range(4):
        a = phase + k * math.pi / 4
        w = 13 * math.cos(a)
        for i in range(60):
            t = -math.pi / 2 + i * math.pi / 59
            c.put(16 + w * math.cos(t), 16 + 13 * math.sin(t), (128, 208, 255))
    for yy in (9, 16, 23):
        half = math.sqrt(max(0, 14 * 14 - (yy - 16) ** 2))
        c.line(16 - half + 1, yy, 16 + half - 1, yy, (128, 208, 255))
    c.ring(16, 16, 14.5, (0, 0, 64), 1.5)
    # A spark circling the globe.
    a = frame / 16.0 * 2 * math.pi
    c.disc(16 + 12 * math.cos(a), 16 + 12 * math.sin(a), 2.5, (255, 208, 0))
    return c


def bmp24(c):
    n = c.size
    stride = (n * 3 + 3) & ~3
    rows = []
    for y in reversed(range(n)):
        row = bytearray()
        for (r, g, b) in c.px[y]:
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        rows.append(bytes(row))
    bits = b''.join(rows)
    info = struct.pack('<IiiHHIIiiII', 40, n, n, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return head + info + bits


BUTTONS = [  # name, glyph, up, down, disabled
    ('open', g_open, 20504, 20505, 20506),
    ('save', g_save, 20519, 20520, 20521),
    ('print', g_print, 20489, 20490, 20491),
    ('copy', g_copy, 20540, 20541, 20542),
    ('paste', g_paste, 20543, 20544, 20545),
    ('find', g_find, 20483, 20484, 20485),
    ('findagain', g_find_again, 20510, 20511, 20512),
    ('hotlist', g_hotlist, 20498, 20499, 20500),
    ('home', g_home, 20486, 20487, 20488),
    ('reload', g_reload, 20492, 20493, 20494),
    ('images', g_images, 20516, 20517, 20518),
    ('stop', g_stop, 20507, 20508, 20509),
    ('help', g_help, 20501, 20502, 20503),
]
NAV = [('back', g_back, 20, 32640, 32642), ('forward', g_forward, 21, 32641, 32643)]


def main():
    os.makedirs(OUT, exist_ok=True)
    entries = []

    def write(name, canvas, ident):
        with open(os.path.join(OUT, name + '.bmp'), 'wb') as f:
            f.write(bmp24(canvas))
        entries.append((ident, name))

    for size, table in ((24, BUTTONS), (20, NAV)):
        for name, glyph, up, down, disabled in table:
            write(name + '_up', button(size, glyph, 'up'), up)
            write(name + '_down', button(size, glyph, 'down'), down)
            write(name + '_off', button(size, glyph, 'disabled'), disabled)
    write('shared_off', button(24, g_none, 'disabled'), 32644)
    for i in range(16):
        write('logo_%02d' % i, logo(i), 336 + i)
    with open(os.path.join(ROOT, 'res', 'bitmaps.rc'), 'w') as f:
        f.write('// Made by tools/make_bitmaps.py: the toolbar buttons and the logo frames.\n')
        for ident, name in entries:
            f.write('%d BITMAP "bitmaps/%s.bmp"\n' % (ident, name))


if __name__ == '__main__':
    main()
