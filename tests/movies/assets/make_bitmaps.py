#!/usr/bin/env python3
"""Writes the bitmap assets of AssetBitmaps.hx: pixels.png (4x2 RGBA, with
half and fully transparent pixels) and box.jpg (8x8 of one colour, through
cjpeg). Run from this folder; the build uses the committed files."""
import struct
import subprocess
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


rows = [
    [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255],
    [255, 255, 255, 255, 0, 0, 0, 255, 200, 100, 50, 255, 10, 20, 30, 64],
]
raw = b"".join(b"\0" + bytes(r) for r in rows)
with open("pixels.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 2, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
ppm = b"P6\n8 8\n255\n" + bytes([200, 40, 40] * 64)
with open("box.jpg", "wb") as f:
    f.write(subprocess.run(["cjpeg", "-quality", "90"], input=ppm, stdout=subprocess.PIPE, check=True).stdout)
