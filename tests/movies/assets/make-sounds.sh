#!/bin/sh
# The sound fixtures of the PlaySoundOut movies (sox and lame, no dither):
#   assets/tone441.wav  0.5 s of a 441 Hz sine at half scale, mono 16-bit 22050 Hz (embedded)
#   files/tone.mp3      1 s of a 1000 Hz sine at half scale, mono 44100 Hz, 64 kbit/s (loaded)
set -e
cd "$(dirname "$0")"
sox -D -n -r 22050 -c 1 -b 16 tone441.wav synth 0.5 sine 441 vol 0.5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -D -n -r 44100 -c 1 -b 16 "$tmp/tone1k.wav" synth 1 sine 1000 vol 0.5
lame --silent --noreplaygain -b 64 -m m "$tmp/tone1k.wav" ../files/tone.mp3
