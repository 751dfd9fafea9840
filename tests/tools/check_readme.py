#!/usr/bin/env python3
"""Checks that README.md tells the tree as it is. The check fails when:
  - its ladder block differs from what tests/tools/check_layers.py --print
    gives (check_layers.py --write-readme rewrites it);
  - a library folder of the layer table has no row in the Layout table, or
    a row names a folder that does not exist;
  - a name in backticks outside fenced blocks does not exist: a test
    program (`x_tests`), another lowercase name with underscores (a ctest
    name or a CMake target), a make target (`make x`, also on the indented
    command lines) or a player option (`--Name`, checked against the
    option tables, the ArgDesc arrays of the product code).
Names with a placeholder (`fuzz_<name>`) are not checked. Each failure is
one line: README.md, the line number and what is wrong.

Exit status: 0 when the README holds, 1 when it does not.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

SPAN = re.compile(r"`([^`\n]+)`")
SNAKE = re.compile(r"[a-z][a-z0-9]*(?:_[a-z0-9]+)+")
OPTION = re.compile(r"--([A-Za-z][A-Za-z0-9_-]*)")
MAKE = re.compile(r"make\s+([A-Za-z_][\w.-]*)")
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|", re.M)
FENCE = re.compile(r"^```.*?^```[ \t]*$", re.M | re.S)


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def cmake_names(root, files):
    """(test programs, ctest names, CMake targets) that the CMakeLists make;
    names built from variables are left out."""
    programs, tests, targets = set(), set(), set()
    for path in files:
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        text = read(root, path)
        programs |= set(re.findall(r"vyx_add_test_program\(\s*([\w.-]+)[\s)]", text))
        tests |= set(re.findall(r"add_test\(\s*NAME\s+([\w.-]+)[\s)]", text))
        targets |= set(re.findall(r"add_(?:library|executable|custom_target)\(\s*([\w.-]+)[\s)]", text))
    programs |= {t for t in targets if t.endswith("_tests")}
    return programs, tests, targets | programs


def player_options(root, files):
    """The option names of every ArgDesc table of the product code."""
    constants, rows = {}, []
    for path in files:
        if path.startswith(check_layers.NOT_PRODUCT) or not check_layers.SOURCE.search(path):
            continue
        text = read(root, path)
        constants.update(re.findall(r'constexpr\s+const\s+char\s*\*\s*(kArg\w+)\s*=\s*"([^"]+)"', text))
        for table in re.findall(r"\bArgDesc\s+\w+\[\]\s*=\s*\{(.*?)\n\};", text, re.S):
            rows += re.findall(r'^\s*\{\s*(kArg\w+|"[^"]+")\s*,', table, re.M)
    return {constants.get(r, r.strip('"')) for r in rows}


def make_targets(root):
    try:
        text = read(root, "Makefile")
    except OSError:
        return set()
    return set(re.findall(r"^([A-Za-z_][\w.-]*)\s*:(?!=)", text, re.M))


def check(root):
    files = [f.replace(os.sep, "/") for f in check_layers.list_files(root)]
    readme = read(root, "README.md")
    problems = []

    def line_of(offset):
        return readme.count("\n", 0, offset) + 1

    # The ladder block.
    begin = readme.find(check_layers.LADDER_BEGIN)
    end = readme.find(check_layers.LADDER_END, begin + 1)
    if begin < 0 or end < 0:
        problems.append(f"README.md: no ladder block ({check_layers.LADDER_BEGIN} ... {check_layers.LADDER_END})")
    elif readme[begin:end + len(check_layers.LADDER_END)] + "\n" != check_layers.readme_block():
        problems.append(f"README.md:{line_of(begin)}: the ladder block differs from tests/tools/check_layers.py "
                        "--print (check_layers.py --write-readme rewrites it)")

    # The Layout table.
    layout = re.search(r"^## Layout\n(.*?)(?=^## )", readme, re.M | re.S)
    if not layout:
        problems.append("README.md: no Layout section")
    else:
        rows = {}
        for m in ROW.finditer(layout.group(1)):
            rows.setdefault(m.group(1), line_of(layout.start(1) + m.start()))
        for lib in check_layers.LAYERS:
            if lib + "/" not in rows:
                problems.append(f"README.md:{line_of(layout.start())}: the Layout table has no row for the "
                                f"library folder {lib}/")
        for folder, number in sorted(rows.items()):
            if folder.endswith("/") and "<" not in folder and not os.path.isdir(os.path.join(root, folder)):
                problems.append(f"README.md:{number}: the Layout row {folder} names no folder of the tree")

    # Names in backticks, and the make commands of indented command lines.
    programs, tests, targets = cmake_names(root, files)
    options = player_options(root, files)
    makes = make_targets(root)
    prose = FENCE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), readme)
    names = [(m.start(1), m.group(1).strip()) for m in SPAN.finditer(prose)]
    names += [(m.start(), m.group(0)) for m in re.finditer(r"(?<=^    )make\s+\S+", prose, re.M)]
    for offset, name in sorted(names):
        if "<" in name:
            continue
        where = f"README.md:{line_of(offset)}"
        if SNAKE.fullmatch(name):
            if name.endswith("_tests"):
                if name not in programs:
                    problems.append(f"{where}: `{name}` is no test program")
            elif name not in tests and name not in targets:
                problems.append(f"{where}: `{name}` is no ctest name or CMake target")
            continue
        m = MAKE.match(name)
        if m:
            if m.group(1) not in makes:
                problems.append(f"{where}: `make {m.group(1)}`: the Makefile has no target {m.group(1)}")
            continue
        m = OPTION.match(name)
        if m and m.group(1) not in options:
            problems.append(f"{where}: `--{m.group(1)}` is no option of the player")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="the source tree (default: this checkout)")
    problems = check(os.path.abspath(parser.parse_args().root))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
