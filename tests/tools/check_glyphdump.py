#!/usr/bin/env python3
"""Runs glyphdump on the embedded-fonts test movie and checks what it wrote.

Cases (one line each on failure):
  - Liberation Serif with text: exit 0, one font texture whose sides are
    powers of two up to 1024, and glyphs.png of exactly the cache size; both
    images hold coverage (not all black); the tool names the glyph count.
  - a font the movie lacks: exit 1 and no PNG written.
  - a bad option: exit 2.
PNG files are read here with zlib only: the header gives the size, and an
image is blank exactly when every filtered byte after the rows' filter-type
bytes is 0.

Exit status: 0 when every case holds, 1 otherwise.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """(width, height, blank) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, width, height, idat = 8, 0, 0, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            if (depth, color) != (8, 2):
                raise ValueError("not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    rows = zlib.decompress(idat)
    stride = 1 + 3 * width
    if len(rows) != stride * height:
        raise ValueError("%d bytes of rows for %d x %d" % (len(rows), width, height))
    blank = all(not any(rows[r * stride + 1:(r + 1) * stride]) for r in range(height))
    return width, height, blank


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--movie", required=True)
    args = parser.parse_args()
    failures = []

    def run(out, *extra):
        return subprocess.run([args.tool, "--movie", args.movie, "--out", out] + list(extra),
                              capture_output=True, text=True)

    with tempfile.TemporaryDirectory() as out:
        r = run(out, "--font", "Liberation Serif", "--text", "Hello, world", "--size", "24", "--cache-size", "128")
        if r.returncode != 0:
            failures.append("text dump: exit %d: %s" % (r.returncode, r.stderr.strip()))
        else:
            names = sorted(os.listdir(out))
            if names != ["font-0.png", "glyphs.png"]:
                failures.append("text dump: files %s" % names)
            else:
                w, h, blank = read_png(os.path.join(out, "font-0.png"))
                if w & (w - 1) or h & (h - 1) or not 0 < w <= 1024 or not 0 < h <= 1024 or blank:
                    failures.append("font texture: %d x %d, blank %s" % (w, h, blank))
                w, h, blank = read_png(os.path.join(out, "glyphs.png"))
                if (w, h) != (128, 128) or blank:
                    failures.append("glyph texture: %d x %d, blank %s" % (w, h, blank))
            # "Hello, world" has nine distinct glyphs, the space's among them.
            if "9 glyphs in the cache texture" not in r.stdout:
                failures.append("text dump: output %r" % r.stdout)

    with tempfile.TemporaryDirectory() as out:
        r = run(out, "--font", "No Such Font")
        if r.returncode != 1 or os.listdir(out):
            failures.append("missing font: exit %d, files %s" % (r.returncode, os.listdir(out)))

    with tempfile.TemporaryDirectory() as out:
        r = run(out, "--size")
        if r.returncode != 2:
            failures.append("bad option: exit %d" % r.returncode)

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
