#!/bin/sh
# Writes fuzz/audio/fuzz_midi_bank.h: the small DLS collection fuzz_midi
# plays its songs with, made by tests/tools/dls_writer.py. A melodic
# instrument whose low region has a key group, tuning, attenuation and an
# articulation of every kind the voices read, a middle region of an 8-bit
# wave and a top region whose wave is past the pool; a drum kit. Run from
# the repository's root.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/bank.json" <<'JSON'
{"instruments": [
  {"program": 0, "region_list": [
    {"keys": [0, 59], "wave": 0, "key_group": 1,
     "wsmp": {"unity_note": 60, "fine_tune": -20, "attenuation": -655360},
     "art": {"connections": [[0, 0, 518, 0, -235929600], [0, 0, 519, 0, -157286400], [0, 0, 521, 0, -157286400],
                             [0, 0, 522, 0, 32768000], [1, 0, 1, 0, 1966080], [1, 129, 3, 0, 3276800],
                             [0, 0, 260, 0, 452198400], [0, 0, 261, 0, -314572800], [5, 0, 3, 0, 78643200],
                             [0, 0, 778, 0, -314572800], [0, 0, 782, 0, 16384000], [2, 0, 518, 0, 78643200]]}},
    {"keys": [60, 100], "wave": 1},
    {"keys": [101, 127], "wave": 7}]},
  {"drum": true, "program": 0, "region_list": [{"keys": [0, 127], "wave": 1}]}],
 "waves": [{"frames": 64, "rate": 22050, "wsmp": {"loops": [[0, 64]]}},
           {"bits": 8, "frames": 200, "rate": 11025}]}
JSON
python3 tests/tools/dls_writer.py "$tmp/bank.json" "$tmp/bank.dls"
{
  echo "// Made by fuzz/audio/make_midi_bank.sh; do not edit."
  echo "#ifndef KREL_FUZZ_MIDI_BANK_H"
  echo "#define KREL_FUZZ_MIDI_BANK_H"
  echo "static const unsigned char kMidiBank[] = {"
  od -An -v -tx1 "$tmp/bank.dls" | sed 's/ *\([0-9a-f][0-9a-f]\)/0x\1, /g; s/^/ /; s/ *$//'
  echo "};"
  echo "#endif"
} > fuzz/audio/fuzz_midi_bank.h
