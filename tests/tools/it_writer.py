#!/usr/bin/env python3
"""Writes Impulse Tracker ("IMPM") modules for the IT codec's tests and seeds.

  it_writer.py OUT.it SPEC.json
      writes the module SPEC describes (a JSON object, every key optional):
        name        up to 26 characters ("test")
        orders      order bytes ([0, 255])
        order_count the header's order count (len(orders))
        flags, compatible, global_volume (128), mixing_volume (48),
        speed (6), tempo (125)
        pans, volumes  64 bytes each (32 and 64)
        message     text stored after the header data
        chunks      [id, [bytes]] extension chunks after the edit history
        instruments objects: "name", "nna", "dct", "dca", "fadeout",
                    "global_volume" (128), "pan" (32 | 0x80), "cutoff",
                    "resonance", "plugin", "samples" (count), "keymap"
                    (the first [note, sample] pairs; the rest note n -> 1), and
                    "envelopes": up to three of {"flags", "points":
                    [[value, tick], ...], "count", "loop": [s, e],
                    "sustain": [s, e]}; "magic" ("IMPI")
        samples     objects: "name", "flags" (1 | 16-bit 2 | loop 16 ...),
                    "convert" (1), "volume" (64), "global_volume" (64),
                    "pan", "c5" (8363), "loop": [s, e], "sustain": [s, e],
                    "data" (sample values) or "raw" (bytes as stored),
                    "length" (samples; from data), "magic" ("IMPS")
        patterns    null (offset 0) or {"rows": n, "packed": [bytes],
                    "length": the packed length (len(packed))}
        truncate    cut the file to this many bytes
  it_writer.py seeds DIR
      writes a few small modules into DIR as the IT fuzzer's seeds: each
      after its two bytes of mode and choice (see fuzz/audio/fuzz_it.cpp)
"""

import json
import os
import struct
import sys


def pad(text, size):
    data = text.encode("latin-1")[:size]
    return data + b"\0" * (size - len(data))


def envelope(spec):
    spec = spec or {}
    points = spec.get("points", [])
    out = bytes([spec.get("flags", 0), spec.get("count", len(points))])
    loop = spec.get("loop", [0, 0])
    sustain = spec.get("sustain", [0, 0])
    out += bytes([loop[0], loop[1], sustain[0], sustain[1]])
    for i in range(25):
        value, tick = points[i] if i < len(points) else (0, 0)
        out += struct.pack("<bH", value, tick)
    return out + b"\0"


def instrument(spec):
    out = pad(spec.get("magic", "IMPI"), 4) + b"\0" * 13
    out += bytes([spec.get("nna", 0), spec.get("dct", 0), spec.get("dca", 0)])
    out += struct.pack("<H", spec.get("fadeout", 0))
    out += bytes([spec.get("pps", 0), spec.get("ppc", 60), spec.get("global_volume", 128),
                  spec.get("pan", 32 | 0x80), spec.get("random_volume", 0), spec.get("random_pan", 0)])
    out += b"\0\0" + struct.pack("<b", spec.get("samples", 1)) + b"\0"
    out += pad(spec.get("name", ""), 26)
    out += bytes([spec.get("cutoff", 0), spec.get("resonance", 0), spec.get("plugin", 0), 0, 0, 0])
    keymap = spec.get("keymap", [])
    keymap = keymap[:120] + [[n, 1] for n in range(len(keymap), 120)]
    out += bytes(b for pair in keymap for b in pair)
    envelopes = spec.get("envelopes", [])
    for i in range(3):
        out += envelope(envelopes[i] if i < len(envelopes) else None)
    return out + b"\0" * 4


def sample_bytes(spec):
    if "raw" in spec:
        return bytes(spec["raw"])
    data = spec.get("data", [])
    if spec.get("flags", 1) & 2:
        return b"".join(struct.pack("<h", v) for v in data)
    return bytes(v & 0xFF for v in data)


def sample_header(spec, offset):
    data = spec.get("data", [])
    loop = spec.get("loop", [0, 0])
    sustain = spec.get("sustain", [0, 0])
    out = pad(spec.get("magic", "IMPS"), 4) + b"\0" * 13
    out += bytes([spec.get("global_volume", 64), spec.get("flags", 1), spec.get("volume", 64)])
    out += pad(spec.get("name", ""), 26)
    out += bytes([spec.get("convert", 1), spec.get("pan", 0)])
    out += struct.pack("<7I", spec.get("length", len(data)), loop[0], loop[1], spec.get("c5", 8363),
                       sustain[0], sustain[1], offset)
    out += bytes(spec.get("vibrato", [0, 0, 0, 0]))
    return out


def build(spec):
    orders = spec.get("orders", [0, 255])
    instruments = spec.get("instruments", [])
    samples = spec.get("samples", [])
    patterns = spec.get("patterns", [])
    head = b"IMPM" + pad(spec.get("name", "test"), 26) + b"\0\0"
    head += struct.pack("<4H", spec.get("order_count", len(orders)), len(instruments), len(samples), len(patterns))
    head += struct.pack("<3H", 0x214, spec.get("compatible", 0x214), spec.get("flags", 0)) + b"\0\0"
    head += bytes([spec.get("global_volume", 128), spec.get("mixing_volume", 48),
                   spec.get("speed", 6), spec.get("tempo", 125)]) + b"\0\0"
    message = spec.get("message", "").encode("latin-1")
    pans = bytes(spec.get("pans", [32] * 64))
    volumes = bytes(spec.get("volumes", [64] * 64))
    tables = 4 * (len(instruments) + len(samples) + len(patterns))
    position = 192 + len(orders) + tables + 2
    extension = b"".join(pad(cid, 4) + struct.pack("<I", len(data)) + bytes(data)
                         for cid, data in spec.get("chunks", []))
    position += len(extension)
    message_offset = position if message else 0
    position += len(message)
    body = b""
    inst_offsets = []
    for inst in instruments:
        inst_offsets.append(position + len(body))
        body += instrument(inst)
    sample_offsets = [position + len(body) + 80 * i for i in range(len(samples))]
    headers_at = len(body)
    body += b"\0" * (80 * len(samples))
    pattern_offsets = []
    for pat in patterns:
        if pat is None:
            pattern_offsets.append(0)
            continue
        pattern_offsets.append(position + len(body))
        packed = bytes(pat.get("packed", []))
        body += struct.pack("<HH4x", pat.get("length", len(packed)), pat.get("rows", 64)) + packed
    headers = b""
    for s in samples:
        headers += sample_header(s, position + len(body))
        body += sample_bytes(s)
    body = body[:headers_at] + headers + body[headers_at + len(headers):]
    head += struct.pack("<HI4x", len(message), message_offset)
    out = head + pans + volumes + bytes(orders)
    out += b"".join(struct.pack("<I", o) for o in inst_offsets + sample_offsets + pattern_offsets)
    out += b"\0\0" + extension + message + body
    if "truncate" in spec:
        out = out[:spec["truncate"]]
    return out


def seeds(directory):
    os.makedirs(directory, exist_ok=True)
    note_row = [0x81, 0x0F, 60, 1, 63, 0x01, 0x06, 0]
    songs = [
        {"samples": [{"data": [0, 40, 80, 40, 0, -40, -80, -40] * 4, "loop": [0, 32], "flags": 17}],
         "patterns": [{"rows": 4, "packed": note_row + [0, 0, 0]}]},
        {"flags": 4, "orders": [0, 1, 255], "instruments": [{"envelopes": [{"flags": 1, "points": [[64, 0], [0, 20]]}]}],
         "samples": [{"data": [100, -100] * 16, "flags": 3}], "patterns": [{"rows": 2, "packed": note_row + [0]}, None],
         "message": "hi\rthere"},
        {"chunks": [["FX03", list(b"\0" * 128) + [24, 0, 0, 0] + [0] * 24]],
         "samples": [{"raw": [4, 0, 3, 0, 0, 0], "length": 3, "flags": 9}],
         "patterns": [{"rows": 1, "packed": [0]}]},
    ]
    # Instruments with envelopes, new-note actions and a filter, rows of
    # notes and effects across channels, a plug-in on channel 1.
    square = [60] * 8 + [-60] * 8
    effects = [0x81, 0x0F, 60, 1, 40, 0x04, 0x20, 0x82, 0x0F, 64, 1, 200, 0x13, 0x9F, 0,
               0x81, 0x0F, 62, 1, 70, 0x07, 0x10, 0x82, 0x08, 0x11, 0x63, 0,
               0x81, 0x0F, 255, 1, 128, 0x18, 0x80, 0x82, 0x0F, 254, 1, 196, 0x14, 0x03, 0,
               0x81, 0x0B, 67, 1, 0x08, 0x44, 0x82, 0x08, 0x02, 0x00, 0]
    envelopes = [{"flags": 7, "points": [[64, 0], [32, 3], [48, 6], [0, 9]], "loop": [1, 2], "sustain": [2, 2]},
                 {"flags": 1, "points": [[-32, 0], [32, 4]]},
                 {"flags": 0x81, "points": [[-20, 0], [20, 5]]}]
    songs += [
        {"flags": 4 | 8, "orders": [0, 1, 254, 0, 255], "speed": 3,
         "instruments": [{"nna": 1, "dct": 1, "dca": 2, "fadeout": 200, "cutoff": 0xC0, "resonance": 30,
                          "envelopes": envelopes, "pps": 4, "ppc": 60},
                         {"nna": 3, "keymap": [[200, 2]] * 30, "pan": 20}],
         "samples": [{"data": square * 2, "loop": [0, 32], "flags": 1 | 16 | 64, "vibrato": [4, 8, 2, 0]},
                     {"data": [1000, -1000] * 8, "flags": 3, "c5": 0, "pan": 0x80 | 10}],
         "patterns": [{"rows": 4, "packed": effects}, {"rows": 2, "packed": [0x81, 0x03, 48, 2, 0x81, 0x0B, 0x01, 0]}],
         "chunks": [["CHFX", [0, 0, 0, 0, 4, 0, 0, 0]],
                    ["FX03", list(b"\0" * 64) + list(b"Echo") + [0] * 60 + [24, 0, 0, 0] + [0, 0, 0, 63] * 6]]},
        {"orders": [0, 0, 0], "flags": 0x10 | 0x20,
         "samples": [{"data": square, "loop": [0, 16], "flags": 17}],
         "patterns": [{"rows": 3, "packed": [0x81, 0x0F, 60, 1, 64, 0x13, 0xB0, 0, 0x81, 0x08, 0x13, 0xB2,
                                             0x82, 0x0F, 61, 1, 0xD0, 0x11, 0x94, 0, 0x81, 0x08, 0x03, 0x01, 0]}]},
    ]
    modes = [0, 0, 0, 0x02 | 0x08, 0x10 | 0x20]
    for i, song in enumerate(songs):
        with open(os.path.join(directory, "seed%d" % i), "wb") as f:
            f.write(bytes([modes[i], i]) + build(song))


def main(argv):
    if len(argv) == 3 and argv[1] == "seeds":
        seeds(argv[2])
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2]) as f:
        spec = json.load(f)
    with open(argv[1], "wb") as f:
        f.write(build(spec))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
