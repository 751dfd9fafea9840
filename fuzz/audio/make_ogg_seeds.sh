#!/bin/sh
# Writes the fuzz_ogg seeds into fuzz/corpus/ogg/: tiny oggenc-made Ogg
# Vorbis files (mono, stereo, 5.1, a chain of two links with comments and
# one wrapped in RIFF WAVE with format tag 0x6750), each behind the
# target's two leading bytes (mode, seek scale); two of them starve
# mid-file. Run from the repository's
# root.
set -e
out=fuzz/corpus/ogg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
gen="sox -D -R -n -r 8000"
src="synth 0.05 sine 440 vol 0.5"
seed() {  # name mode-byte seek-byte file
  printf "\\$(printf %03o "$2")\\$(printf %03o "$3")" > "$out/$1"
  cat "$4" >> "$out/$1"
}
$gen -b 16 -c 1 "$tmp/mono.wav" $src
$gen -b 16 -c 2 "$tmp/stereo.wav" $src
$gen -b 16 -c 6 "$tmp/six.wav" $src
oggenc -Q -q -1 -o "$tmp/mono.ogg" "$tmp/mono.wav"
oggenc -Q -q -1 -c TITLE=one -o "$tmp/a.ogg" "$tmp/stereo.wav"
oggenc -Q -q -1 -c TITLE=two -c NOTE=2 -o "$tmp/b.ogg" "$tmp/mono.wav"
oggenc -Q -q -1 -o "$tmp/six.ogg" "$tmp/six.wav"
cat "$tmp/a.ogg" "$tmp/b.ogg" > "$tmp/chain.ogg"
python3 - "$tmp/mono.ogg" "$tmp/riff.wav" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
fmt = struct.pack('<HHIIHH', 0x6750, 1, 8000, 2000, 1, 0)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
if len(data) & 1:
    body += b'\0'
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
seed ogg_mono 0 3 "$tmp/mono.ogg"
seed ogg_mono_stream 2 9 "$tmp/mono.ogg"
seed ogg_chain 0 40 "$tmp/chain.ogg"
seed ogg_chain_stream 2 1 "$tmp/chain.ogg"
seed ogg_six 0 200 "$tmp/six.ogg"
seed ogg_riff 0 5 "$tmp/riff.wav"
seed ogg_mono_starving 4 128 "$tmp/mono.ogg"
seed ogg_chain_stream_starving 6 128 "$tmp/chain.ogg"
