#!/usr/bin/env python3
"""Writes the fuzz_qpk5 seeds into fuzz/corpus/qpk5/: tiny banks made with
tests/tools/qpk5_writer.py (PCM, IMA ADPCM, VAG, MPEG frames from ffmpeg,
Vorbis packets from oggenc with the set-up embedded), each behind the
target's two leading bytes (options, seek scale). Run from the repository's
root."""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, 'tests/tools')
import qpk5_writer  # noqa: E402

OUT = 'fuzz/corpus/qpk5'


def seed(name, options, seek, description):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(bytes([options, seek]) + qpk5_writer.build_bank(description))


def ogg_packets(path):
    """The packets of an Ogg file (one logical stream)."""
    data = open(path, 'rb').read()
    packets, current, at = [], b'', 0
    while at + 27 <= len(data) and data[at:at + 4] == b'OggS':
        count = data[at + 26]
        lacing = data[at + 27:at + 27 + count]
        body = at + 27 + count
        for size in lacing:
            current += data[body:body + size]
            body += size
            if size < 255:
                packets.append(current)
                current = b''
        at = body
    return packets


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(5)
    noise = lambda n: bytes(rng.randrange(256) for _ in range(n))
    tmp = tempfile.mkdtemp()

    seed('pcm16_names_loop_sync', 0, 3, {
        'codec': 2, 'names': True, 'samples': [
            {'data_hex': noise(64).hex(), 'name': 'a', 'chunks': [
                {'type': 3, 'start': 4, 'end': 20}, {'type': 4, 'points': [[2, 'x']]}, {'type': 5, 'points': [1, 9]}]},
            {'channel_code': 1, 'data_hex': noise(96).hex(), 'name': 'b', 'chunks': [{'type': 8, 'value': 1}]}]})
    seed('pcm8_float_bigendian_stream', 1, 9, {
        'codec': 1, 'flags': 1, 'samples': [{'data_hex': noise(40).hex()},
                                            {'channel_code': 2, 'data_hex': noise(60).hex()}]})
    seed('float_v0_long_header_hashed', 0, 1, {
        'codec': 5, 'version': 0, 'header64': True, 'hash': '11' * 16, 'flags': 1,
        'samples': [{'data_hex': noise(32).hex(), 'chunks': [{'type': 2, 'value': 8000}, {'type': 1, 'value': 3}]}]})
    seed('pcm16_inclusion_list', 4, 2, {
        'codec': 2, 'names': True, 'samples': [{'data_hex': noise(16).hex(), 'name': 's%d' % i} for i in range(4)]})
    adpcm = bytearray(noise(36 * 2 * 3))
    for b in range(3):
        for c in range(2):
            adpcm[b * 72 + c * 4 + 2] %= 89
    seed('adpcm_stereo', 0, 130, {'codec': 7, 'samples': [{'channel_code': 1, 'length': 192, 'data_hex': adpcm.hex()}]})
    seed('adpcm_compressed', 2, 5, {'codec': 7, 'samples': [{'length': 128, 'data_hex': adpcm[:72].hex()}]})
    seed('vag_stereo', 1, 20, {'codec': 8, 'samples': [{'channel_code': 1, 'length': 84, 'data_hex': noise(96).hex()},
                                                       {'length': 56, 'data_hex': noise(32).hex()}]})

    mp3 = os.path.join(tmp, 'm.mp3')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=f=500:d=0.1', '-ar', '48000', '-ac', '1',
                    '-c:a', 'libmp3lame', '-b:a', '128k', '-write_xing', '0', '-id3v2_version', '0',
                    '-write_id3v1', '0', mp3], check=True)
    frames = open(mp3, 'rb').read()[:384 * 4]
    seed('mpeg_mono', 0, 7, {'codec': 11, 'samples': [{'frequency_code': 9, 'length': 4608, 'data_hex': frames.hex(),
                                                       'chunks': [{'type': 3, 'start': 600, 'end': 3000}]}]})
    seed('mpeg_compressed', 2, 1, {'codec': 11, 'samples': [{'frequency_code': 9, 'length': 4608,
                                                             'data_hex': frames.hex()}]})

    wav = os.path.join(tmp, 'v.wav')
    ogg = os.path.join(tmp, 'v.ogg')
    subprocess.run(['sox', '-n', '-r', '44100', '-c', '1', '-b', '16', wav, 'synth', '0.1', 'sine', '300'], check=True)
    subprocess.run(['oggenc', '-Q', '-q', '0', '-o', ogg, wav], check=True)
    packets = ogg_packets(ogg)
    framed = b''.join(len(p).to_bytes(4, 'little') + b'\0' * 16 + p for p in packets[3:])
    seed('vorbis_embedded_setup', 1, 4, {
        'codec': 15, 'codec_version': 0, 'samples': [{'frequency_code': 8, 'length': 4410, 'data_hex': framed.hex(),
                                                      'chunks': [{'type': 11, 'key': 0x5EED, 'seek': [[0, 0]],
                                                                  'setup_hex': packets[2].hex()}]}]})
    seed('vorbis_compressed', 2, 4, {
        'codec': 15, 'codec_version': 0, 'samples': [{'frequency_code': 8, 'length': 4410, 'data_hex': framed.hex(),
                                                      'chunks': [{'type': 11, 'key': 0x5EED,
                                                                  'setup_hex': packets[2].hex()}]}]})


if __name__ == '__main__':
    main()
