#!/usr/bin/env python3
"""Runs the Run* Haxe test movies under node and compares their output with
the lines the player prints.

Each tests/movies/Run<Name>.hx is compiled with `haxe -js` and run with node.
Its standard output must equal Run<Name>.expected, except for the lines that
Run<Name>.jsdiff lists. An expected line "!uncaught <text>" stands for an
uncaught exception: node must end with a failure status and <text> must
appear in what it writes to standard error.

The .jsdiff lines (blank lines and lines starting with "#" are ignored):
  <line> | <reason> | <text node prints instead>
  skip | <reason>          the movie is not run under node at all
<line> counts the lines of the .expected file from 1.

Exit status: 0 when every movie matches, 1 when one does not, 77 (skipped)
when haxe or node is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

SKIP = 77
UNCAUGHT = "!uncaught "


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def read_differences(path):
    """Answers (skip reason or None, {line number: (reason, text)})."""
    if not os.path.exists(path):
        return None, {}
    skip, lines = None, {}
    for number, raw in enumerate(read_lines(path), 1):
        if not raw.strip() or raw.startswith("#"):
            continue
        parts = raw.split(" | ", 2)
        if parts[0].strip() == "skip" and len(parts) >= 2:
            skip = parts[1].strip()
            continue
        if len(parts) != 3 or not parts[0].strip().isdigit():
            raise ValueError("%s:%d: expected '<line> | <reason> | <text>'" % (path, number))
        lines[int(parts[0])] = (parts[1].strip(), parts[2])
    return skip, lines


def expected_output(expected, differences):
    """Answers (stdout lines, uncaught texts) that node should give."""
    stdout, uncaught = [], []
    for number, line in enumerate(expected, 1):
        if number in differences:
            line = differences[number][1]
        if line.startswith(UNCAUGHT):
            uncaught.append(line[len(UNCAUGHT):])
        else:
            stdout.append(line)
    return stdout, uncaught


def compare(name, want, got):
    errors = []
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else None
        g = got[i] if i < len(got) else None
        if w != g:
            errors.append("  output line %d:\n    expected: %s\n    node:     %s" %
                          (i + 1, "(nothing)" if w is None else '"%s"' % w, "(nothing)" if g is None else '"%s"' % g))
    return errors


def run_movie(haxe, node, movies, out_dir, name):
    """Answers a list of problems (empty when the movie matches) or None when skipped."""
    skip, differences = read_differences(os.path.join(movies, name + ".jsdiff"))
    if skip:
        print("%s: skipped under node (%s)" % (name, skip))
        return None
    expected = read_lines(os.path.join(movies, name + ".expected"))
    for number in differences:
        if number < 1 or number > len(expected):
            return ["%s.jsdiff names line %d, the expected file has %d" % (name, number, len(expected))]
    js = os.path.join(out_dir, name + ".js")
    build = subprocess.run([haxe, "-cp", movies, "-js", js, "-main", name], capture_output=True, text=True)
    if build.returncode != 0:
        return ["haxe -js failed:\n" + build.stdout + build.stderr]
    run = subprocess.run([node, js], capture_output=True, text=True)
    want_stdout, want_uncaught = expected_output(expected, differences)
    problems = compare(name, want_stdout, run.stdout.splitlines())
    if want_uncaught:
        if run.returncode == 0:
            problems.append("  node ended normally; expected an uncaught exception")
        for text in want_uncaught:
            if text not in run.stderr:
                problems.append('  uncaught "%s" not in node\'s error output:\n%s' % (text, run.stderr))
    elif run.returncode != 0:
        problems.append("  node failed (status %d):\n%s" % (run.returncode, run.stderr))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--movies", required=True, help="the directory of the Run*.hx movies")
    parser.add_argument("--out", required=True, help="where the compiled scripts go")
    parser.add_argument("--haxe", default=shutil.which("haxe"))
    parser.add_argument("--node", default=shutil.which("node"))
    parser.add_argument("names", nargs="*", help="movies to run (default: every Run*.hx with an .expected file)")
    args = parser.parse_args()
    if not args.haxe or not args.node:
        print("haxe or node not found: skipped")
        return SKIP
    names = args.names or sorted(
        f[:-3] for f in os.listdir(args.movies)
        if f.startswith("Run") and f.endswith(".hx") and os.path.exists(os.path.join(args.movies, f[:-3] + ".expected")))
    os.makedirs(args.out, exist_ok=True)
    failed = False
    for name in names:
        problems = run_movie(args.haxe, args.node, args.movies, args.out, name)
        if problems is None:
            continue
        if problems:
            failed = True
            print("%s: differs under node\n%s" % (name, "\n".join(problems)))
        else:
            print("%s: matches" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
