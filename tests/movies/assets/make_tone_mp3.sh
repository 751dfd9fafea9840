#!/bin/sh
# Writes the MP3 fixtures of PlaySoundEmbeddedMp3.hx and its test, 0.3 s of
# 44100 Hz as 128 kbps MPEG-1 Layer III (with the encoder's info frame
# first): tone.mp3 in stereo, 440 Hz on the left and 1250 Hz on the right;
# tone_mono.mp3 in mono, 440 Hz. Run from this folder; the build uses the
# committed files.
set -e
sox -D -R -n -r 44100 -c 2 -b 16 tone.wav synth 0.3 sine 440 sine 1250 vol 0.6
lame --quiet -b 128 tone.wav tone.mp3
sox -D -R -n -r 44100 -c 1 -b 16 tone.wav synth 0.3 sine 440 vol 0.6
lame --quiet -b 128 tone.wav tone_mono.mp3
rm tone.wav
