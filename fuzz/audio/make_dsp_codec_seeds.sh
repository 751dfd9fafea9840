#!/bin/sh
# Writes the fuzz_dsp_codec seeds into fuzz/corpus/dsp_codec/: short lame
# MP3s (stereo CBR, mono MPEG-2) and ffmpeg IMA ADPCM WAVs (mono, stereo),
# each behind the target's ten leading bytes (kind and flags, loop start,
# loop length, seek target, seek spacing, length). Run from the
# repository's root.
set -e
out=fuzz/corpus/dsp_codec
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
seed() {  # name file flags loopStart loopLength seek every length (16-bit values little-endian)
  name=$1 file=$2
  shift 2
  printf "\\$(printf %03o "$1")" > "$out/$name"
  shift
  for v in "$1" "$2" "$3"; do
    printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $((v >> 8)))" >> "$out/$name"
  done
  printf "\\$(printf %03o "$4")" >> "$out/$name"
  printf "\\$(printf %03o $(($5 & 255)))\\$(printf %03o $(($5 >> 8)))" >> "$out/$name"
  cat "$file" >> "$out/$name"
}
sox -D -R -n -r 44100 -c 2 -b 16 "$tmp/s44.wav" synth 0.1 sine 440 sine 660 vol 0.8
sox -D -R -n -r 22050 -c 1 -b 16 "$tmp/m22.wav" synth 0.15 sine 300 vol 0.8
lame --quiet -b 32 "$tmp/s44.wav" "$tmp/cbr.mp3"
lame --quiet -b 16 "$tmp/m22.wav" "$tmp/lsf.mp3"
ffmpeg -v error -y -i "$tmp/m22.wav" -c:a adpcm_ima_wav "$tmp/ima_mono.wav"
ffmpeg -v error -y -i "$tmp/s44.wav" -c:a adpcm_ima_wav "$tmp/ima_stereo.wav"
# flags: bit 0 IMA ADPCM, bit 1 loop, bit 2 seeks, bits 4-7 loop count
seed mpeg_plain "$tmp/cbr.mp3" 0 0 0 0 1 0
seed mpeg_loop_twice_seeks "$tmp/cbr.mp3" $((0x26)) 100 1000 300 2 0
seed mpeg_lsf_endless_loop "$tmp/lsf.mp3" $((0xF2)) 0 700 0 0 0
seed adpcm_mono_loop "$tmp/ima_mono.wav" $((0x13)) 50 333 0 0 0
seed adpcm_stereo_seeks_short "$tmp/ima_stereo.wav" $((0x05)) 0 0 120 3 2000
