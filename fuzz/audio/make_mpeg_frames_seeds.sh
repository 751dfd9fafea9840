#!/bin/sh
# Writes the layer III decode seeds of fuzz_mpeg_frames into
# fuzz/corpus/mpeg_frames/: a few frames cut from lame encodes of a
# sox-made swelling two-tone signal (short blocks, the bit reservoir),
# MPEG-1, MPEG-2 and MPEG 2.5, one joint-stereo cut with intensity stereo
# switched on, each behind the target's mode byte (its bits 5-6 pick the
# output stride). Run from the repository's root.
set -e
out=fuzz/corpus/mpeg_frames
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
encode() {  # rate channels lame-options file
  sox -n -r "$1" -c "$2" "$tmp/in.wav" synth 0.5 sine 440 sine 3150 gain -8 tremolo 5 100
  lame --silent --resample "$(echo "$1" | awk '{ printf "%g", $1 / 1000 }')" $3 "$tmp/in.wav" "$4"
}
# seed name mode-byte file first-frame frames [mode-extension]: the frames
# are cut at their headers; a mode extension is set on joint-stereo frames.
seed() {
  python3 - "$out/$1" "$2" "$3" "$4" "$5" "${6:--1}" <<'PY'
import sys
path, mode, src, first, count, ext = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
d = bytearray(open(src, 'rb').read())
rates = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
kbps = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
        0: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
frames, i = [], 0
while i + 4 <= len(d):
    b1, b2 = d[i + 1], d[i + 2]
    if d[i] == 0xFF and b1 & 0xE0 == 0xE0 and b2 >> 4 not in (0, 15) and (b2 >> 2) & 3 != 3:
        v = (b1 >> 3) & 3
        lsf = 0 if v == 3 else 1
        size = kbps[1 - lsf][b2 >> 4] * 144000 // (rates[v][(b2 >> 2) & 3] << lsf) + ((b2 >> 1) & 1)
        frames.append((i, size))
        i += size
    else:
        i += 1
out = bytearray([mode])
for at, size in frames[first:first + count]:
    f = d[at:at + size]
    if ext >= 0 and f[3] >> 6 == 1:
        f[3] = (f[3] & 0xCF) | ext << 4
    out += f
open(path, 'wb').write(out)
PY
}
encode 44100 2 "-b 64 -m j" "$tmp/a.mp3"
encode 22050 2 "-b 32 -m j" "$tmp/b.mp3"
encode 8000 1 "-b 8 -m m" "$tmp/c.mp3"
encode 44100 2 "-b 64 -m d" "$tmp/d.mp3"
seed l3_mpeg1_joint 0 "$tmp/a.mp3" 1 5
seed l3_mpeg1_intensity 64 "$tmp/a.mp3" 3 4 3
seed l3_mpeg2_joint_stride6 96 "$tmp/b.mp3" 1 6
seed l3_mpeg2_intensity 0 "$tmp/b.mp3" 4 5 1
seed l3_mpeg25_mono 0 "$tmp/c.mp3" 0 6
seed l3_dual_stride1 32 "$tmp/d.mp3" 1 4
