#!/usr/bin/env python3
"""Runs the interpreter benchmark kernels (bench/as3/kernels/BenchKernels.hx,
built with -D kernelcheck) under the player and under `haxe --interp` and
compares the lines they print: every kernel's result at a small count.

Exit status: 0 when the outputs match, 1 when they do not, 77 (skipped)
when haxe is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

SKIP = 77


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.stderr.write("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode, done.stdout, done.stderr))
        return None
    return done.stdout.splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--kernels", required=True, help="the directory of BenchKernels.hx")
    parser.add_argument("--out", required=True, help="where the movie is built")
    args = parser.parse_args()
    haxe = shutil.which("haxe")
    if not haxe:
        print("haxe is not installed")
        return SKIP
    os.makedirs(args.out, exist_ok=True)
    swf = os.path.join(args.out, "BenchKernelsCheck.swf")
    common = [haxe, "-main", "BenchKernels", "-D", "kernelcheck"]
    if run(common + ["-swf", swf, "-swf-version", "11", "-D", "dontWaitStage"], args.kernels) is None:
        return 1
    interp = run(common + ["--interp"], args.kernels)
    ours = run([args.player, "--Headless", "--Trace", "--Frames", "1", swf], args.kernels)
    if interp is None or ours is None:
        return 1
    if not interp:
        sys.stderr.write("haxe --interp printed nothing\n")
        return 1
    if interp != ours:
        for i in range(max(len(interp), len(ours))):
            want = interp[i] if i < len(interp) else "(nothing)"
            got = ours[i] if i < len(ours) else "(nothing)"
            if want != got:
                sys.stderr.write("line %d: haxe --interp \"%s\", player \"%s\"\n" % (i + 1, want, got))
        return 1
    print("%d kernels print what haxe --interp prints" % len(ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
