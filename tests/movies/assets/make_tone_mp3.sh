#!/bin/sh
# Writes tone.mp3 for PlaySoundEmbeddedMp3.hx: 0.3 s of 44100 Hz stereo,
# 440 Hz on the left and 1250 Hz on the right, as 128 kbps MPEG-1 Layer III
# (with the encoder's info frame first). Run from this folder; the build
# uses the committed file.
set -e
sox -D -R -n -r 44100 -c 2 -b 16 tone.wav synth 0.3 sine 440 sine 1250 vol 0.6
lame --quiet -b 128 tone.wav tone.mp3
rm tone.wav
