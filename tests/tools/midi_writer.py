#!/usr/bin/env python3
"""Writes a Standard MIDI File from a JSON description.

{"format": 1, "tracks": N (default: the number of "MTrk" chunks),
 "division": 96, "magic": "MThd",
 "chunks": [{"events": [[delta, [byte, ...]], ...], "end": true},
            {"id": "XXXX", "raw": [byte, ...]}, ...]}

A chunk without "id" is "MTrk". "events" are delta ticks and the event's
bytes; "end" (default true) appends the end-of-track meta event. "raw"
gives the chunk's bytes as they are; "length" overrides the chunk length.
"""
import json
import struct
import sys


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def chunk_bytes(chunk):
    if "raw" in chunk:
        data = bytes(chunk["raw"])
    else:
        data = b""
        for delta, event in chunk.get("events", []):
            data += varlen(delta) + bytes(event)
        if chunk.get("end", True):
            data += b"\x00\xff\x2f\x00"
    length = chunk.get("length", len(data))
    return chunk.get("id", "MTrk").encode("latin-1") + struct.pack(">I", length) + data


def main():
    desc = json.load(open(sys.argv[1]))
    chunks = desc.get("chunks", [])
    tracks = desc.get("tracks", sum(1 for c in chunks if c.get("id", "MTrk") == "MTrk"))
    out = desc.get("magic", "MThd").encode("latin-1") + struct.pack(
        ">IHHH", 6, desc.get("format", 1), tracks, desc.get("division", 96))
    for chunk in chunks:
        out += chunk_bytes(chunk)
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
