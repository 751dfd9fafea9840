"""The command line the module writers share (mod_writer.py, xm_writer.py):

  WRITER OUT SONG.json   writes the module SONG.json describes
  WRITER seeds DIR       writes the fuzzer's seeds into DIR
"""

import json
import sys


def main(doc, build, seeds):
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit(doc)
    with open(sys.argv[2]) as f:
        song = json.load(f)
    with open(sys.argv[1], "wb") as f:
        f.write(build(song))
