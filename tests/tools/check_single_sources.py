#!/usr/bin/env python3
"""Checks that the product tree writes some things in one place only. The
check fails when:
  - two product source files (.cpp, .h, .inc, .c) share a file name;
  - a script error id of as3/vm/ErrorIds.inc is written as its number in
    product code outside the table: after an error class name ("TypeError
    1034", "Error #1009"), or as a number argument of a throw, raise or
    error-info call.
Product code is every tracked source file outside tests/, fuzz/, bench/ and
scripts/. Each failure is one line: the file, the line number and what is
wrong.

Exit status: 0 when the tree holds, 1 when it does not.
"""
import argparse
import os
import re
import subprocess
import sys

SOURCE = re.compile(r"\.(cpp|h|inc|c)$")
NOT_PRODUCT = ("tests/", "fuzz/", "bench/", "scripts/", ".ci/")
TABLE = "as3/vm/ErrorIds.inc"
TABLE_ROW = re.compile(r"^VYX_SCRIPT_ERROR\(\w+, (\d+),", re.M)
AFTER_CLASS = re.compile(r"\b[A-Za-z]*Error\b[ (]*#?(\d{4})(?![\w.]|\.\d)")
IN_CALL = re.compile(r"\b(?:Throw|Raise|ErrorInfo|Fail)\w*\s*\(([^;]*)")
NUMBER = re.compile(r"(?<![\w.])(\d{4})(?![\w.])")


def product_sources(root):
    listed = subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True, text=True).stdout
    return [p for p in listed.split("\n") if SOURCE.search(p) and not p.startswith(NOT_PRODUCT)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.getcwd())
    root = parser.parse_args().root
    failures = []
    sources = product_sources(root)

    first_of = {}
    for path in sources:
        name = os.path.basename(path)
        if name in first_of:
            failures.append("%s:1: file name also used by %s" % (path, first_of[name]))
        else:
            first_of[name] = path

    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        ids = set(TABLE_ROW.findall(f.read()))
    for path in sources:
        if path == TABLE:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            found = [n for n in AFTER_CLASS.findall(line) if n in ids]
            for call in IN_CALL.findall(line):
                found += [n for n in NUMBER.findall(call) if n in ids]
            for n in sorted(set(found)):
                failures.append("%s:%d: script error id %s written as a number; name it from %s" %
                                (path, number, n, TABLE))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
