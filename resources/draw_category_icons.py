#!/usr/bin/env python3
"""Draws the category icons of the new in-place family dialog (32 x 32 PNG, transparent).

Run from this folder: python3 draw_category_icons.py. Every icon uses the same palette and line
weight: a blue body with a dark outline, a lighter top face, and an orange mark where the icon
needs one. Only the standard library is used (zlib for the PNG stream).
"""
import struct
import zlib

SIZE = 32
SS = 4  # samples per pixel along each axis

OUTLINE = (38, 56, 78, 255)
BODY = (86, 140, 196, 255)
TOP = (168, 200, 232, 255)
SIDE = (60, 104, 152, 255)
MARK = (232, 120, 40, 255)
GROUND = (120, 128, 136, 255)


def inside(poly, x, y):
    """Even-odd rule."""
    c = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            xi = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < xi:
                c = not c
    return c


def segment(a, b, width):
    """A line as a quad of the given width."""
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    length = (dx * dx + dy * dy) ** 0.5 or 1.0
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    ex, ey = dx / length * width / 2, dy / length * width / 2
    return [(x1 + nx - ex, y1 + ny - ey), (x2 + nx + ex, y2 + ny + ey),
            (x2 - nx + ex, y2 - ny + ey), (x1 - nx - ex, y1 - ny - ey)]


def disc(cx, cy, r, steps=20):
    import math
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


class Icon:
    def __init__(self):
        self.shapes = []  # (polygon, colour), painted in order

    def fill(self, poly, colour):
        self.shapes.append((poly, colour))

    def face(self, poly, colour, width=1.3):
        """A filled polygon with an outline."""
        self.fill(poly, colour)
        for i in range(len(poly)):
            self.fill(segment(poly[i], poly[(i + 1) % len(poly)], width), OUTLINE)

    def line(self, a, b, colour=OUTLINE, width=1.3):
        self.fill(segment(a, b, width), colour)

    def render(self):
        boxes = []
        for poly, colour in self.shapes:
            xs = [p[0] for p in poly]
            ys = [p[1] for p in poly]
            boxes.append((min(xs), max(xs), min(ys), max(ys)))
        rows = []
        for py in range(SIZE):
            row = bytearray([0])  # filter type none
            for px in range(SIZE):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(SS):
                    for sx in range(SS):
                        x = px + (sx + 0.5) / SS
                        y = py + (sy + 0.5) / SS
                        colour = None
                        for (poly, c), (x0, x1, y0, y1) in zip(self.shapes, boxes):
                            if x0 <= x <= x1 and y0 <= y <= y1 and inside(poly, x, y):
                                colour = c
                        if colour:
                            a = colour[3] / 255.0
                            acc[0] += colour[0] * a
                            acc[1] += colour[1] * a
                            acc[2] += colour[2] * a
                            acc[3] += a
                n = SS * SS
                alpha = acc[3] / n
                if alpha > 0:
                    r, g, b = (acc[i] / acc[3] for i in range(3))
                else:
                    r = g = b = 0
                row += bytes([int(round(r)), int(round(g)), int(round(b)), int(round(alpha * 255))])
            rows.append(bytes(row))
        return png(b"".join(rows))


def png(raw):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def block(icon, x, y, w, h, d):
    """A box seen from the front right: front face, top face, right face."""
    icon.face([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], BODY)
    icon.face([(x, y), (x + d, y - d), (x + w + d, y - d), (x + w, y)], TOP)
    icon.face([(x + w, y), (x + w + d, y - d), (x + w + d, y + h - d), (x + w, y + h)], SIDE)


def point_family():
    icon = Icon()
    block(icon, 6, 12, 15, 14, 6)
    # the insertion point at the foot of the block
    icon.fill(disc(13.5, 26, 3.2), OUTLINE)
    icon.fill(disc(13.5, 26, 2.2), MARK)
    return icon


def column_cap():
    icon = Icon()
    icon.face([(4, 5), (28, 5), (28, 9), (4, 9)], TOP)                 # slab above
    icon.face([(7, 9), (25, 9), (19, 16), (13, 16)], MARK)            # the cap, widening upwards
    icon.face([(13, 16), (19, 16), (19, 29), (13, 29)], BODY)         # column
    return icon


def steps():
    icon = Icon()
    icon.face([(4, 28), (4, 22), (11, 22), (11, 16), (18, 16), (18, 10), (25, 10), (25, 4),
               (28, 4), (28, 28)], BODY)
    for y0, x0 in ((22, 4), (16, 11), (10, 18), (4, 25)):
        icon.line((x0, y0), (x0 + 7 if x0 < 25 else 28, y0), TOP, 1.0)
    return icon


def custom_profile_line():
    icon = Icon()
    # an I section at the front, extruded backwards to the upper right
    d = 9
    prof = [(3, 12), (14, 12), (14, 15), (10, 15), (10, 24), (14, 24), (14, 27), (3, 27), (3, 24),
            (7, 24), (7, 15), (3, 15)]
    icon.face([(14, 12), (14 + d + 6, 12 - d), (14 + d + 6, 15 - d), (14, 15)], SIDE)
    icon.face([(3, 12), (3 + d + 6, 12 - d), (14 + d + 6, 12 - d), (14, 12)], TOP)
    icon.face([(14, 24), (14 + d + 6, 24 - d), (14 + d + 6, 27 - d), (14, 27)], SIDE)
    icon.face(prof, BODY)
    return icon


def pressure_top():
    icon = Icon()
    icon.face([(10, 12), (22, 12), (22, 29), (10, 29)], BODY)       # wall
    icon.face([(5, 7), (27, 7), (27, 12), (5, 12)], MARK)           # coping over both faces
    icon.line((3, 29), (29, 29), GROUND, 1.6)
    return icon


def apron():
    icon = Icon()
    icon.face([(4, 4), (12, 4), (12, 24), (4, 24)], BODY)           # wall
    icon.face([(12, 20), (29, 23), (29, 26), (12, 24)], MARK)       # apron falling away
    icon.line((3, 27.5), (29, 27.5), GROUND, 1.6)
    return icon


ICONS = {
    "images/点式族.png": point_family,
    "images/structure/结构建模_柱帽_32.png": column_cap,
    "images/structure/结构建模_台阶_32.png": steps,
    "images/structure/结构建模_自定义截面线式构件_32.png": custom_profile_line,
    "images/structure/结构建模_压顶_32.png": pressure_top,
    "images/structure/结构建模_散水_32.png": apron,
}

if __name__ == "__main__":
    for path, draw in ICONS.items():
        with open(path, "wb") as f:
            f.write(draw().render())
        print(path)
