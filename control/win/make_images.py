#!/usr/bin/env python3
"""Draws the module's toolbox bitmap (16x15) and its icons (32x32 and 16x16), 16 colours each.

Usage: make_images.py OUTDIR  -> OUTDIR/toolbox.bmp, OUTDIR/veltorw.ico
The picture is a chip with pins and a "V" on it, kept here as text so it can be edited.
"""
import struct
import sys
from pathlib import Path

# The 16 standard colours, index order of the Windows 16-colour palette (B, G, R).
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0x80), (0x00, 0x80, 0x00), (0x00, 0x80, 0x80),
    (0x80, 0x00, 0x00), (0x80, 0x00, 0x80), (0x80, 0x80, 0x00), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0x00, 0x00, 0xFF), (0x00, 0xFF, 0x00), (0x00, 0xFF, 0xFF),
    (0xFF, 0x00, 0x00), (0xFF, 0x00, 0xFF), (0xFF, 0xFF, 0x00), (0xFF, 0xFF, 0xFF),
]
# Picture characters -> palette index; '.' is transparent in icons and grey in the bitmap.
COLOURS = {'.': 7, 'k': 0, 'b': 4, 'B': 12, 'w': 15, 'y': 11, 'g': 8}

PICTURE = [
    "................",
    "...y.y.y.y.y....",
    "...y.y.y.y.y....",
    ".kkkkkkkkkkkkk..",
    ".kbbbbbbbbbbbk..",
    ".kbwbbbbbbbwbk..",
    ".kbwbbbbbbbwbk..",
    ".kbbwbbbbbwbbk..",
    ".kbbwbbbbbwbbk..",
    ".kbbbwbbbwbbbk..",
    ".kbbbbwbwbbbbk..",
    ".kbbbbbwbbbbbk..",
    ".kkkkkkkkkkkkk..",
    "...y.y.y.y.y....",
    "...y.y.y.y.y....",
    "................",
]


def scaled(rows, factor):
    return ["".join(c * factor for c in row) for row in rows for _ in range(factor)]


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (b, g, r) in PALETTE)


def pixels_4bpp(rows):
    """Bottom-up rows of 4-bit indices, each padded to 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for i in range(0, len(row), 2):
            hi = COLOURS[row[i]]
            lo = COLOURS[row[i + 1]] if i + 1 < len(row) else 0
            line.append((hi << 4) | lo)
        line += b"\0" * (-len(line) % 4)
        out += line
    return bytes(out)


def mask_1bpp(rows):
    """Bottom-up AND mask: 1 where the picture is transparent."""
    out = bytearray()
    for row in reversed(rows):
        bits = [1 if c == '.' else 0 for c in row]
        line = bytearray()
        for i in range(0, len(bits), 8):
            byte = 0
            for k, bit in enumerate(bits[i:i + 8]):
                byte |= bit << (7 - k)
            line.append(byte)
        line += b"\0" * (-len(line) % 4)
        out += line
    return bytes(out)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 0)


def bitmap(rows):
    pixels = pixels_4bpp(rows)
    header = info_header(len(rows[0]), len(rows), len(pixels)) + palette_bytes()
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + header + pixels


def icon(images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for rows in images:
        xor, mask = pixels_4bpp(rows), mask_1bpp(rows)
        blob = info_header(len(rows[0]), 2 * len(rows), len(xor) + len(mask)) + palette_bytes() + xor + mask
        size = len(rows[0])
        entries.append(struct.pack("<BBBBHHII", size % 256, len(rows) % 256, 16, 0, 1, 4, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "toolbox.bmp").write_bytes(bitmap(PICTURE[:15]))
    (out / "veltorw.ico").write_bytes(icon([scaled(PICTURE, 2), PICTURE]))


if __name__ == "__main__":
    main()
