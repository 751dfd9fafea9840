#!/usr/bin/env python3
"""Writes QPK4 sample banks for the bank codec's tests and fuzz corpus.

  qpk4_writer.py bank DESC.json OUT.qpk
      the bank DESC describes (below)
  qpk4_writer.py ima IN.raw CHANNELS LAYOUT OUT.adpcm [OUT.wav RATE]
      encodes interleaved little-endian PCM16 into IMA ADPCM blocks of
      64 samples (36 bytes) per channel; LAYOUT "wav" interleaves stereo
      in 4-byte words after the channel headers (the WAV layout), "units"
      gives channel i every CHANNELS-th 2-byte unit from unit i. With
      OUT.wav, also an IMA ADPCM WAV (blocks of 36 x CHANNELS bytes, 64
      samples per block) of the same blocks in the WAV layout.

A bank description is a JSON object; every key may be left out:
  signature   "QPK4" (4 characters)
  version     0x40000
  flags       bank flags (0x02 compact headers, 0x08 big-endian PCM, ...)
  identifier  64-bit data identifier
  hash        32 hex digits (all zero: not shared)
  count       sample count written (default: the number of samples)
  block_size  sample-header block size written (default: the real one)
  data_size   data-area size written (default: the real one)
  key         scrambling key text; key_order "bank" (default: XOR, then
              bit reversal on reading) or "file" (bit reversal, then XOR)
  samples     list of objects:
    name "s<i>", flags 0x10, frequency 44100, volume 255, pan 128,
    priority 128, channels 1, min 1.0, max 10000.0, length (samples per
    channel; default from the data for PCM), loop_start 0, loop_end 0,
    data_hex or data_file (the sample's data bytes), data_size (written
    size; default the data's), header_size (written size field; default
    80 + extension), big_size (u32 at 72), extension_hex, sync (list of
    [position, name]; sets flag 0x80000000 and writes a "SYNC" block, 4-
    byte entries when flag 0x4000 is set), celt_version (u32 extension).
With flag 0x02 every sample after the first gets an 8-byte header
(length, data size) and the full-header fields of the others are unused.

Data placement: from the data start (48 + block size) each sample's data
starts at the running position; a sample with a non-empty name (or, in a
compact bank, every sample after the first) advances it by its data size
rounded up to 32. A sample with an empty name has no data of its own.
"""
import json
import struct
import sys

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45,
    50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230,
    253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963,
    1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
    3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442,
    11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
    32767]
INDEX_STEP = [-1, -1, -1, -1, 2, 4, 6, 8]


def reverse_bits(value):
    out = 0
    for i in range(8):
        if value & (1 << i):
            out |= 1 << (7 - i)
    return out


def scramble(data, key, order):
    """Stored bytes that read back as `data` with `key` in `order`."""
    key = key.encode("latin-1")[:32]
    out = bytearray(len(data))
    for i, plain in enumerate(data):
        k = key[i % len(key)]
        if order == "bank":   # read: reverse(stored ^ k)
            out[i] = reverse_bits(plain) ^ k
        else:                 # read: reverse(stored) ^ k
            out[i] = reverse_bits(plain ^ k)
    return bytes(out)


def pad32(n):
    return (n + 31) & ~31


def sample_data(s):
    if "data_hex" in s:
        return bytes.fromhex(s["data_hex"])
    if "data_file" in s:
        with open(s["data_file"], "rb") as f:
            return f.read()
    return b""


def default_length(s, data):
    flags = s.get("flags", 0x10)
    ch = max(1, s.get("channels", 1))
    if flags & 0x8:
        return len(data) // ch
    if flags & 0x10:
        return len(data) // (2 * ch)
    if flags & 0x200000:
        return len(data) // (4 * ch)
    if flags & 0x400000:
        return len(data) // (36 * ch) * 64
    if flags & 0x800000:
        return len(data) // (16 * ch) * 28
    return 0


def extension(s):
    ext = b""
    flags = s.get("flags", 0x10)
    if "sync" in s:
        points = s["sync"]
        ext += b"SYNC" + struct.pack("<I", len(points))
        for pos, name in points:
            ext += struct.pack("<I", pos)
            if not flags & 0x4000:
                ext += name.encode("latin-1")[:255].ljust(256, b"\0")
    if "celt_version" in s:
        ext += struct.pack("<I", s["celt_version"])
    if "extension_hex" in s:
        ext += bytes.fromhex(s["extension_hex"])
    return ext


def full_header(s, index, data):
    flags = s.get("flags", 0x10)
    if "sync" in s:
        flags |= 0x80000000
    ext = extension(s)
    size = s.get("header_size", 80 + len(ext))
    name = s.get("name", "s%d" % index).encode("latin-1")[:29].ljust(30, b"\0")
    length = s.get("length", default_length(s, data))
    h = struct.pack("<H", size & 0xFFFF) + name
    h += struct.pack("<IIIIII", length, s.get("data_size", len(data)), s.get("loop_start", 0),
                     s.get("loop_end", 0), flags & 0xFFFFFFFF, s.get("frequency", 44100))
    h += struct.pack("<HHHH", s.get("volume", 255), s.get("pan", 128), s.get("priority", 128),
                     s.get("channels", 1))
    h += struct.pack("<ff", s.get("min", 1.0), s.get("max", 10000.0))
    h += struct.pack("<II", s.get("big_size", 80 + len(ext)), 0)
    return h + ext


def build_bank(desc):
    samples = desc.get("samples", [])
    compact = bool(desc.get("flags", 0) & 0x02)
    block = b""
    area = b""
    for i, s in enumerate(samples):
        data = sample_data(s)
        if compact and i > 0:
            block += struct.pack("<II", s.get("length", default_length(samples[0], data)),
                                 s.get("data_size", len(data)))
        else:
            block += full_header(s, i, data)
        own = (compact and i > 0) or s.get("name", "s%d" % i) != ""
        if own:
            area += data.ljust(pad32(len(data)), b"\0")
    header = desc.get("signature", "QPK4").encode("latin-1")[:4].ljust(4, b"\0")
    header += struct.pack("<IIIII", desc.get("count", len(samples)), desc.get("block_size", len(block)),
                          desc.get("data_size", len(area)), desc.get("version", 0x40000),
                          desc.get("flags", 0))
    header += struct.pack("<Q", desc.get("identifier", 0))
    header += bytes.fromhex(desc.get("hash", "00" * 16))
    out = header + block + area
    if "key" in desc:
        out = scramble(out, desc["key"], desc.get("key_order", "bank"))
    return out


def ima_encode_channel(pcm):
    """One channel's IMA ADPCM blocks of 64 samples: a 4-byte header
    (first sample, step index) and 63 nibbles in 32 bytes (the last
    nibble is 0)."""
    blocks = []
    predictor = 0
    index = 0
    for start in range(0, len(pcm), 64):
        chunk = pcm[start:start + 64]
        chunk = chunk + [chunk[-1] if chunk else 0] * (64 - len(chunk))
        predictor = chunk[0]
        head = struct.pack("<hBB", predictor, index, 0)
        nibbles = []
        for sample in chunk[1:]:
            step = STEPS[index]
            diff = sample - predictor
            code = 0
            if diff < 0:
                code = 8
                diff = -diff
            delta = step >> 3
            if diff >= step:
                code |= 4
                diff -= step
                delta += step
            if diff >= step >> 1:
                code |= 2
                diff -= step >> 1
                delta += step >> 1
            if diff >= step >> 2:
                code |= 1
                delta += step >> 2
            predictor = predictor - delta if code & 8 else predictor + delta
            predictor = max(-32768, min(32767, predictor))
            index = max(0, min(88, index + INDEX_STEP[code & 7]))
            nibbles.append(code)
        nibbles.append(0)
        body = bytes(nibbles[i] | (nibbles[i + 1] << 4) for i in range(0, 64, 2))
        blocks.append((head, body))
    return blocks


def ima_layout(per_channel, channels, layout):
    out = bytearray()
    for b in range(len(per_channel[0])):
        if layout == "wav":
            for c in range(channels):
                out += per_channel[c][b][0]
            for word in range(8):
                for c in range(channels):
                    out += per_channel[c][b][1][word * 4:word * 4 + 4]
        else:
            units = [per_channel[c][b][0] + per_channel[c][b][1] for c in range(channels)]
            for u in range(18):
                for c in range(channels):
                    out += units[c][u * 2:u * 2 + 2]
    return bytes(out)


def ima_command(args):
    src, channels, layout, out_path = args[0], int(args[1]), args[2], args[3]
    with open(src, "rb") as f:
        raw = f.read()
    values = list(struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2]))
    per_channel = [ima_encode_channel(values[c::channels]) for c in range(channels)]
    with open(out_path, "wb") as f:
        f.write(ima_layout(per_channel, channels, layout))
    if len(args) > 5:
        rate = int(args[5])
        data = ima_layout(per_channel, channels, "wav")
        align = 36 * channels
        fmt = struct.pack("<HHIIHHHH", 0x11, channels, rate, rate * align // 64, align, 4, 2, 64)
        frames = len(per_channel[0]) * 64
        body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
        body += b"fact" + struct.pack("<II", 4, frames)
        body += b"data" + struct.pack("<I", len(data)) + data
        with open(args[4], "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def main(argv):
    if len(argv) >= 4 and argv[1] == "bank":
        with open(argv[2]) as f:
            desc = json.load(f)
        with open(argv[3], "wb") as f:
            f.write(build_bank(desc))
        return 0
    if len(argv) >= 6 and argv[1] == "ima":
        ima_command(argv[2:])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
