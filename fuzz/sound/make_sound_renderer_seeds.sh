#!/bin/sh
# Writes the seeds of fuzz_sound_renderer into fuzz/corpus/sound_renderer/:
# PCM, MP3 (made with lame from a sox tone) and file data, each with a
# script of channel calls. Run from the repository root.
set -e
out=fuzz/corpus/sound_renderer
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 22050 -c 1 -b 16 "$tmp/tone.wav" synth 0.1 sine 440
lame --quiet -b 32 "$tmp/tone.wav" "$tmp/tone.mp3"
python3 - "$out" "$tmp/tone.mp3" <<'PY'
import struct, sys
out, mp3 = sys.argv[1], open(sys.argv[2], 'rb').read()[:4000]

def head(flags, rate, count, seek, data):
    return struct.pack('<HIIIH', flags, rate, count, seek, len(data)) + data

pcm = bytes((i * 37) & 0xFF for i in range(400))
# Seconds specials: 0 0, 1 0.01, 2 0.1, 3 0.25, 4 1, 5 10, 6 -1, 7 1e30, 8 1e-7, 9 NaN, 10 inf.
play, unpause, update, position, stop = b'\x00', b'\x10', b'\x80', b'\x90', b'\x70'
def loop(n, a, b): return b'\x30' + bytes([n & 0xFF, a, b])
def envelope(points): return b'\x60' + bytes([len(points)]) + b''.join(bytes(p) for p in points)
def seek(v): return b'\x20' + bytes([v])
def volume(v): return b'\x40' + bytes([v])
seeds = {
    'pcm16_envelope': head(0x102, 22050, 200, 0, pcm) + play + envelope([(0, 4, 0), (3, 0, 4)]) + unpause + update * 4 + position + stop,
    'pcm8_stereo_loop': head(0x109, 11025, 200, 0, pcm) + play + loop(3, 0, 0) + unpause + update + loop(1, 2, 3) + position,
    'equal_envelope_points': head(0x102, 22050, 200, 0, pcm) + play + envelope([(2, 4, 4), (2, 0, 0), (2, 4, 0)]),
    'rate_zero_seek': head(0x102, 0, 200, 1105, pcm) + play + seek(3) + position + loop(2, 1, 0),
    'nan_volume': head(0x102, 44100, 200, 0, pcm) + play + volume(9) + b'\x50' + bytes([9]) + seek(9) + position + b'\xb0' + bytes([9]),
    'mp3_seek': head(0x202, 22050, 2205, 1105, mp3) + play + unpause + loop(1, 1, 0) + position + update * 3 + position,
    'finalize_replay': head(0x102, 22050, 200, 0, pcm) + play + play + b'\xa0' + play + position,
    'file_missing': head(0x6000, 22050, 200, 0, b'') + play,
    'undecoded': head(0x402, 22050, 200, 0, pcm) + play + position,
}
for name, data in seeds.items():
    open(f'{out}/{name}', 'wb').write(data)
PY
