#!/usr/bin/env python3
"""Writes QPK5 sample banks for the audio tests and the fuzz corpus.

Importable (build_bank(description) -> bytes) or run as
    qpk5_writer.py DESCRIPTION.json OUT.qpk5
or, to make a bank's MPEG data (each layer III frame padded with zeros to
a multiple of 4 bytes, as banks store them), as
    qpk5_writer.py pad-frames IN.mp3 OUT.mp3

The description is a dict (JSON object):
  version        0 or 1 (default 1)
  header64       version 0 only: the 64-byte header (an ignored word at 36)
  codec          codec number (default 2)
  codec_version  the codec version word (default 0)
  flags          header flags (bit 0 big-endian PCM, bit 1 channel check)
  data_id        64-bit data identifier (default 0)
  hash           16 bytes as hex (default all zero: not shared)
  names          true: a name table from each sample's "name"
  samples        list of samples:
    frequency_code 0-15 (default 8, 44100 Hz)
    channel_code   0-3 (default 0, mono)
    length         length in samples per channel (default: from the data
                   size for PCM codecs, else 0)
    data_hex / data_file   the sample's data
    offset_units   override of the data offset (32-byte units)
    name           the name written in the name table
    chunks         list of chunks, in order; each has "type" and:
      0, 2: "value" (u32); 1, 8: "value" (u8); 3: "start", "end";
      4: "points" [[position, name], ...]; 5: "points" [position, ...];
      11: "key", "seek" [[sample, offset], ...] and, with codec_version 0,
          "setup_hex" / "setup_file" (the set-up header packet);
      any: "body_hex" replaces the body, "size" overrides the size field.
Sample data is placed in file order, each start aligned to 32 bytes.
"""

import json
import struct
import sys

FREQUENCIES = [4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000]
BYTES_PER_FRAME = {1: 1, 2: 2, 5: 4}


def _data_of(entry, key_hex, key_file):
    if key_hex in entry:
        return bytes.fromhex(entry[key_hex])
    if key_file in entry:
        with open(entry[key_file], 'rb') as f:
            return f.read()
    return b''


def _chunk_body(chunk, codec_version):
    kind = chunk['type']
    if 'body_hex' in chunk:
        return bytes.fromhex(chunk['body_hex'])
    if kind in (0, 2):
        return struct.pack('<I', chunk.get('value', 0))
    if kind in (1, 8):
        return struct.pack('<B', chunk.get('value', 0))
    if kind == 3:
        return struct.pack('<II', chunk['start'], chunk['end'])
    if kind == 4:
        body = b''
        for position, name in chunk['points']:
            raw = name.encode()[:255]
            body += struct.pack('<I', position) + raw + b'\0' * (256 - len(raw))
        return body
    if kind == 5:
        return b''.join(struct.pack('<I', p) for p in chunk['points'])
    if kind == 11:
        seek = b''.join(struct.pack('<II', s, o) for s, o in chunk.get('seek', []))
        if codec_version != 0:
            return struct.pack('<II', chunk['key'], 0) + seek
        setup = _data_of(chunk, 'setup_hex', 'setup_file')
        return struct.pack('<IIII', 0, chunk['key'], len(seek), len(setup)) + seek + setup
    return b''


# Layer III bit rates in kbit/s by bit-rate index: MPEG-1, then MPEG-2/2.5.
L3_RATES = [[0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
            [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]]
SAMPLE_RATES = [44100, 48000, 32000]


def _pad_frames(data):
    """Layer III frames of `data` padded to 4 bytes; other bytes kept."""
    out = b''
    at = 0
    while at + 4 <= len(data):
        b1, b2 = data[at + 1], data[at + 2]
        version = (b1 >> 3) & 3  # 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        layer3 = (b1 >> 1) & 3 == 1
        rate_index, sr_index = b2 >> 4, (b2 >> 2) & 3
        if data[at] != 0xFF or (b1 & 0xE0) != 0xE0 or not layer3 or version == 1 or rate_index in (0, 15) or sr_index == 3:
            out += data[at:at + 1]
            at += 1
            continue
        rate = L3_RATES[0 if version == 3 else 1][rate_index] * 1000
        sample_rate = SAMPLE_RATES[sr_index] >> (0 if version == 3 else 1 if version == 2 else 2)
        size = (144 if version == 3 else 72) * rate // sample_rate + ((b2 >> 1) & 1)
        frame = data[at:at + size]
        out += frame + b'\0' * ((-len(frame)) % 4)
        at += size
    return out + data[at:]


def _sample_header(sample, offset_units, length):
    value = 1 if sample.get('chunks') else 0
    value |= (sample.get('frequency_code', 8) & 15) << 1
    value |= (sample.get('channel_code', 0) & 3) << 5
    value |= (offset_units & ((1 << 27) - 1)) << 7
    value |= (length & ((1 << 30) - 1)) << 34
    return struct.pack('<Q', value)


def _channels(sample):
    channels = [1, 2, 6, 8][sample.get('channel_code', 0) & 3]
    for chunk in sample.get('chunks', []):
        if chunk['type'] == 1 and 'value' in chunk:
            channels = chunk['value']
    return channels


def build_bank(description):
    version = description.get('version', 1)
    codec = description.get('codec', 2)
    codec_version = description.get('codec_version', 0)
    samples = description['samples']
    datas = [_data_of(s, 'data_hex', 'data_file') for s in samples]

    data_area = b''
    offsets = []
    for sample, data in zip(samples, datas):
        pad = (-len(data_area)) % 32
        data_area += b'\0' * pad
        offsets.append(sample.get('offset_units', len(data_area) // 32))
        data_area += data

    block = b''
    for sample, data, offset in zip(samples, datas, offsets):
        length = sample.get('length')
        if length is None:
            per = BYTES_PER_FRAME.get(codec)
            length = len(data) // (per * max(1, _channels(sample))) if per else 0
        block += _sample_header(sample, offset, length)
        chunks = sample.get('chunks', [])
        for i, chunk in enumerate(chunks):
            body = _chunk_body(chunk, codec_version)
            size = chunk.get('size', len(body))
            word = (1 if i + 1 < len(chunks) else 0) | ((size & 0xFFFFFF) << 1) | ((chunk['type'] & 127) << 25)
            block += struct.pack('<I', word) + body

    names = b''
    if description.get('names'):
        table = b''
        strings = b''
        base = 4 * len(samples)
        for sample in samples:
            table += struct.pack('<I', base + len(strings))
            strings += sample.get('name', '').encode() + b'\0'
        names = table + strings

    hash_bytes = bytes.fromhex(description.get('hash', '00' * 16))
    assert len(hash_bytes) == 16
    header = b'QPK5' + struct.pack('<IIIIIIII', version, len(samples), len(block), len(names), len(data_area), codec,
                                   codec_version, description.get('flags', 0))
    if description.get('header64'):
        header += struct.pack('<I', 0)
    header += struct.pack('<Q', description.get('data_id', 0)) + hash_bytes
    return header + block + names + data_area


def main(argv):
    if len(argv) == 4 and argv[1] == 'pad-frames':
        with open(argv[2], 'rb') as f:
            data = f.read()
        with open(argv[3], 'wb') as f:
            f.write(_pad_frames(data))
        return 0
    if len(argv) != 3:
        sys.stderr.write('usage: qpk5_writer.py DESCRIPTION.json OUT.qpk5 | pad-frames IN OUT\n')
        return 2
    with open(argv[1]) as f:
        description = json.load(f)
    with open(argv[2], 'wb') as f:
        f.write(build_bank(description))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
