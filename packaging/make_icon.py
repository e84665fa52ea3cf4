#!/usr/bin/env python3
"""Draws the tool's icon: a bus master module (the box at the bottom) feeding a loop of elements.

Writes kvxtesttool.svg and the PNG renderings (48 and 256 px) from one description of the shapes,
so the pictures cannot drift apart. Pure Python (zlib only): run it again after changing a shape.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

BG = (22, 58, 98)        # dark blue tile
LINE = (236, 242, 248)   # the loop
ELEMENT = (255, 196, 0)  # elements on the loop
MODULE = (70, 190, 120)  # the bus master module

# All shapes in a 256 x 256 coordinate system.
TILE = (8, 8, 248, 248, 40)             # rounded square: x0, y0, x1, y1, radius
RING = (128, 112, 78, 10)               # loop: centre x, centre y, radius, line width
ELEMENTS = [(128 + 78 * math.cos(a), 112 + 78 * math.sin(a), 15)
            for a in (math.radians(d) for d in (-90, -30, 30, 150, 210))]
MODULE_BOX = (92, 172, 164, 222, 10)    # x0, y0, x1, y1, radius (sits on the loop's bottom)


def rounded_inside(x, y, box):
    x0, y0, x1, y1, r = box
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def colour_at(x, y):
    """The colour at (x, y) in 256-space, or None outside the tile."""
    if not rounded_inside(x, y, TILE):
        return None
    if rounded_inside(x, y, MODULE_BOX):
        return MODULE
    for ex, ey, er in ELEMENTS:
        if (x - ex) ** 2 + (y - ey) ** 2 <= er * er:
            return ELEMENT
    cx, cy, r, w = RING
    if abs(math.hypot(x - cx, y - cy) - r) <= w / 2:
        return LINE
    return BG


def render_png(size, path):
    ss = 4  # samples per pixel and axis
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = colour_at((px + (sx + 0.5) / ss) * scale, (py + (sy + 0.5) / ss) * scale)
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = ss * ss
            a = acc[3] // n
            if a:
                cov = acc[3] / 255
                row += bytes([round(acc[0] / cov), round(acc[1] / cov), round(acc[2] / cov), a])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def rgb(c):
    return "#%02x%02x%02x" % c


def write_svg(path):
    x0, y0, x1, y1, r = TILE
    cx, cy, rr, w = RING
    mx0, my0, mx1, my1, mr = MODULE_BOX
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '  <title>KVX Test Tool</title>',
        f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{r}" fill="{rgb(BG)}"/>',
        f'  <circle cx="{cx}" cy="{cy}" r="{rr}" fill="none" stroke="{rgb(LINE)}" stroke-width="{w}"/>',
    ]
    for ex, ey, er in ELEMENTS:
        parts.append(f'  <circle cx="{ex:.1f}" cy="{ey:.1f}" r="{er}" fill="{rgb(ELEMENT)}"/>')
    parts.append(f'  <rect x="{mx0}" y="{my0}" width="{mx1 - mx0}" height="{my1 - my0}" rx="{mr}" fill="{rgb(MODULE)}"/>')
    parts.append('</svg>\n')
    Path(path).write_text("\n".join(parts))


if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "icons")
    out.mkdir(parents=True, exist_ok=True)
    write_svg(out / "kvxtesttool.svg")
    for size in (48, 256):
        render_png(size, out / f"kvxtesttool-{size}.png")
