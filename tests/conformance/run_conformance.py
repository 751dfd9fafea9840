#!/usr/bin/env python3
"""Runs the conformance movies through the player when the suite and its
tool are there (exit 77, a skip, otherwise). Every movie named in the
passing list must pass."""
import argparse, os, subprocess, sys

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--player", required=True)
    ap.add_argument("--suite", required=True)
    ap.add_argument("--expect", required=True)
    a = ap.parse_args()
    if not os.path.isdir(a.suite) or not os.path.isfile(a.tool):
        print("conformance suite not found: skipped")
        return 77
    # Sanitizer builds run beside other tests: a generous time per movie.
    cmd = [sys.executable, a.tool, "--player", a.player, "--suite", a.suite, "--expect", a.expect,
           "--timeout", "60"]
    return subprocess.run(cmd).returncode

if __name__ == "__main__":
    sys.exit(main())
