#!/usr/bin/env python3
"""Independent ABC (ActionScript Byte Code) reader for the tests.

Reads the public ABC format (AVM2 overview: constant pool, method infos,
metadata, instance and class infos, scripts, method bodies) and describes
a block as JSON: its version, the count of every pool and table, each
method body's method, exception count and trait count, and the body that
each method has.

  abc_reader.py --extract MOVIE.swf --out-dir DIR
      writes the DoABC (tag 82) blocks of the movie as DIR/<Name>.abc
      (later blocks DIR/<Name>.<k>.abc) and DIR/<Name>.abc.json
  abc_reader.py BLOCK.abc
      prints the description of one block
"""

import argparse
import json
import os
import struct
import sys
import zlib


class AbcError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u8(self):
        if self.pos >= len(self.data):
            raise AbcError("truncated at %d" % self.pos)
        v = self.data[self.pos]
        self.pos += 1
        return v

    def u16(self):
        return self.u8() | (self.u8() << 8)

    def u30(self):
        # 7 bits a byte, lowest first, at most 5 bytes, 32-bit result.
        result = 0
        for i in range(5):
            b = self.u8()
            result |= (b & 0x7F) << (7 * i)
            if not b & 0x80:
                break
        return result & 0xFFFFFFFF

    def skip(self, n):
        if self.pos + n > len(self.data):
            raise AbcError("skip of %d past the end at %d" % (n, self.pos))
        self.pos += n


# Multiname kind byte -> fields after it.
MULTINAME_FIELDS = {
    0x07: ("ns", "name"), 0x0D: ("ns", "name"),
    0x0F: ("name",), 0x10: ("name",),
    0x11: (), 0x12: (),
    0x09: ("name", "nsset"), 0x0E: ("name", "nsset"),
    0x1B: ("nsset",), 0x1C: ("nsset",),
}
NAMESPACE_KINDS = {0x08, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x05}


def read_pool_table(r, read_entry):
    count = r.u30()
    for _ in range(1, count):
        read_entry()
    return count


def read_traits(r, counts):
    n = r.u30()
    for _ in range(n):
        r.u30()  # name
        kind = r.u8()
        k = kind & 0x0F
        if k in (0, 6):
            r.u30()  # slot id
            r.u30()  # type name
            vindex = r.u30()
            if vindex:
                r.u8()
        elif k in (1, 2, 3, 4, 5):
            r.u30()
            r.u30()
        else:
            raise AbcError("trait kind %d" % k)
        if kind & 0x40:
            for _ in range(r.u30()):
                r.u30()
    counts["trait"] += n
    return n


def describe_block(data):
    r = Reader(data)
    minor = r.u16()
    major = r.u16()
    counts = {}
    counts["int"] = read_pool_table(r, r.u30)
    counts["uint"] = read_pool_table(r, r.u30)
    counts["double"] = read_pool_table(r, lambda: r.skip(8))
    counts["string"] = read_pool_table(r, lambda: r.skip(r.u30()))

    def namespace():
        kind = r.u8()
        if kind not in NAMESPACE_KINDS:
            raise AbcError("namespace kind 0x%02x" % kind)
        r.u30()

    counts["namespace"] = read_pool_table(r, namespace)

    def nsset():
        for _ in range(r.u30()):
            r.u30()

    counts["namespace_set"] = read_pool_table(r, nsset)

    def multiname():
        kind = r.u8()
        if kind == 0x1D:  # TypeName: base, parameter count, parameters
            r.u30()
            for _ in range(r.u30()):
                r.u30()
            return
        if kind not in MULTINAME_FIELDS:
            raise AbcError("multiname kind 0x%02x" % kind)
        for _ in MULTINAME_FIELDS[kind]:
            r.u30()

    counts["multiname"] = read_pool_table(r, multiname)

    methods = r.u30()
    for _ in range(methods):
        params = r.u30()
        r.u30()  # return type
        for _ in range(params):
            r.u30()
        r.u30()  # name
        flags = r.u8()
        if flags & 0x08:
            for _ in range(r.u30()):
                r.u30()
                r.u8()
        if flags & 0x80:
            for _ in range(params):
                r.u30()
    counts["method"] = methods

    metadata = r.u30()
    for _ in range(metadata):
        r.u30()
        items = r.u30()
        for _ in range(2 * items):
            r.u30()
    counts["metadata"] = metadata

    counts["trait"] = 0
    classes = r.u30()
    for _ in range(classes):
        r.u30()  # name
        r.u30()  # super name
        flags = r.u8()
        if flags & 0x08:
            r.u30()
        for _ in range(r.u30()):
            r.u30()
        r.u30()  # instance initializer
        read_traits(r, counts)
    for _ in range(classes):
        r.u30()  # class initializer
        read_traits(r, counts)
    counts["class"] = classes

    scripts = r.u30()
    for _ in range(scripts):
        r.u30()
        read_traits(r, counts)
    counts["script"] = scripts

    bodies = []
    body_of_method = [-1] * methods
    for index in range(r.u30()):
        method = r.u30()
        for _ in range(4):  # max stack, locals, scope depths
            r.u30()
        r.skip(r.u30())
        exceptions = r.u30()
        for _ in range(5 * exceptions):
            r.u30()
        traits = read_traits(r, counts)
        bodies.append({"method": method, "exceptions": exceptions, "traits": traits})
        if method < methods:
            body_of_method[method] = index
    counts["method_body"] = len(bodies)

    return {
        "minor": minor,
        "major": major,
        "size": len(data),
        "trailing": len(data) - r.pos,
        "counts": counts,
        "bodies": bodies,
        "method_body_index": body_of_method,
    }


def swf_tags(path):
    with open(path, "rb") as f:
        raw = f.read()
    sig = raw[:3]
    if sig == b"FWS":
        body = raw[8:]
    elif sig == b"CWS":
        body = zlib.decompress(raw[8:])
    else:
        raise AbcError("%s: not an uncompressed or zlib movie" % path)
    nbits = body[0] >> 3
    pos = (5 + 4 * nbits + 7) // 8 + 4  # frame rectangle, rate, count
    while pos + 2 <= len(body):
        (word,) = struct.unpack_from("<H", body, pos)
        pos += 2
        code, length = word >> 6, word & 0x3F
        if length == 0x3F:
            (length,) = struct.unpack_from("<I", body, pos)
            pos += 4
        yield code, body[pos:pos + length]
        pos += length
        if code == 0:
            break


def abc_blocks(path):
    blocks = []
    for code, payload in swf_tags(path):
        if code != 82:
            continue
        end = payload.index(b"\0", 4)  # u32 flags, zero-terminated name
        blocks.append((payload[4:end].decode("utf-8", "replace"), payload[end + 1:]))
    if not blocks:
        raise AbcError("%s: no DoABC tag" % path)
    return blocks


def extract(movie, out_dir):
    name = os.path.splitext(os.path.basename(movie))[0]
    described = []
    for k, (tag_name, data) in enumerate(abc_blocks(movie)):
        file_name = "%s.abc" % name if k == 0 else "%s.%d.abc" % (name, k)
        with open(os.path.join(out_dir, file_name), "wb") as f:
            f.write(data)
        info = describe_block(data)
        info["file"] = file_name
        info["tag_name"] = tag_name
        described.append(info)
    with open(os.path.join(out_dir, "%s.abc.json" % name), "w") as f:
        json.dump({"movie": name, "blocks": described}, f, indent=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("block", nargs="?", help="an ABC block to describe")
    parser.add_argument("--extract", metavar="MOVIE", help="a movie whose DoABC blocks to write")
    parser.add_argument("--out-dir", default=".")
    args = parser.parse_args()
    try:
        if args.extract:
            extract(args.extract, args.out_dir)
        elif args.block:
            with open(args.block, "rb") as f:
                json.dump(describe_block(f.read()), sys.stdout, indent=1)
            print()
        else:
            parser.error("give a block or --extract")
    except (AbcError, OSError, ValueError, zlib.error) as e:
        print("abc_reader: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
