#!/bin/sh
# Writes the fuzz_mpeg_layer2 seeds into fuzz/corpus/mpeg_layer2/: a few
# frames of twolame and ffmpeg layer II encodes (tables a-d, the lsf table,
# joint stereo, CRC), each behind the target's mode byte. Run from the
# repository's root.
set -e
out=fuzz/corpus/mpeg_layer2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
signal() {  # rate channels file
  ffmpeg -v error -y -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*3100*t)+0.05*(random(0)-0.5):s=$1:d=0.1" \
    -ac "$2" -c:a pcm_s16le "$3"
}
seed() {  # name mode-byte frames file
  printf "\\$(printf %03o "$2")" > "$out/$1"
  # Keep the first few frames: their sizes are fixed at one bitrate.
  head -c "$3" "$4" >> "$out/$1"
}
signal 44100 2 "$tmp/s44.wav"
signal 48000 1 "$tmp/m48.wav"
signal 32000 2 "$tmp/s32.wav"
signal 22050 2 "$tmp/s22.wav"
twolame --quiet -b 192 -m s "$tmp/s44.wav" "$tmp/b.mp2"
twolame --quiet -b 128 -m j -p "$tmp/s44.wav" "$tmp/a_joint_crc.mp2"
twolame --quiet -b 48 -m m "$tmp/m48.wav" "$tmp/c.mp2"
twolame --quiet -b 96 -m d "$tmp/s32.wav" "$tmp/d.mp2"
twolame --quiet -b 64 -m j "$tmp/s22.wav" "$tmp/lsf.mp2"
ffmpeg -v error -y -i "$tmp/s44.wav" -c:a mp2 -b:a 224k -f mp2 "$tmp/ffmpeg.mp2"
seed table_b 0 1900 "$tmp/b.mp2"
seed table_b_left_only 8 1900 "$tmp/b.mp2"
seed table_b_stride6 4 1900 "$tmp/b.mp2"
seed table_a_joint_crc 2 1300 "$tmp/a_joint_crc.mp2"
seed table_c_mono 0 700 "$tmp/c.mp2"
seed table_d_dual 1 1300 "$tmp/d.mp2"
seed lsf_joint 0 1300 "$tmp/lsf.mp2"
seed ffmpeg_stereo 2 2200 "$tmp/ffmpeg.mp2"
