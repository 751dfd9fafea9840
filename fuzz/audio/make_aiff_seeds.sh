#!/bin/sh
# Writes the fuzz_aiff seeds into fuzz/corpus/aiff/: small sox-made AIFF and
# AIFC files (ffmpeg rewraps one as "sowt"), each behind the target's two
# leading bytes (mode, seek scale). Run from the repository's root.
set -e
out=fuzz/corpus/aiff
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
gen="sox -D -R -n -r 8000"
src="synth 0.005 whitenoise vol 0.9"
seed() {  # name mode-byte seek-byte file
  printf "\\$(printf %03o "$2")\\$(printf %03o "$3")" > "$out/$1"
  cat "$4" >> "$out/$1"
}
$gen -t aiff -e signed-integer -b 16 -c 2 "$tmp/a16.aiff" $src
$gen -t aiff -e signed-integer -b 8 -c 1 "$tmp/a8.aiff" $src
$gen -t aiff -e signed-integer -b 32 -c 1 "$tmp/a32.aiff" $src
$gen -t aifc -e signed-integer -b 24 -c 2 "$tmp/c24.aifc" $src
ffmpeg -v error -y -i "$tmp/a16.aiff" -c:a pcm_s16le -f aiff "$tmp/s16.aifc"
seed aiff_pcm16_stereo 0 3 "$tmp/a16.aiff"
seed aiff_pcm8_stream 2 7 "$tmp/a8.aiff"
seed aiff_pcm32 0 250 "$tmp/a32.aiff"
seed aifc_none_pcm24 0 1 "$tmp/c24.aifc"
seed aifc_sowt_pcm16_stream 2 40 "$tmp/s16.aifc"
