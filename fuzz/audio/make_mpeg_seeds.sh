#!/bin/sh
# Writes the fuzz_mpeg seeds into fuzz/corpus/mpeg/: short lame (layer III:
# CBR with its Info frame, VBR with its Xing frame, MPEG-2 and MPEG 2.5
# rates, an ID3v1 tag at the end) and twolame (layer II) files, and a
# RIFF-wrapped one from ffmpeg, each behind the target's two leading bytes
# (mode, read size and seek scale). Run from the repository's root.
set -e
out=fuzz/corpus/mpeg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
seed() {  # name mode-byte seek-byte file
  printf "\\$(printf %03o "$2")\\$(printf %03o "$3")" > "$out/$1"
  cat "$4" >> "$out/$1"
}
sox -D -R -n -r 44100 -c 2 -b 16 "$tmp/s44.wav" synth 0.08 sine 440 sine 660 vol 0.8
sox -D -R -n -r 22050 -c 1 -b 16 "$tmp/m22.wav" synth 0.12 sine 300 vol 0.8
sox -D -R -n -r 8000 -c 1 -b 16 "$tmp/m8.wav" synth 0.3 sine 200 vol 0.8
sox -D -R -n -r 48000 -c 2 -b 16 "$tmp/s48.wav" synth 0.06 sine 500 sine 700 vol 0.8
lame --quiet -b 32 "$tmp/s44.wav" "$tmp/cbr.mp3"
lame --quiet -V 9 "$tmp/s44.wav" "$tmp/vbr.mp3"
lame --quiet -b 16 "$tmp/m22.wav" "$tmp/lsf.mp3"
lame --quiet -b 8 --id3v1-only --tt seed "$tmp/m8.wav" "$tmp/mpeg25.mp3"
twolame --quiet -b 64 "$tmp/s48.wav" "$tmp/layer2.mp2"
ffmpeg -v error -y -i "$tmp/lsf.mp3" -c:a copy -f wav "$tmp/riff.wav"
seed l3_cbr_info 0 3 "$tmp/cbr.mp3"
seed l3_vbr_xing_accurate 1 7 "$tmp/vbr.mp3"
seed l3_lsf_stream 2 40 "$tmp/lsf.mp3"
seed l3_mpeg25_id3v1 0 250 "$tmp/mpeg25.mp3"
seed l2_stereo 1 11 "$tmp/layer2.mp2"
seed l2_bank 16 90 "$tmp/layer2.mp2"
seed riff_l3 0 19 "$tmp/riff.wav"
