#!/usr/bin/env python3
"""Writes loop.wav: a short four-note sine tune, 22050 Hz, 16-bit mono.

The tune lasts 0.3 s and each note fades in and out so the loop point
does not click. Run once; the output is kept next to this script.
"""
import math
import os
import struct
import wave

RATE = 22050
NOTE_SECONDS = 0.075
# A minor arpeggio: A4, C5, E5, C5.
NOTES_HZ = (440.0, 523.25, 659.25, 523.25)
AMPLITUDE = 0.35
FADE_SAMPLES = 110


def note_samples(freq):
    count = int(RATE * NOTE_SECONDS)
    out = []
    for i in range(count):
        env = min(1.0, i / FADE_SAMPLES, (count - 1 - i) / FADE_SAMPLES)
        value = AMPLITUDE * env * math.sin(2.0 * math.pi * freq * i / RATE)
        out.append(int(round(value * 32767)))
    return out


def main():
    samples = []
    for freq in NOTES_HZ:
        samples.extend(note_samples(freq))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loop.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    print("wrote %s (%d samples)" % (path, len(samples)))


if __name__ == "__main__":
    main()
