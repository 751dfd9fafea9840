#!/usr/bin/env python3
"""Python zlib's raw decompression throughput of compressed movies: the
floor that bench_load's whole-load figures are compared with. Arguments:
movie files (CWS); prints MB/s of inflated bytes per file."""
import sys
import time
import zlib


def main(paths):
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        if data[:3] != b"CWS":
            print(f"{path}: not a compressed movie")
            continue
        body = data[8:]
        plain = len(zlib.decompress(body)) + 8
        runs, start = 0, time.perf_counter()
        while True:
            zlib.decompress(body)
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed > 1.0 and runs >= 3:
                break
        print(f"{path}: {plain * runs / elapsed / 1e6:.1f} MB/s ({plain} bytes)")


if __name__ == "__main__":
    main(sys.argv[1:])
