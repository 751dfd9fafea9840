#!/usr/bin/env python3
"""Writes FastTracker 2 XM files for the XM codec's tests and seeds.

  xm_writer.py OUT.xm SONG.json
      writes the module SONG.json describes (a JSON object, every key optional):
        name         up to 20 characters ("test")
        marker       the byte at offset 37 (26)
        header_size  counted from offset 60 (276)
        channels     (2); song_length (len(orders)); orders ([0]);
        restart      (0); flags (1: linear frequencies); speed (6);
        tempo        (125); pattern_count (len(patterns));
        instrument_count (len(instruments))
        patterns     objects: "rows" (64), "cells" [[row, channel, note,
                     instrument, volume, effect, param], ...] packed as
                     FastTracker does (all five fields plain, else a mask
                     byte), or "packed" (the packed bytes as given), or
                     "empty": true (packed size 0)
        instruments  objects: "name", "header_size" (263, or 29 without
                     samples), "keymap" (96 sample indices; all 0),
                     "volume_envelope" and "pan_envelope" ({"points":
                     [[tick, value], ...], "type" (1 with points), "sustain",
                     "loop_start", "loop_end", "count" (len(points))}),
                     "vibrato" [type, sweep, depth, rate], "fadeout",
                     "sample_count" (len(samples)), "samples": objects with
                     "data" (PCM values, delta-coded here), "deltas" (the
                     stored values as given), "raw" (bytes as given, e.g.
                     4 bytes and an Ogg stream), "ogg" (a file whose bytes
                     follow 4 zero bytes), "bits" (8 or 16), "loop" (0 none,
                     1 forward, 2 ping-pong), "loop_start", "loop_length"
                     (bytes), "volume" (64), "finetune", "pan" (128),
                     "relative", "stereo", "length" (bytes; the data's)
        truncate     cut the file to this many bytes
  xm_writer.py seeds DIR
      writes a few small modules into DIR as the XM fuzzer's seeds: each
      after its two bytes of mode and choice
"""

import math
import os
import shutil
import struct
import subprocess
import tempfile
import wave

import module_writer


def pack_cell(cell):
    note, instrument, volume, effect, param = cell
    if note and instrument and volume and effect and param and note < 0x80:
        return bytes([note, instrument, volume, effect, param])
    mask = 0x80
    out = bytearray()
    for bit, value in enumerate((note, instrument, volume, effect, param)):
        if value:
            mask |= 1 << bit
            out.append(value & 0xFF)
    return bytes([mask]) + bytes(out)


def pattern_bytes(pattern, channels):
    rows = pattern.get("rows", 64)
    if pattern.get("empty"):
        packed = b""
    elif "packed" in pattern:
        packed = bytes(pattern["packed"])
    else:
        cells = {}
        for row, channel, *fields in pattern.get("cells", []):
            cells[(row, channel)] = fields
        packed = bytearray()
        for row in range(rows):
            for channel in range(channels):
                packed += pack_cell(cells.get((row, channel), [0, 0, 0, 0, 0]))
        packed = bytes(packed)
    return struct.pack("<IBHH", 9, 0, rows, len(packed)) + packed


def sample_data(sample):
    bits = sample.get("bits", 8)
    if "raw" in sample:
        return bytes(sample["raw"])
    if "ogg" in sample:
        with open(sample["ogg"], "rb") as f:
            return b"\0\0\0\0" + f.read()
    if "deltas" in sample:
        values = sample["deltas"]
    else:
        values, last = [], 0
        for v in sample.get("data", []):
            values.append(v - last)
            last = v
    if bits == 16:
        return b"".join(struct.pack("<H", v & 0xFFFF) for v in values)
    return bytes(v & 0xFF for v in values)


def envelope_fields(envelope):
    envelope = envelope or {}
    points = envelope.get("points", [])
    raw = b"".join(struct.pack("<HH", t, v) for t, v in points[:12])
    raw += b"\0" * (48 - len(raw))
    return (raw, envelope.get("count", len(points)), envelope.get("type", 1 if points else 0),
            envelope.get("sustain", 0), envelope.get("loop_start", 0), envelope.get("loop_end", 0))


def instrument_bytes(instrument):
    samples = instrument.get("samples", [])
    count = instrument.get("sample_count", len(samples))
    name = instrument.get("name", "").encode()[:22].ljust(22, b"\0")
    size = instrument.get("header_size", 263 if count else 29)
    out = bytearray(struct.pack("<I", size) + name + b"\0" + struct.pack("<H", count))
    datas = []
    if count:
        keymap = bytes(instrument.get("keymap", [0] * 96))
        vol = envelope_fields(instrument.get("volume_envelope"))
        pan = envelope_fields(instrument.get("pan_envelope"))
        vib = instrument.get("vibrato", [0, 0, 0, 0])
        out += struct.pack("<I", 40) + keymap + vol[0] + pan[0]
        out += bytes([vol[1], pan[1], vol[3], vol[4], vol[5], pan[3], pan[4], pan[5], vol[2], pan[2]])
        out += bytes(vib) + struct.pack("<H", instrument.get("fadeout", 0))
    out = out[:size] if len(out) > size else out + b"\0" * (size - len(out))
    for sample in samples:
        data = sample_data(sample)
        datas.append(data)
        kind = sample.get("loop", 0) | (0x10 if sample.get("bits", 8) == 16 else 0) | (0x20 if sample.get("stereo") else 0)
        sname = sample.get("name", "").encode()[:22].ljust(22, b"\0")
        out += struct.pack("<IIIBbBBbB", sample.get("length", len(data)), sample.get("loop_start", 0),
                           sample.get("loop_length", 0), sample.get("volume", 64), sample.get("finetune", 0), kind,
                           sample.get("pan", 128), sample.get("relative", 0), 0) + sname
    for data in datas:
        out += data
    return bytes(out)


def build(song):
    channels = song.get("channels", 2)
    orders = song.get("orders", [0])
    patterns = song.get("patterns", [{}])
    instruments = song.get("instruments", [])
    out = bytearray(b"Extended Module: ")
    out += song.get("name", "test").encode()[:20].ljust(20, b"\0")
    out.append(song.get("marker", 26))
    out += b"krel test writer".ljust(20, b"\0")
    out += struct.pack("<H", 0x104)
    header_size = song.get("header_size", 276)
    out += struct.pack("<IHHHHHHHH", header_size, song.get("song_length", len(orders)), song.get("restart", 0),
                       channels, song.get("pattern_count", len(patterns)),
                       song.get("instrument_count", len(instruments)), song.get("flags", 1), song.get("speed", 6),
                       song.get("tempo", 125))
    out += bytes(orders[:256]) + bytes(256 - len(orders[:256]))
    out += b"\0" * max(0, 60 + header_size - len(out))
    del out[60 + header_size:]
    for pattern in patterns:
        out += pattern_bytes(pattern, channels)
    for instrument in instruments:
        out += instrument_bytes(instrument)
    if "truncate" in song:
        out = out[:song["truncate"]]
    return bytes(out)


def seeds(directory):
    os.makedirs(directory, exist_ok=True)
    square = [90] * 8 + [-90] * 8
    square16 = [9000] * 8 + [-9000] * 8
    envelope = {"points": [[0, 64], [4, 32], [10, 48], [20, 0]], "sustain": 1, "loop_start": 1, "loop_end": 2,
                "type": 7}
    songs = {
        "plain.xm": {"patterns": [{"rows": 16, "cells": [[0, 0, 49, 1, 0x40, 0, 0], [4, 1, 61, 1, 0, 0xC, 32],
                                                          [8, 0, 97, 0, 0, 0, 0], [12, 0, 0, 0, 0, 0xD, 0]]}],
                     "instruments": [{"samples": [{"data": square * 4, "loop": 1, "loop_length": 64}],
                                      "volume_envelope": envelope, "fadeout": 300}]},
        "effects.xm": {"channels": 4, "orders": [0, 1], "flags": 0,
                       "patterns": [{"rows": 8, "cells": [[0, 0, 49, 1, 0x10, 0, 0x37], [0, 1, 50, 1, 0xA4, 4, 0x44],
                                                          [0, 2, 51, 1, 0, 7, 0x38], [0, 3, 52, 1, 0xF2, 3, 8],
                                                          [1, 0, 0, 0, 0x62, 0xE, 0x60], [2, 0, 0, 0, 0, 0xE, 0x62],
                                                          [3, 1, 49, 1, 0, 9, 1], [4, 2, 0, 0, 0, 27, 0x32],
                                                          [5, 3, 0, 0, 0, 29, 0x21], [6, 0, 0, 0, 0, 17, 0x0F],
                                                          [7, 1, 0, 0, 0, 21, 5]]},
                                    {"rows": 4, "cells": [[0, 0, 49, 2, 0, 0xE, 0xD2], [1, 1, 0, 0, 0, 0xE, 0x93],
                                                          [2, 2, 0, 0, 0, 33, 0x13], [3, 0, 0, 0, 0, 0xB, 0]]}],
                       "instruments": [{"samples": [{"data": square16 * 2, "bits": 16, "loop": 2,
                                                     "loop_length": 32}],
                                        "vibrato": [1, 4, 8, 16], "pan_envelope": envelope},
                                       {"samples": [{"data": square, "relative": 12, "finetune": -32}]}]},
        "rows.xm": {"orders": [0, 0, 1], "restart": 1, "speed": 3,
                    "patterns": [{"rows": 300, "cells": [[299, 0, 49, 1, 0, 0xF, 0]]}, {"empty": True, "rows": 2}],
                    "instruments": [{"samples": [{"deltas": [1, 1, 1] * 8}]}]},
    }
    prefixes = {"plain.xm": b"\x01\x00", "effects.xm": b"\x0d\x81", "rows.xm": b"\x06\x00", "ogg.xm": b"\x00\x40"}
    if shutil.which("oggenc"):
        # 0.1 s of 400 Hz at 8000 Hz as an Ogg Vorbis sample.
        work = tempfile.mkdtemp()
        with wave.open(os.path.join(work, "t.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 400 * i / 8000)))
                                   for i in range(800)))
        subprocess.run(["oggenc", "-Q", "-q", "-1", "-o", os.path.join(work, "t.ogg"), os.path.join(work, "t.wav")],
                       check=True)
        songs["ogg.xm"] = {"patterns": [{"rows": 4, "cells": [[0, 0, 49, 1, 0, 0, 0], [2, 0, 49, 1, 0, 9, 1]]}],
                           "instruments": [{"samples": [{"ogg": os.path.join(work, "t.ogg"), "loop": 1,
                                                         "loop_start": 100, "loop_length": 400}]}]}
    for name, song in songs.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(prefixes[name] + build(song))
    if "ogg.xm" in songs:
        shutil.rmtree(os.path.dirname(songs["ogg.xm"]["instruments"][0]["samples"][0]["ogg"]))


if __name__ == "__main__":
    module_writer.main(__doc__, build, seeds)
