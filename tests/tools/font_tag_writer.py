#!/usr/bin/env python3
"""Writes a one-frame SWF holding a DefineFont2 tag (font id 1) made from a
TrueType file's own tables, read here without any font library: the name,
the printable ASCII codes the cmap maps, advances scaled to 1024 units per
em from hmtx, ascent and descent from hhea, no outlines (the {0, code
offset} table). Used to check the font tag reader against FreeType.

  font_tag_writer.py FONT.ttf OUT.swf NAME [HOSTILE]

HOSTILE breaks one table on purpose:
  kerning   a kerning count of 60000 with two records
  codes     the tag ends inside the code table
  offset    the code-table offset points past the tag
"""
import struct
import sys


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        out[tag.decode("latin-1")] = data[offset:offset + length]
    return out


def cmap_format4(cmap):
    """code -> glyph of the Windows Unicode BMP subtable."""
    count = struct.unpack(">H", cmap[2:4])[0]
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        if (platform, encoding) != (3, 1):
            continue
        sub = cmap[offset:]
        if struct.unpack(">H", sub[0:2])[0] != 4:
            continue
        segs = struct.unpack(">H", sub[6:8])[0] // 2
        ends = struct.unpack(">%dH" % segs, sub[14:14 + 2 * segs])
        base = 16 + 2 * segs
        starts = struct.unpack(">%dH" % segs, sub[base:base + 2 * segs])
        deltas = struct.unpack(">%dh" % segs, sub[base + 2 * segs:base + 4 * segs])
        range_at = base + 4 * segs
        ranges = struct.unpack(">%dH" % segs, sub[range_at:range_at + 2 * segs])
        out = {}
        for s in range(segs):
            for code in range(starts[s], min(ends[s], 0xFFFE) + 1):
                if ranges[s] == 0:
                    glyph = (code + deltas[s]) & 0xFFFF
                else:
                    at = range_at + 2 * s + ranges[s] + 2 * (code - starts[s])
                    glyph = struct.unpack(">H", sub[at:at + 2])[0]
                    if glyph:
                        glyph = (glyph + deltas[s]) & 0xFFFF
                if glyph:
                    out[code] = glyph
        return out
    return {}


def font2_body(ttf, name, hostile):
    t = tables(ttf)
    units = struct.unpack(">H", t["head"][18:20])[0]
    ascender, descender = struct.unpack(">hh", t["hhea"][4:8])
    metrics = struct.unpack(">H", t["hhea"][34:36])[0]
    hmtx = t["hmtx"]
    cmap = cmap_format4(t["cmap"])
    codes = [c for c in range(0x20, 0x7F) if c in cmap]

    def advance(glyph):
        i = min(glyph, metrics - 1)
        return struct.unpack(">H", hmtx[4 * i:4 * i + 2])[0]

    scale = 1024.0 / units
    n = len(codes)
    body = struct.pack("<HBB", 1, 0x80 | 0x04, 0) + bytes([len(name)]) + name + struct.pack("<H", n)
    code_offset = 4 if not hostile == "offset" else 60000
    body += struct.pack("<HH", 0, code_offset)
    code_table = b"".join(struct.pack("<H", c) for c in codes)
    if hostile == "codes":
        return body + code_table[:n]
    body += code_table
    body += struct.pack("<hhh", int(round(ascender * scale)), int(round(-descender * scale)), 0)
    body += b"".join(struct.pack("<H", int(round(advance(cmap[c]) * scale))) for c in codes)
    body += b"\x00" * n  # empty 0-bit RECTs
    if hostile == "kerning":
        body += struct.pack("<H", 60000) + struct.pack("<HHh", 0x41, 0x56, -50) + struct.pack("<HHh", 0x54, 0x6F, -30)
    else:
        body += struct.pack("<H", 0)
    return body


def swf(tags):
    header = b"\x00\x00\x18\x01\x00"  # 0-bit frame RECT, rate 24, one frame
    data = header + tags + b"\x00\x00"
    return b"FWS" + bytes([10]) + struct.pack("<I", 8 + len(data)) + data


def tag(code, body):
    return struct.pack("<HI", (code << 6) | 0x3F, len(body)) + body


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        ttf = f.read()
    hostile = argv[4] if len(argv) == 5 else None
    with open(argv[2], "wb") as f:
        f.write(swf(tag(48, font2_body(ttf, argv[3].encode("utf-8"), hostile))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
