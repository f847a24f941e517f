#!/usr/bin/env python3
"""Draws 纸张.png, the nine-slice background of 纸张.style: a warm sheet with
a rounded border and a soft inner shade, 48 x 48, corners 12 pixels."""
import math
import os
import struct
import zlib

SIZE, RADIUS = 48, 10
PAPER = (251, 247, 236)
EDGE = (200, 186, 152)
SHADE = (238, 229, 206)


def pixel(x, y):
    # Distance inside the rounded rectangle's border (negative outside).
    px, py = x + 0.5, y + 0.5
    cx = min(max(px, RADIUS + 1), SIZE - RADIUS - 1)
    cy = min(max(py, RADIUS + 1), SIZE - RADIUS - 1)
    if px != cx and py != cy:
        d = RADIUS + 1 - math.hypot(px - cx, py - cy) - 1
    else:
        d = min(px, py, SIZE - px, SIZE - py) - 1
    if d < 0:
        return (0, 0, 0, 0)
    alpha = 255 if d >= 1 else int(255 * d)
    if d < 1.5:
        colour = EDGE
    else:
        t = min(1.0, (d - 1.5) / 6.0)
        colour = tuple(round(s + (p - s) * t) for s, p in zip(SHADE, PAPER))
    return colour + (alpha,)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "纸张.png")
with open(out, "wb") as f:
    f.write(png(SIZE, SIZE, rows))
print("wrote", out)
