#!/usr/bin/env bash
# Makes the seeds of fuzz_sound_stream in fuzz/corpus/sound_stream/: PCM
# streams of both sizes and layouts, a starving one with a seek and a
# pause, an unplayed format, an MP3 stream made by lame and its first
# frames followed by bytes without a frame sync.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=fuzz/corpus/sound_stream
mkdir -p "$out"
python3 - "$out" <<'PY'
import math, struct, sys
d = sys.argv[1] + '/'
pcm = b''.join(struct.pack('<hh', int(8000 * math.sin(i * 0.05)), int(-8000 * math.sin(i * 0.07)))
               for i in range(3000))
open(d + 'pcm16_stereo', 'wb').write(bytes([0x0A, 220, 128, 0x00, 0]) + pcm)
open(d + 'pcm8_mono', 'wb').write(bytes([0x01, 55, 16, 0x01, 0]) + bytes((i * 7) & 0xFF for i in range(2000)))
open(d + 'pcm16_mono_starved_seek_pause', 'wb').write(bytes([0x02, 110, 8, 0x3F, 3]) + pcm[:6000])
open(d + 'unknown_format', 'wb').write(bytes([0x22, 110, 4, 0x00, 0]) + pcm[:400])
PY
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.3" -f s16le -ac 1 "$tmp/sine.raw"
lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -b 32 "$tmp/sine.raw" "$tmp/sine.mp3"
{ printf '\x12\x6e\x10\x01\x00'; cat "$tmp/sine.mp3"; } > "$out/mp3_mono"
# Two frames of it, then bytes with no frame sync that arrive in pieces:
# the frame search meets the end of the data while it looks.
python3 - "$out" <<'PY'
import sys
d = sys.argv[1] + '/'
mp3 = open(d + 'mp3_mono', 'rb').read()[5:]
open(d + 'mp3_frames_then_no_sync', 'wb').write(bytes([0x10, 110, 0x20, 0x00, 0]) + mp3[:700] +
                                              bytes((i * 7 + 3) & 0x7F for i in range(3000)))
PY
