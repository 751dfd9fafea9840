#!/usr/bin/env python3
"""Writes DLS Level 1 collections for the DLS codec's tests and fuzz corpus.

  dls_writer.py DESC.json OUT.dls
      the collection DESC describes (below); build(desc) does the same
      from Python and returns the bytes.

A description is a JSON object; every key may be left out:
  form         form type, 4 characters ("DLS ")
  colh         instrument count written (default: the instruments'; null
               leaves the "colh" chunk out)
  ptbl         wave count written (default: the waves'; null leaves the
               "ptbl" chunk out); ptbl_offsets: offsets written (default
               one per wave)
  order        top-level chunk order, of "colh", "vers", "lins", "ptbl",
               "wvpl", "INFO" (default in that order)
  name         collection name (a top-level INFO "INAM")
  instruments  list of objects:
    name       "INAM" text (no INFO list when left out); name_bytes: that
               many "n" bytes instead
    bank 0, program 0, drum false (sets bit 31 of the bank)
    regions    count written in "insh" (default: the regions')
    art        instrument articulation (below), in an "lart" list after
               the region list, or before it with art_before true
    region_list list of regions:
      keys [0, 127], velocities [0, 127], options 0, key_group 0
      wave 0 (wave-link index), wlnk_options 0, phase_group 0, channel 1
      wsmp     wave sample (below), none when left out
      art      region articulation (below)
  waves        list of objects:
    channels 1, bits 16, rate 22050, tag 1 (format tag), block_align
    (default channels x bits / 8), fmt_bytes (16, or 18 with a zero
    extra size)
    data_hex   the data bytes, or frames: that many frames of a counting
               pattern (default 0)
    wsmp       wave sample (below)
    name       "INAM" text
    no_fmt, no_data: leave that chunk out
Wave sample: {unity_note 60, fine_tune 0, attenuation 0, options 0,
  loops [[start, length, type 0]], loop_count (default: the loops'),
  size 20 (the header size written)}.
Articulation: {connections [[source, control, destination, transform,
  scale]], count (written; default the connections'), header 8 (the
  header size written), pad (bytes after the 8 written; default header - 8)}.
"""
import json
import struct
import sys


def chunk(cid, body):
    out = cid.encode('latin-1') + struct.pack('<I', len(body)) + body
    if len(body) & 1:
        out += b'\0'
    return out


def lst(kind, body):
    return chunk('LIST', kind.encode('latin-1') + body)


def info(name=None, name_bytes=None):
    if name_bytes is not None:
        return lst('INFO', chunk('INAM', b'n' * name_bytes))
    if name is None:
        return b''
    return lst('INFO', chunk('INAM', name.encode('latin-1') + b'\0'))


def wsmp(d):
    loops = d.get('loops', [])
    body = struct.pack('<IHhiII', d.get('size', 20), d.get('unity_note', 60), d.get('fine_tune', 0),
                       d.get('attenuation', 0), d.get('options', 0), d.get('loop_count', len(loops)))
    for loop in loops:
        kind = loop[2] if len(loop) > 2 else 0
        body += struct.pack('<IIII', 16, kind, loop[0], loop[1])
    return chunk('wsmp', body)


def art(d):
    blocks = d.get('connections', [])
    header = d.get('header', 8)
    pad = d.get('pad', max(0, header - 8))
    body = struct.pack('<II', header, d.get('count', len(blocks))) + b'\0' * pad
    for b in blocks:
        body += struct.pack('<HHHHi', *b)
    return lst('lart', chunk('art1', body))


def region(d):
    keys = d.get('keys', [0, 127])
    vel = d.get('velocities', [0, 127])
    body = chunk('rgnh', struct.pack('<HHHHHH', keys[0], keys[1], vel[0], vel[1], d.get('options', 0),
                                     d.get('key_group', 0)))
    if 'wsmp' in d:
        body += wsmp(d['wsmp'])
    body += chunk('wlnk', struct.pack('<HHII', d.get('wlnk_options', 0), d.get('phase_group', 0),
                                      d.get('channel', 1), d.get('wave', 0) & 0xFFFFFFFF))
    if 'art' in d:
        body += art(d['art'])
    return lst('rgn ', body)


def instrument(d):
    regions = d.get('region_list', [])
    bank = d.get('bank', 0) | (0x80000000 if d.get('drum') else 0)
    body = chunk('insh', struct.pack('<III', d.get('regions', len(regions)), bank, d.get('program', 0)))
    lrgn = lst('lrgn', b''.join(region(r) for r in regions))
    articulation = art(d['art']) if 'art' in d else b''
    body += articulation + lrgn if d.get('art_before') else lrgn + articulation
    body += info(d.get('name'), d.get('name_bytes'))
    return lst('ins ', body)


def wave(d):
    channels = d.get('channels', 1)
    bits = d.get('bits', 16)
    rate = d.get('rate', 22050)
    align = d.get('block_align', channels * bits // 8)
    fmt = struct.pack('<HHIIHH', d.get('tag', 1), channels, rate, rate * align, align, bits)
    if d.get('fmt_bytes', 16) == 18:
        fmt += b'\0\0'
    if 'data_hex' in d:
        data = bytes.fromhex(d['data_hex'])
    else:
        data = bytes((i * 7 + 1) & 0xFF for i in range(d.get('frames', 0) * align))
    body = b'' if d.get('no_fmt') else chunk('fmt ', fmt)
    if 'wsmp' in d:
        body += wsmp(d['wsmp'])
    if not d.get('no_data'):
        body += chunk('data', data)
    body += info(d.get('name'))
    return lst('wave', body)


def build(desc):
    instruments = desc.get('instruments', [])
    waves = [wave(w) for w in desc.get('waves', [])]
    offsets, at = [], 0
    for w in waves:
        offsets.append(at)
        at += len(w)
    offsets = desc.get('ptbl_offsets', offsets)
    parts = {
        'colh': b'' if desc.get('colh', 0) is None else
                chunk('colh', struct.pack('<I', desc.get('colh', len(instruments)))),
        'vers': chunk('vers', struct.pack('<II', 0x00010000, 0)),
        'lins': lst('lins', b''.join(instrument(i) for i in instruments)),
        'ptbl': b'' if desc.get('ptbl', 0) is None else
                chunk('ptbl', struct.pack('<II', 8, desc.get('ptbl', len(waves))) +
                      b''.join(struct.pack('<I', o) for o in offsets)),
        'wvpl': lst('wvpl', b''.join(waves)),
        'INFO': info(desc.get('name')),
    }
    order = desc.get('order', ['colh', 'vers', 'lins', 'ptbl', 'wvpl', 'INFO'])
    body = desc.get('form', 'DLS ').encode('latin-1') + b''.join(parts[p] for p in order)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        desc = json.load(f)
    with open(argv[2], 'wb') as f:
        f.write(build(desc))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
