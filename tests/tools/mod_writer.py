#!/usr/bin/env python3
"""Writes ProTracker-style MOD files for the MOD codec's tests and seeds.

  mod_writer.py OUT.mod SPEC.json
      writes the module SPEC describes (a JSON object, every key optional):
        title      up to 20 characters ("test")
        signature  4 characters at offset 1080 ("M.K.")
        channels   columns of pattern data (4, or the count the signature
                   names: "6CHN", "8CHN", "NNCH", "NCHN")
        length     the song length byte (len(orders))
        orders     pattern numbers (up to 128; [0])
        patterns   how many patterns to write (highest order entry + 1)
        samples    up to 31 objects: "length" in words, or "data" (signed
                   bytes, padded to even), "level" (every byte; 64), then
                   "finetune", "volume" (64), "loop_start", "loop_length"
                   (words; 0 and 1 = no loop)
        cells      [pattern, row, channel, period, sample, effect, param]
                   lists, the rest of each pattern empty
        truncate   cut the file to this many bytes
        extra      bytes of padding between the patterns and sample data
  mod_writer.py seeds DIR
      writes a few small modules into DIR as the MOD fuzzer's seeds: each
      after its two bytes of mode and choice
"""

import os
import struct

import module_writer

ROWS = 64


def channels_of(signature):
    if signature in ("M.K.", "M!K!", "FLT4"):
        return 4
    if signature[2:] == "CH" and signature[:2].isdigit():
        return int(signature[:2])
    if signature[1:] == "CHN" and signature[0].isdigit():
        return int(signature[0])
    return 4


def sample_bytes(sample):
    if "data" in sample:
        data = bytes(b & 0xFF for b in sample["data"])
        if len(data) % 2:
            data += b"\0"
        return data
    words = sample.get("length", 0)
    return bytes([sample.get("level", 64) & 0xFF]) * (2 * words)


def build(spec):
    signature = spec.get("signature", "M.K.")
    channels = spec.get("channels", channels_of(signature))
    orders = spec.get("orders", [0])
    samples = spec.get("samples", [])
    patterns = spec.get("patterns", max(orders) + 1 if orders else 1)
    out = bytearray(spec.get("title", "test").encode()[:20].ljust(20, b"\0"))
    datas = []
    for i in range(31):
        s = samples[i] if i < len(samples) else {}
        data = sample_bytes(s)
        datas.append(data)
        out += b"sample %d" % i + b"\0" * (22 - len(b"sample %d" % i))
        out += struct.pack(">HBBHH", len(data) // 2, s.get("finetune", 0) & 0xFF, s.get("volume", 64) & 0xFF,
                           s.get("loop_start", 0), s.get("loop_length", 1 if data else 0))
    out.append(spec.get("length", len(orders)) & 0xFF)
    out.append(127)
    out += bytes(orders[:128]) + bytes(128 - len(orders[:128]))
    out += signature.encode()[:4].ljust(4, b" ")
    cells = {}
    for p, row, channel, period, sample, effect, param in spec.get("cells", []):
        cells[(p, row, channel)] = bytes([(sample & 0xF0) | ((period >> 8) & 0x0F), period & 0xFF,
                                          ((sample & 0x0F) << 4) | (effect & 0x0F), param & 0xFF])
    for p in range(patterns):
        for row in range(ROWS):
            for channel in range(channels):
                out += cells.get((p, row, channel), b"\0\0\0\0")
    out += b"\0" * spec.get("extra", 0)
    for data in datas:
        out += data
    if "truncate" in spec:
        out = out[:spec["truncate"]]
    return bytes(out)


def seeds(directory):
    os.makedirs(directory, exist_ok=True)
    square = [96] * 16 + [-96] * 16
    specs = {
        "plain.mod": {"samples": [{"data": square * 4, "loop_start": 0, "loop_length": 64}],
                      "cells": [[0, 0, 0, 428, 1, 0, 0], [0, 4, 1, 214, 1, 0xC, 32], [0, 8, 0, 0, 0, 0xD, 0]]},
        "effects.mod": {"signature": "6CHN", "orders": [0, 1], "samples": [{"data": square * 2}],
                        "cells": [[0, 0, 0, 428, 1, 0, 0x37], [0, 1, 1, 320, 1, 4, 0x44], [0, 2, 2, 400, 1, 7, 0x38],
                                  [0, 3, 3, 300, 1, 3, 8], [0, 4, 4, 428, 1, 0xE, 0x60], [0, 5, 4, 0, 0, 0xE, 0x62],
                                  [0, 6, 5, 428, 1, 9, 1], [0, 7, 0, 0, 0, 0xF, 3], [1, 0, 0, 428, 1, 0xE, 0xD2],
                                  [1, 1, 1, 0, 0, 0xE, 0x93], [1, 2, 2, 0, 0, 0xE, 0xC1], [1, 3, 0, 0, 0, 0xB, 0]]},
        "two.mod": {"signature": "2CHN", "samples": [{"data": square, "loop_start": 0, "loop_length": 16}],
                    "cells": [[0, 0, 0, 856, 1, 1, 2], [0, 0, 1, 113, 1, 2, 2], [0, 10, 0, 0, 0, 0xF, 0x20]]},
    }
    prefixes = {"plain.mod": b"\x01\x00", "effects.mod": b"\x0d\x81", "two.mod": b"\x06\x00"}
    for name, spec in specs.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(prefixes[name] + build(spec))


if __name__ == "__main__":
    module_writer.main(__doc__, build, seeds)
