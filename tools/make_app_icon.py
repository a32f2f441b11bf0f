#!/usr/bin/env python3
"""Writes the application icon, apps/dialog/icons/tessaline-<size>.png for sizes 16, 32 and 48.

The artwork: three piano-roll note bars rising over a dark gradient tile, crossed by the light
curve of a partial behind them, the picture of a sound turned into held notes. Shapes are described in
coordinates from 0 to 1 and sampled 8 x 8 times per pixel, so every size is drawn from the same
description. Standard library only; the output is the same on every run.
"""
import math
import pathlib
import struct
import sys
import zlib

SIZES = (16, 32, 48)
SUBSAMPLES = 8

TILE_TOP = (0x1D, 0x2B, 0x53)
TILE_BOTTOM = (0x12, 0x6E, 0x82)
BARS = [  # x from, x to, centre y, colour
    (0.14, 0.44, 0.72, (0xFF, 0xA3, 0x00)),
    (0.38, 0.66, 0.50, (0xFF, 0x77, 0xA8)),
    (0.60, 0.86, 0.28, (0xFF, 0xEC, 0x27)),
]
BAR_HALF_HEIGHT = 0.075
CURVE = (0xF4, 0xF4, 0xF8)
CURVE_HALF_WIDTH = 0.03


def in_rounded_square(x, y, margin=0.04, radius=0.2):
    lo, hi = margin + radius, 1.0 - margin - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return dx * dx + dy * dy <= radius * radius


def in_bar(x, y, bar, radius=0.03):
    x0, x1, cy, _ = bar
    dx = max(x0 + radius - x, 0.0, x - (x1 - radius))
    dy = max(abs(y - cy) - (BAR_HALF_HEIGHT - radius), 0.0)
    return dx * dx + dy * dy <= radius * radius


def curve_y(x):
    """A partial gliding upwards with a little vibrato."""
    return 0.86 - 0.62 * x + 0.06 * math.sin(2 * math.pi * 2.5 * x)


def near_curve(x, y):
    if not 0.12 <= x <= 0.88:
        return False
    slope = (curve_y(x + 1e-4) - curve_y(x - 1e-4)) / 2e-4
    return abs(y - curve_y(x)) <= CURVE_HALF_WIDTH * math.sqrt(1 + slope * slope)


def sample(x, y):
    """Colour and alpha (0 or 1) of one point."""
    if not in_rounded_square(x, y):
        return (0, 0, 0), 0.0
    colour = tuple(round(t + (b - t) * y) for t, b in zip(TILE_TOP, TILE_BOTTOM))
    if near_curve(x, y):
        colour = CURVE
    for bar in BARS:
        if in_bar(x, y, bar):
            colour = bar[3]
    return colour, 1.0


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) / size
                    y = (py + (sy + 0.5) / SUBSAMPLES) / size
                    (cr, cg, cb), alpha = sample(x, y)
                    r, g, b, a = r + cr * alpha, g + cg * alpha, b + cb * alpha, a + alpha
            if a > 0:
                row += bytes([round(r / a), round(g / a), round(b / a)])
            else:
                row += bytes([0, 0, 0])
            row.append(round(255 * a / SUBSAMPLES**2))
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                          pathlib.Path(__file__).resolve().parent.parent / "apps" / "dialog" / "icons")
    folder.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        (folder / f"tessaline-{size}.png").write_bytes(render(size))


if __name__ == "__main__":
    main()
