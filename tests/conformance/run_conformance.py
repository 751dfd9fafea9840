#!/usr/bin/env python3
"""Runs the conformance movies through the player when the suite and its
tool are there (exit 77, a skip, otherwise). Every movie named in the
passing list must pass. With --write the list is rewritten instead: it
becomes every movie that passes now. With --images the tool is the
reference-image runner, its list the movies whose frames must match."""
import argparse, json, os, subprocess, sys, tempfile

HEADER = ("# Conformance movies that pass (one a line, as the tool names them); the\n"
          "# conformance test fails when one of them stops passing. Rewrite it with\n"
          "# tests/conformance/run_conformance.py --write (same options as the test).\n")

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--player", required=True)
    ap.add_argument("--suite", required=True)
    ap.add_argument("--expect", required=True)
    ap.add_argument("--write", action="store_true", help="rewrite the passing list from this run")
    ap.add_argument("--images", action="store_true", help="the tool compares frames with reference images")
    a = ap.parse_args()
    if not os.path.isdir(a.suite) or not os.path.isfile(a.tool):
        print("conformance suite not found: skipped")
        return 77
    cmd = [sys.executable, a.tool, "--player", a.player, "--suite", a.suite]
    # Sanitizer builds run beside other tests: a generous time per movie
    # (the image runner has its own), a share of the cores for the images.
    # The slowest listed movies take about 30 s each under the sanitizers
    # and twice that on a loaded machine.
    cmd += ["--jobs", "4"] if a.images else ["--timeout", "180"]
    # A sanitizer report or a leak ends the player abnormally, so the movie
    # fails even when its trace matched.
    os.environ["ASAN_OPTIONS"] = "abort_on_error=1:detect_leaks=1"
    if not a.write or a.images:
        return subprocess.run(cmd + ["--expect", a.expect]).returncode
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "results.json")
        rc = subprocess.run(cmd + ["--json", out]).returncode
        if rc != 0:
            return rc
        results = json.load(open(out))
    passing = sorted(n for n, s in results.items() if s == "pass")
    with open(a.expect, "w") as f:
        f.write(HEADER + "".join(n + "\n" for n in passing))
    print("%d movies written to %s" % (len(passing), a.expect))
    return 0

if __name__ == "__main__":
    sys.exit(main())
