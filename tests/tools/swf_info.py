#!/usr/bin/env python3
"""Independent reader of SWF file headers, used to check the loader's
movie information query.

For each file prints one line: the path, a tab, then either
  sig=FWS version=V flags=0xF attributes=0xA xmin=X xmax=X ymin=Y ymax=Y
  rate=R frames=N tags=T
(flags: 0x1 compressed, 0x10 own format; attributes: the low 16 bits of a
FileAttributes tag that is the first tag, else 0; rate: the raw 8.8 value;
tags: the tags up to and including End, stopping at the data end the
header claims or at the real end of the data), or "unsupported ZWS" or
"error <reason>" (header fields cut short, corrupt zlib data).

With --shapes LIST OUT, reads the movie paths listed one a line in LIST
and writes to OUT, for every movie, the definitions and shapes of its top
level (the tags the loader's tag loop reads):
  M <path>                          a movie; "X <reason>" follows when refused
  D <id> <code>                     a definition tag's character id
  I <id>                            a character id named by an import
  S <id> <code> <xmin> <xmax> <ymin> <ymax> <corrupt>
                                    a DefineShape with its ShapeBounds
  P <fill0> <fill1> <line> <x> <y>  a path: styles (1-based into the whole
                                    style list, 0 none) and start point
  L <x> <y>, Q <cx> <cy> <ax> <ay>  its edges (absolute twips)
A shape that the loader treats as corrupted has no path lines.

With --texts LIST OUT, writes for every movie its top-level fonts and texts:
  M <path>, X <reason>, I <id>      as for --shapes
  F <id> <code>                     a font tag (DefineFont 1-3, compacted)
  T <id> <code> <runs> <glyphs>     a DefineText or DefineText2: the glyph
                                    runs read before a 0 byte or the tag end
                                    (a run needing more bits than the tag
                                    holds, or field widths over 32, end it)
  E <id> <font id> <flags>          a DefineEditText: its font id (0 when
                                    none) and the definition's flag word,
                                    with 0x400 once a CSMTextSettings names it
"""
import sys
import zlib

# Bound on inflated bytes read, against files that claim or inflate to huge sizes.
MAX_INFLATED = 256 << 20


def inflate(data, limit):
    """Inflates as much of data as is valid, up to limit bytes; answers the
    bytes and whether the data proved corrupt."""
    out = bytearray()
    d = zlib.decompressobj()
    pos = 0
    chunk = 4096
    while pos < len(data) and len(out) < limit:
        piece = data[pos:pos + chunk]
        try:
            got = d.decompress(piece, limit - len(out))
        except zlib.error:
            if chunk == 1:
                return bytes(out), True
            # Redo this chunk a byte at a time to keep the output before the fault.
            d2 = zlib.decompressobj()
            try:
                redo = d2.decompress(data[:pos], limit)
            except zlib.error:
                return bytes(out), True
            out = bytearray(redo)
            d = d2
            chunk = 1
            continue
        out += got
        while d.unconsumed_tail and len(out) < limit:
            out += d.decompress(d.unconsumed_tail, limit - len(out))
        if d.eof:
            break
        pos += len(piece)
    return bytes(out), False


def u16(data, pos):
    return sum((data[pos + i] if pos + i < len(data) else 0) << (8 * i) for i in range(2))


def u32(data, pos):
    return sum((data[pos + i] if pos + i < len(data) else 0) << (8 * i) for i in range(4))


def describe(raw):
    head = raw[:8] + bytes(max(0, 8 - len(raw)))
    sig = head[:3].decode("latin-1")
    if sig == "ZWS":
        return "unsupported ZWS"
    if sig not in ("FWS", "CWS", "VYX", "CYX"):
        return "error bad signature"
    version = head[3]
    length = u32(head, 4)
    flags = (0x10 if sig[2] == "X" else 0) | (0x1 if sig[0] == "C" else 0)
    if flags & 1:
        # A few bytes past the data end: a tag header may straddle it.
        data, corrupt = inflate(raw[8:], min(MAX_INFLATED, max(0, length - 8) + 8))
        data_end = max(0, length - 8)
    else:
        data, corrupt = raw[8:], False
        data_end = max(0, length - 8)
    # Positions below count from the first byte after the 8-byte header.
    bits = Reader(data, 0, len(data))
    n = bits.ubits(5)
    xmin, xmax, ymin, ymax = (bits.sbits(n) for _ in range(4))
    bits.align()
    pos = bits.pos
    rate = u16(data, pos)
    frames = u16(data, pos + 2)
    pos += 4
    if pos > len(data):
        return "error truncated header"
    tags = 0
    attributes = 0
    first = True
    for code, body, end in walk_tags(data, pos, data_end):
        tags += 1
        # The own format's tags (1000 and up) come before the first SWF tag.
        if first and (flags & 0x10 == 0 or code < 1000):
            first = False
            if code == 69:
                attributes = sum(data[body + i] << (8 * i)
                                 for i in range(max(0, min(2, end - body, len(data) - body))))
    if corrupt:
        return "error corrupt zlib data"
    return ("sig=%s version=%d flags=0x%x attributes=0x%x xmin=%d xmax=%d ymin=%d ymax=%d "
            "rate=%d frames=%d tags=%d" % (sig, version, flags, attributes, xmin, xmax, ymin, ymax,
                                          rate, frames, tags))


def walk_tags(data, pos, data_end):
    """(code, body, end) of each tag from pos, as the loader walks them: a
    header cut by the data's end stops the walk, a body ends at the data
    end, and the End tag is the last one."""
    while pos < data_end:
        if pos + 2 > len(data):
            return
        word = u16(data, pos)
        code, size = word >> 6, word & 0x3F
        body = pos + 2
        if size == 0x3F:
            if pos + 6 > len(data):
                return
            size = u32(data, pos + 2)
            body = pos + 6
        end = min(body + size, max(data_end, body))
        yield code, body, end
        if code == 0:
            return
        pos = end


class Reader:
    """Byte and bit reads over data[start:end]; bytes past end read as 0."""

    def __init__(self, data, start, end):
        self.data = data
        self.start = start
        self.end = end
        self.pos = start
        self.bit = 0

    def past(self):
        return self.pos > self.end or (self.pos == self.end and self.bit > 0)

    def left(self):
        return max(0, self.end - self.pos) if not self.past() else 0

    def getbyte(self, i):
        return self.data[i] if self.start <= i < self.end and i < len(self.data) else 0

    def align(self):
        if self.bit:
            self.bit = 0
            self.pos += 1

    def u8(self):
        self.align()
        v = self.getbyte(self.pos)
        self.pos += 1
        return v

    def u16(self):
        return self.u8() | (self.u8() << 8)

    def s16(self):
        v = self.u16()
        return v - 0x10000 if v & 0x8000 else v

    def ubits(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.getbyte(self.pos) >> (7 - self.bit)) & 1)
            self.bit += 1
            if self.bit == 8:
                self.bit = 0
                self.pos += 1
        return v

    def sbits(self, n):
        v = self.ubits(n)
        if n and v & (1 << (n - 1)):
            v -= 1 << n
        return v

    def rect(self):
        self.align()
        n = self.ubits(5)
        r = [self.sbits(n) for _ in range(4)]
        self.align()
        return r

    def matrix(self):
        self.align()
        if self.ubits(1):
            n = self.ubits(5)
            self.sbits(n)
            self.sbits(n)
        if self.ubits(1):
            n = self.ubits(5)
            self.sbits(n)
            self.sbits(n)
        n = self.ubits(5)
        self.sbits(n)
        self.sbits(n)
        self.align()


def skip_fill_style(r, code):
    color = 3 if code <= 22 else 4
    kind = r.u8()
    if kind == 0:
        r.pos += color
    elif kind & 0x10:
        r.matrix()
        count = r.u8() & 0x0F
        r.pos += count * (1 + color)
        if kind == 0x13:
            r.pos += 2
    elif kind & 0x40:
        r.pos += 2
        r.matrix()


def skip_line_style(r, code):
    r.pos += 2
    if code == 83:
        flags = r.u8()
        r.u8()
        if flags & 0x20:
            r.pos += 2
        if flags & 0x08:
            skip_fill_style(r, code)
        else:
            r.pos += 4
    else:
        r.pos += 3 if code <= 22 else 4


def style_array(r, code, line):
    """Reads a style array; answers the number of styles read."""
    count = r.u8()
    if count == 0xFF and (line or code > 2):
        count = r.u16()
    n = 0
    while n < count and r.left() > 0:
        (skip_line_style if line else skip_fill_style)(r, code)
        n += 1
    return n


MAX_RECORD_BYTES = 0x200000
SHAPE_CODES = (2, 22, 32, 83)


def decode_shape(data, start, end, code, stats=None):
    """Decodes a DefineShape body after the character id. Answers
    (shape bounds, records, corrupt) where records is a list of tuples:
    ('P', fill0, fill1, line, x, y), ('L', x, y), ('Q', cx, cy, ax, ay),
    with style indices into the whole style list (0 for an index past it)."""
    r = Reader(data, start, end)
    bounds = r.rect()
    if code == 83:
        r.rect()
        r.u8()
    fills = style_array(r, code, False)
    lines = style_array(r, code, True)
    rec_start = r.pos if not r.past() else end
    r = Reader(data, rec_start, end)
    size = end - rec_start
    nfb = r.ubits(4)
    nlb = r.ubits(4)
    fill_base = line_base = 0
    f0 = f1 = ln = 0
    x = y = 0
    out = []
    in_path = False
    while True:
        if r.ubits(1):
            if not in_path:
                out.append(['P', f0, f1, ln, x, y])
                in_path = True
            straight = r.ubits(1)
            n = r.ubits(4) + 2
            if straight:
                if r.ubits(1):
                    x += r.sbits(n)
                    y += r.sbits(n)
                elif r.ubits(1):
                    y += r.sbits(n)
                else:
                    x += r.sbits(n)
                out.append(('L', x, y))
            else:
                cx = x + r.sbits(n)
                cy = y + r.sbits(n)
                x = cx + r.sbits(n)
                y = cy + r.sbits(n)
                out.append(('Q', cx, cy, x, y))
            continue
        in_path = False
        flags = r.ubits(5)
        if flags == 0:
            break
        if flags & 0x01:
            n = r.ubits(5)
            x = r.sbits(n)
            y = r.sbits(n)
        v0 = r.ubits(nfb) if flags & 0x02 else None
        v1 = r.ubits(nfb) if flags & 0x04 else None
        vl = r.ubits(nlb) if flags & 0x08 else None
        if flags & 0x10:
            if stats is not None and (v0 or v1 or vl):
                stats['newstyles_with_index'] = stats.get('newstyles_with_index', 0) + 1
            r.align()
            for line in (False, True):
                a = r.pos
                added = style_array(r, code, line)
                if r.past():
                    return bounds, [], True
                length = r.pos - a
                keep = 4 if added else 1
                if length < keep:
                    return bounds, [], True
                size -= length - keep
                # An array that added nothing has base 0.
                if line:
                    line_base = lines if added else 0
                    lines += added
                else:
                    fill_base = fills if added else 0
                    fills += added
            f0 = f1 = ln = 0
            nfb = r.ubits(4)
            nlb = r.ubits(4)
        if v0 is not None:
            f0 = v0 + fill_base if v0 else 0
        if v1 is not None:
            f1 = v1 + fill_base if v1 else 0
        if vl is not None:
            ln = vl + line_base if vl else 0
        if r.past():
            return bounds, [], True
    if r.past() or size >= MAX_RECORD_BYTES:
        return bounds, [], True
    for rec in out:
        if rec[0] == 'P':
            rec[1] = rec[1] if rec[1] <= fills else 0
            rec[2] = rec[2] if rec[2] <= fills else 0
            rec[3] = rec[3] if rec[3] <= lines else 0
    return bounds, out, False

# Tags whose body starts with the character id they define.
DEFINITION_CODES = (2, 6, 7, 10, 11, 14, 20, 21, 22, 32, 33, 34, 35, 36, 37, 39, 46, 48, 60, 75, 83, 84, 87, 90)


def open_movie(raw):
    """Answers (data, data_end, first tag position) of an FWS or CWS movie,
    or a reason string."""
    head = raw[:8] + bytes(max(0, 8 - len(raw)))
    sig = head[:3].decode("latin-1")
    if sig not in ("FWS", "CWS"):
        return "not FWS or CWS"
    length = u32(head, 4)
    if sig == "CWS":
        data, corrupt = inflate(raw[8:], min(MAX_INFLATED, max(0, length - 8) + 8))
        if corrupt:
            return "corrupt zlib data"
    else:
        data = raw[8:]
    bits = Reader(data, 0, len(data))
    n = bits.ubits(5)
    for _ in range(4):
        bits.sbits(n)
    bits.align()
    pos = bits.pos + 4
    if pos > len(data):
        return "truncated header"
    return data, max(0, length - 8), pos


def cstring_end(data, pos, end):
    while pos < end and pos < len(data) and data[pos] != 0:
        pos += 1
    return pos + 1


def import_ids(data, code, body, end):
    """The character ids an ImportAssets (57) or ImportAssets2 (71) names."""
    p = cstring_end(data, body, end)
    if code == 71:
        p += 2
    count = u16(data, p) if p + 2 <= end else 0
    p += 2
    for _ in range(count):
        if p + 3 > end:
            break
        yield u16(data, p)
        p = cstring_end(data, p + 2, end)


def read_movie(path, out):
    """Appends the movie's "M" line; (data, end, tag start), or None after
    an "X" line when it cannot be read."""
    out.append("M %s" % path)
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        out.append("X %s" % e.strerror)
        return None
    opened = open_movie(raw)
    if isinstance(opened, str):
        out.append("X %s" % opened)
        return None
    return opened


def dump_movie(path, out):
    opened = read_movie(path, out)
    if opened is None:
        return
    data, data_end, pos = opened
    for code, body, end in walk_tags(data, pos, data_end):
        if code in DEFINITION_CODES and end - body >= 2:
            cid = u16(data, body)
            out.append("D %d %d" % (cid, code))
            if code in SHAPE_CODES:
                bounds, records, corrupt = decode_shape(data, body + 2, end, code)
                out.append("S %d %d %d %d %d %d %d" % ((cid, code) + tuple(bounds) + (int(corrupt),)))
                for rec in records:
                    out.append(" ".join([rec[0]] + [str(v) for v in rec[1:]]))
        elif code in (57, 71):
            out.extend("I %d" % i for i in import_ids(data, code, body, end))


FONT_CODES = (10, 48, 75, 1005)
TEXT_CODES = (11, 33)


def static_text_runs(data, start, end, code):
    """(runs, glyphs) of a DefineText body after the character id."""
    r = Reader(data, start, end)
    r.rect()
    r.matrix()
    if r.left() < 2:
        return 0, 0
    glyph_bits, advance_bits = r.u8(), r.u8()
    if glyph_bits > 32 or advance_bits > 32:
        return 0, 0
    runs = glyphs = 0
    while r.left() > 0:
        flags = r.u8()
        if flags == 0:
            break
        if flags & 0x08:
            r.u16()
        if flags & 0x04:
            r.pos += 3  # RGB; DefineText2 adds alpha below
            if code == 33:
                r.pos += 1
        if flags & 0x01:
            r.u16()
        if flags & 0x02:
            r.u16()
        if flags & 0x08:
            r.u16()
        if r.left() <= 0:
            break
        count = r.u8()
        if count == 0 or (glyph_bits + advance_bits) * count > r.left() * 8:
            break
        for _ in range(count):
            r.ubits(glyph_bits)
            r.sbits(advance_bits)
        r.align()
        runs += 1
        glyphs += count
    return runs, glyphs


# DefineEditText flag bits (most significant first) -> definition flags.
EDIT_FLAG_BITS = (
    (14, 0x1),     # WordWrap
    (13, 0x2),     # Multiline
    (12, 0x4),     # Password
    (11, 0x8),     # ReadOnly
    (6, 0x10),     # AutoSize
    (5, 0x200),    # HasLayout
    (3, 0x40),     # Border
    (2, 0x1000),   # WasStatic
    (1, 0x80),     # HTML
)


def edit_text_fields(data, start, end):
    """(font id, definition flags) of a DefineEditText body after the id."""
    r = Reader(data, start, end)
    r.rect()
    bits = r.ubits(16)
    flags = 0
    for bit, value in EDIT_FLAG_BITS:
        if bits & (1 << bit):
            flags |= value
    if not bits & (1 << 4):   # NoSelect clear
        flags |= 0x20
    if not bits & 1:          # UseOutlines clear
        flags |= 0x100
    font = r.u16() if bits & (1 << 8) else 0
    return font, flags


def dump_texts_of_movie(path, out):
    opened = read_movie(path, out)
    if opened is None:
        return
    data, data_end, pos = opened
    edits = {}  # id -> (line index, font id, flags) of the latest DefineEditText
    for code, body, end in walk_tags(data, pos, data_end):
        if end - body < 2:
            continue
        cid = u16(data, body)
        if code == 74 and cid in edits:
            line, font, flags = edits[cid]
            out[line] = "E %d %d %d" % (cid, font, flags | 0x400)
        elif code in FONT_CODES:
            out.append("F %d %d" % (cid, code))
        elif code in TEXT_CODES:
            out.append("T %d %d %d %d" % ((cid, code) + static_text_runs(data, body + 2, end, code)))
        elif code == 37:
            font, flags = edit_text_fields(data, body + 2, end)
            edits[cid] = (len(out), font, flags)
            out.append("E %d %d %d" % (cid, font, flags))
        elif code in (57, 71):
            out.extend("I %d" % i for i in import_ids(data, code, body, end))


def dump_list(list_path, out_path, dump):
    with open(list_path) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    out = []
    for path in paths:
        dump(path, out)
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--shapes":
        return dump_list(argv[2], argv[3], dump_movie)
    if len(argv) == 4 and argv[1] == "--texts":
        return dump_list(argv[2], argv[3], dump_texts_of_movie)
    for path in argv[1:]:
        try:
            with open(path, "rb") as f:
                raw = f.read()
        except OSError as e:
            print("%s\terror %s" % (path, e.strerror))
            continue
        print("%s\t%s" % (path, describe(raw)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
