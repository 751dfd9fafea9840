#!/usr/bin/env python3
"""Writes Scream Tracker 3 (S3M) modules for the S3M codec's tests and seeds.

  s3m_writer.py OUT.s3m SPEC.json
      writes the module SPEC describes (a JSON object, every key optional):
        title        up to 28 characters ("test")
        settings     the 32 channel setting bytes ([0, 8, 1, 9], the rest 255)
        orders       order list bytes, markers 254 and 255 included ([0])
        patterns     how many patterns the header names (highest order
                     entry below 254, + 1)
        flags, version   the header's flag and tracker version words (0, 0x1320)
        global_volume, speed, tempo, master   header bytes (64, 6, 125, 0xB0)
        pans         32 default-pan bytes: written with the marker 0xFC
        instruments  objects: "length" (frames) and "level" (every byte of
                     the file's unsigned data; 0x80 + 32, 16-bit 0xA000), or "data" (the
                     file's unsigned values, all left then all right for
                     stereo), "bits" (8 or 16), "stereo", "volume" (64),
                     "rate" (8363), "loop": [start, end] (frames), "frames"
                     (the header's length field, if not the data's)
        cells        [pattern, row, file channel, note, instrument, volume,
                     effect, param] lists; note is the file's byte (octave
                     << 4 | semitone, 254 cut); null leaves a field out
                     (note and instrument go together: null for both)
        truncate     cut the file to this many bytes
  s3m_writer.py seeds DIR
      writes a few small modules into DIR as the S3M fuzzer's seeds: each
      after its two bytes of mode and choice
"""

import json
import os
import struct
import sys

ROWS = 64


def sample_data(ins):
    bits = ins.get("bits", 8)
    channels = 2 if ins.get("stereo") else 1
    if "data" in ins:
        values = ins["data"]
    else:
        values = [ins.get("level", 0x8000 + 8192 if bits == 16 else 0x80 + 32)] * (ins.get("length", 0) * channels)
    if bits == 16:
        return b"".join(struct.pack("<H", v & 0xFFFF) for v in values)
    return bytes(v & 0xFF for v in values)


def frames_of(ins):
    if "data" in ins:
        return len(ins["data"]) // (2 if ins.get("stereo") else 1)
    return ins.get("length", 0)


def pack_pattern(cells):
    rows = [[] for _ in range(ROWS)]
    for row, channel, note, instrument, volume, effect, param in cells:
        what = channel & 0x1F
        body = b""
        if note is not None or instrument is not None:
            what |= 0x20
            body += bytes([255 if note is None else note & 0xFF, 0 if instrument is None else instrument & 0xFF])
        if volume is not None:
            what |= 0x40
            body += bytes([volume & 0xFF])
        if effect is not None:
            what |= 0x80
            body += bytes([effect & 0xFF, (param or 0) & 0xFF])
        rows[row].append(bytes([what]) + body)
    data = b"".join(b"".join(r) + b"\0" for r in rows)
    return struct.pack("<H", len(data) + 2) + data


def pad16(out):
    while len(out) % 16:
        out.append(0)


def build(spec):
    settings = spec.get("settings", [0, 8, 1, 9])
    settings = list(settings) + [255] * (32 - len(settings))
    orders = spec.get("orders", [0])
    playable = [o for o in orders if o < 254]
    patterns = spec.get("patterns", (max(playable) + 1) if playable else 1)
    instruments = spec.get("instruments", [])
    pans = spec.get("pans")

    out = bytearray(spec.get("title", "test").encode()[:28].ljust(28, b"\0"))
    out += bytes([0x1A, 16, 0, 0])
    out += struct.pack("<HHHHHH", len(orders), len(instruments), patterns, spec.get("flags", 0),
                       spec.get("version", 0x1320), 2)
    out += b"SCRM"
    out += bytes([spec.get("global_volume", 64), spec.get("speed", 6), spec.get("tempo", 125),
                  spec.get("master", 0xB0), 0, 0xFC if pans is not None else 0])
    out += bytes(10)
    out += bytes(s & 0xFF for s in settings)
    out += bytes(o & 0xFF for o in orders)
    pointers_at = len(out)
    out += bytes(2 * len(instruments) + 2 * patterns)
    if pans is not None:
        out += bytes(p & 0xFF for p in (list(pans) + [0] * (32 - len(pans)))[:32])
    pad16(out)

    # Instrument headers, then patterns, then sample data.
    headers_at = []
    for _ in instruments:
        headers_at.append(len(out))
        out += bytes(80)
        pad16(out)
    by_pattern = {}
    for p, row, channel, note, instrument, volume, effect, param in spec.get("cells", []):
        by_pattern.setdefault(p, []).append([row, channel, note, instrument, volume, effect, param])
    pattern_at = []
    for p in range(patterns):
        pad16(out)
        pattern_at.append(len(out))
        out += pack_pattern(by_pattern.get(p, []))
    for i, ins in enumerate(instruments):
        pad16(out)
        data_at = len(out)
        data = sample_data(ins)
        out += data
        loop = ins.get("loop")
        flags = (1 if loop else 0) | (2 if ins.get("stereo") else 0) | (4 if ins.get("bits", 8) == 16 else 0)
        name = ("sample %d" % i).encode().ljust(28, b"\0")
        para = data_at // 16
        header = bytes([1]) + b"file.raw".ljust(12, b"\0") + bytes([para >> 16]) + struct.pack("<H", para & 0xFFFF)
        header += struct.pack("<III", ins.get("frames", frames_of(ins)), loop[0] if loop else 0, loop[1] if loop else 0)
        header += bytes([ins.get("volume", 64), 0, 0, flags]) + struct.pack("<I", ins.get("rate", 8363))
        header += bytes(12) + name + b"SCRS"
        out[headers_at[i]:headers_at[i] + 80] = header
        struct.pack_into("<H", out, pointers_at + 2 * i, headers_at[i] // 16)
    for p in range(patterns):
        struct.pack_into("<H", out, pointers_at + 2 * len(instruments) + 2 * p, pattern_at[p] // 16)
    if "truncate" in spec:
        out = out[:spec["truncate"]]
    return bytes(out)


def seeds(directory):
    os.makedirs(directory, exist_ok=True)
    square = [0x80 + 96] * 16 + [0x80 - 96] * 16
    specs = {
        "plain.s3m": {"instruments": [{"data": square * 4, "loop": [0, 64]}],
                      "cells": [[0, 0, 0, 0x40, 1, None, None, None], [0, 4, 8, 0x50, 1, 32, None, None],
                                [0, 8, 0, None, None, None, 3, 0]]},
        "effects.s3m": {"settings": [0, 8, 1, 9, 2, 10], "orders": [0, 254, 1, 255], "flags": 0x40,
                        "instruments": [{"data": square * 2}, {"data": square * 8, "bits": 16, "stereo": True,
                                                                "loop": [0, 64]}],
                        "cells": [[0, 0, 0, 0x40, 1, None, 4, 0x0F], [0, 1, 8, 0x45, 2, None, 8, 0x44],
                                  [0, 2, 1, 0x40, 1, None, 18, 0x38], [0, 3, 9, 0x52, 2, None, 7, 8],
                                  [0, 4, 2, 0x40, 1, None, 19, 0xB0], [0, 5, 2, None, None, None, 19, 0xB2],
                                  [0, 6, 10, 0x40, 2, 20, 15, 1], [0, 7, 0, None, None, None, 17, 0x93],
                                  [1, 0, 0, 0x40, 1, None, 10, 0x37], [1, 1, 8, 0x40, 2, None, 9, 0x21],
                                  [1, 2, 1, 254, None, None, 19, 0xD2], [1, 3, 9, 0x40, 1, None, 5, 0xF2],
                                  [1, 4, 0, None, None, None, 22, 32], [1, 5, 8, None, None, None, 2, 0]]},
        "mono.s3m": {"settings": [0, 255, 8], "master": 0x30, "speed": 3, "tempo": 150,
                     "instruments": [{"length": 300, "bits": 16, "loop": [10, 290]}],
                     "cells": [[0, 0, 0, 0x30, 1, None, 6, 4], [0, 0, 2, 0x60, 1, None, 5, 4],
                               [0, 10, 0, None, None, None, 20, 0x40]]},
    }
    prefixes = {"plain.s3m": b"\x01\x00", "effects.s3m": b"\x0d\x81", "mono.s3m": b"\x06\x00"}
    for name, spec in specs.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(prefixes[name] + build(spec))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        spec = json.load(f)
    with open(sys.argv[1], "wb") as f:
        f.write(build(spec))


if __name__ == "__main__":
    main()
