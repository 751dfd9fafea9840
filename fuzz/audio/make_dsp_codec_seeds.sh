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
# Banks (flag bit 3; byte 7 bit 7 picks QPK4; the loop start / 2 picks
# the member): IMA ADPCM blocks of the
# writers' encoder, mono and stereo members; MPEG frames padded as a QPK5
# bank keeps them.
sox "$tmp/m22.wav" -t raw "$tmp/m22.raw"
sox "$tmp/s44.wav" -t raw "$tmp/s44.raw"
python3 tests/tools/qpk4_writer.py ima "$tmp/m22.raw" 1 wav "$tmp/m.adpcm"
python3 tests/tools/qpk4_writer.py ima "$tmp/s44.raw" 2 units "$tmp/s.adpcm"
python3 tests/tools/qpk5_writer.py pad-frames "$tmp/cbr.mp3" "$tmp/cbr_padded.mp3"
cat > "$tmp/q5.json" <<JSON
{"codec": 7, "samples": [{"channel_code": 0, "frequency_code": 5, "data_file": "$tmp/m.adpcm", "length": 3264},
                         {"channel_code": 1, "frequency_code": 8, "data_file": "$tmp/s.adpcm", "length": 4416}]}
JSON
cat > "$tmp/q5mpeg.json" <<JSON
{"codec": 11, "samples": [{"channel_code": 1, "frequency_code": 8, "data_file": "$tmp/cbr_padded.mp3", "length": 4410}]}
JSON
cat > "$tmp/q4.json" <<JSON
{"samples": [{"flags": 4194304, "channels": 1, "frequency": 22050, "data_file": "$tmp/m.adpcm"},
             {"flags": 4194304, "channels": 2, "data_file": "$tmp/s.adpcm"}]}
JSON
python3 tests/tools/qpk5_writer.py "$tmp/q5.json" "$tmp/q5.qpk5"
python3 tests/tools/qpk5_writer.py "$tmp/q5mpeg.json" "$tmp/q5mpeg.qpk5"
python3 tests/tools/qpk4_writer.py bank "$tmp/q4.json" "$tmp/q4.qpk"
seed qpk5_adpcm_stereo_loop_seeks "$tmp/q5.qpk5" $((0x2F)) 102 150 40 2 0
seed qpk5_mpeg_loop "$tmp/q5mpeg.qpk5" $((0x1A)) 0 2000 0 0 0
seed qpk4_adpcm_units_seeks "$tmp/q4.qpk" $((0x0D)) 2 0 70 $((0x82)) 0
