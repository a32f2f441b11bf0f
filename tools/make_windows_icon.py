#!/usr/bin/env python3
"""Writes apps/dialog_win32/tessaline.ico: the application icon's 48, 32 and 16 pixel pictures
(apps/dialog/icons/tessaline-<size>.png), each at 16 colours, 256 colours and 24-bit colour.

The 16-colour images use the standard Windows palette, the 256-colour images the picture's most
used colours; every pixel takes the nearest palette colour. Transparency is the icon's 1-bit mask
(alpha below one half). Standard library only; the output is the same on every run.
"""
import pathlib
import struct
import sys
import zlib

SIZES = (48, 32, 16)
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def read_png(path):
    """RGBA rows of an 8-bit RGBA, non-interlaced PNG (what make_app_icon.py writes)."""
    data = path.read_bytes()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "8-bit RGBA, not interlaced"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                row[i] = (row[i] + predictor) & 0xFF
        rows.append([tuple(row[x * 4:x * 4 + 4]) for x in range(width)])
        previous = row
    return rows


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def popular_palette(rows, count=256):
    tally = {}
    for row in rows:
        for r, g, b, a in row:
            if a >= 128:
                tally[(r, g, b)] = tally.get((r, g, b), 0) + 1
    colours = sorted(tally, key=lambda c: (-tally[c], c))[:count]
    return colours + [(0, 0, 0)] * (count - len(colours))


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def mask_rows(rows):
    out = []
    for row in reversed(rows):  # bottom-up
        bits = bytearray((len(row) + 7) // 8)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out.append(padded(bytes(bits)))
    return b"".join(out)


def image(rows, bits):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    if bits == 24:
        pixels = b"".join(padded(b"".join(bytes((b, g, r) if a >= 128 else (0, 0, 0))
                                          for r, g, b, a in row)) for row in reversed(rows))
        return header + pixels + mask_rows(rows)
    palette = VGA_PALETTE if bits == 4 else popular_palette(rows)
    cache = {}
    lines = []
    for row in reversed(rows):
        indices = []
        for r, g, b, a in row:
            if a < 128:
                indices.append(0)  # black under the mask
            else:
                if (r, g, b) not in cache:
                    cache[(r, g, b)] = nearest((r, g, b), palette)
                indices.append(cache[(r, g, b)])
        if bits == 4:
            indices += [0] * (len(indices) % 2)
            packed = bytes(indices[i] << 4 | indices[i + 1] for i in range(0, len(indices), 2))
        else:
            packed = bytes(indices)
        lines.append(padded(packed))
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + quads + b"".join(lines) + mask_rows(rows)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "apps" / "dialog_win32" / "tessaline.ico"
    entries = []
    for size in SIZES:
        rows = read_png(root / "apps" / "dialog" / "icons" / f"tessaline-{size}.png")
        for bits in (4, 8, 24):
            entries.append((size, bits, image(rows, bits)))
    offset = 6 + 16 * len(entries)
    directory, blobs = struct.pack("<HHH", 0, 1, len(entries)), b""
    for size, bits, blob in entries:
        colours = 16 if bits == 4 else 0
        directory += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(blob), offset)
        offset += len(blob)
        blobs += blob
    out.write_bytes(directory + blobs)


if __name__ == "__main__":
    main()
