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


class Bits:
    def __init__(self, data, pos):
        self.data = data
        self.pos = pos
        self.bit = 0

    def byte(self, i):
        return self.data[i] if i < len(self.data) else 0

    def ubits(self, n):
        v = 0
        for _ in range(n):
            b = (self.byte(self.pos) >> (7 - self.bit)) & 1
            v = (v << 1) | b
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

    def align(self):
        if self.bit:
            self.bit = 0
            self.pos += 1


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
    bits = Bits(data, 0)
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
    while pos < data_end:
        if pos + 2 > len(data):
            break
        word = u16(data, pos)
        code, size = word >> 6, word & 0x3F
        body = pos + 2
        if size == 0x3F:
            if pos + 6 > len(data):
                break
            size = u32(data, pos + 2)
            body = pos + 6
        end = min(body + size, max(data_end, body))
        tags += 1
        # The own format's tags (1000 and up) come before the first SWF tag.
        if first and (flags & 0x10 == 0 or code < 1000):
            first = False
            if code == 69:
                attributes = sum(data[body + i] << (8 * i)
                                 for i in range(max(0, min(2, end - body, len(data) - body))))
        pos = end
        if code == 0:
            break
    if corrupt:
        return "error corrupt zlib data"
    return ("sig=%s version=%d flags=0x%x attributes=0x%x xmin=%d xmax=%d ymin=%d ymax=%d "
            "rate=%d frames=%d tags=%d" % (sig, version, flags, attributes, xmin, xmax, ymin, ymax,
                                          rate, frames, tags))


def main(argv):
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
