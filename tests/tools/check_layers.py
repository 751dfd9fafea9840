#!/usr/bin/env python3
"""Checks that the product's libraries depend on each other one way only.

LAYERS is the one source of the library ladder: each library folder with
the libraries it builds on directly. Every product folder belongs to one
library (the longest folder of LAYERS that holds it). A library may use the
libraries it names in LAYERS and, through them, everything those may use.
The check fails when:
  - a product source file lies in no library of the table;
  - an #include "..." of product code names a header of a library that its
    own library may not use, or a file of tests/, fuzz/ or bench/;
  - a CMakeLists.txt links a vyx_ library to one it may not use, or makes
    a target that TARGETS does not name (or names in another folder);
  - a library's entry differs from its CMake links without those reached
    through another of them;
  - a library's entry names a library none of its files includes a header
    of, or one that no include needs past the entry's other libraries;
  - the table itself has a cycle.
Each failure is one line: the file, the line number and what it breaks.

Product code is every C and C++ file that git lists (tracked, or new and
not ignored) outside tests/, fuzz/, bench/ and samples/; without git, every
such file below the root outside folders named build*.

--print prints the ladder instead: the libraries level by level (a library
one level above the highest it builds on), then the folders whose libraries
stand on different levels. --write-readme puts it into README.md's ladder
block, which the ctest readme_matches_tree compares with it.

Exit status: 0 when the direction holds, 1 when it does not.
"""
import argparse
import os
import re
import subprocess
import sys

# Library folder -> the libraries it builds on directly: its CMake links
# without those it reaches through another of them.
LAYERS = {
    "kernel": [],
    "render": ["kernel"],
    "render/tess": ["render"],
    "render/gl": ["render"],
    # Image file readers over libjpeg and libpng.
    "render/image": ["render"],
    # The renderer front end owns the glyph cache and generates meshes
    # through the tessellation tools, which the glyph cache builds on.
    "render/front": ["render/text"],
    # Text layouts name faces and font handles only as counted objects; the
    # glyph rasterizer and hinter are path sinks fed by the curve flattening.
    "render/text": ["render/tess"],
    # The sound renderer plays the movie's sounds on the audio engine.
    "sound": ["kernel", "audio"],
    # The room reverb's signal engine knows nothing of units.
    "audio/lib/reverb": [],
    # The audio engine stands on libc, libm, pthreads and its reverb
    # engine alone; its OS layer, declared in the core, is implemented per
    # platform above it.
    "audio": ["audio/lib/reverb"],
    "audio/linux": ["audio"],
    "audio/tools/krel-render": ["audio/linux"],
    # The GL device owns the renderer that draws each frame.
    "platform": ["render/gl", "render/front", "render/image"],
    # Shape definitions hold the tessellation library's shape mesh providers;
    # bitmap tags make images; the sound tags make sound data.
    "movie/load": ["render/tess", "render/image", "sound"],
    # Static texts and text fields lay out with the text engine.
    "movie/display": ["text"],
    "xml": ["movie/load"],
    # Fonts derive the loader's font faces; formats hold render images; lines
    # become text layouts.
    "text": ["movie/load", "render/text"],
    # The virtual machine reads DoABC tags but knows no display object.
    "as3/vm": ["movie/load"],
    "as3/lib/function": ["as3/vm"],
    "as3/lib/toplevel": ["as3/lib/function", "movie/display"],
    # The movie root reaches the class library only through the services it
    # is made with.
    "as3/root": ["as3/vm", "movie/display"],
    # The player's classes (as3/lib outside toplevel and function).
    "as3/lib": ["as3/root", "as3/lib/toplevel"],
    # flash.media: sound objects play through the root sprite's sound
    # records and the sound renderer.
    "as3/lib/flash_media": ["as3/lib"],
    # The player opens the audio engine over its Linux layer.
    "app": ["as3/lib/flash_media", "platform", "xml", "audio/linux"],
    # glyphdump loads movies' fonts and writes their glyph textures as PNG.
    "tools/glyphdump": ["text"],
}

# CMake target -> library folder.
TARGETS = {
    "vyx_kernel": "kernel",
    "vyx_render": "render",
    "vyx_render_tess": "render/tess",
    "vyx_render_gl": "render/gl",
    "vyx_render_image": "render/image",
    "vyx_render_front": "render/front",
    "vyx_render_text": "render/text",
    "vyx_sound": "sound",
    "vyx_audio_reverb": "audio/lib/reverb",
    "vyx_audio": "audio",
    "vyx_audio_linux": "audio/linux",
    "krel_render": "audio/tools/krel-render",
    "vyx_platform": "platform",
    "vyx_movie_load": "movie/load",
    "vyx_movie_display": "movie/display",
    "vyx_xml": "xml",
    "vyx_text": "text",
    "vyx_as3_vm": "as3/vm",
    "vyx_as3_function": "as3/lib/function",
    "vyx_as3_toplevel": "as3/lib/toplevel",
    "vyx_as3_root": "as3/root",
    "vyx_as3_player": "as3/lib",
    "vyx_as3_media": "as3/lib/flash_media",
    "vyx_app": "app",
    "vyxplayer": "app",
    "glyphdump": "tools/glyphdump",
}

NOT_PRODUCT = ("tests/", "fuzz/", "bench/", "samples/")
SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LINK = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)", re.S)
DEFINE = re.compile(r"add_(?:library|executable)\(\s*(\w+)")

# The README block that shows the ladder, between these two lines.
LADDER_BEGIN = "<!-- ladder: tests/tools/check_layers.py --write-readme -->"
LADDER_END = "<!-- /ladder -->"


def library_of(path):
    """The library folder holding path, or None."""
    best = None
    for folder in LAYERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def closure_of(graph, name):
    """Library -> every library it may use, itself included, over graph
    (library -> direct dependencies); exits on a cycle."""
    allowed = {}

    def visit(lib, trail):
        if lib in trail:
            sys.exit(f"check_layers.py: the {name} has a cycle: " + " -> ".join(trail + [lib]))
        if lib not in allowed:
            below = {lib}
            for dep in graph.get(lib, ()):
                below |= visit(dep, trail + [lib])
            allowed[lib] = below
        return allowed[lib]

    for lib in graph:
        visit(lib, [])
    return allowed


def closure():
    return closure_of(LAYERS, "table")


def reduced(graph, allowed, lib):
    """The direct dependencies of lib that it does not reach through another."""
    deps = set(graph.get(lib, ())) - {lib}
    return {d for d in deps if not any(d in allowed[e] for e in deps - {d})}


def levels():
    """Library -> its level: 0 for one that builds on nothing, else one
    above the highest library it builds on."""
    level = {}

    def visit(lib):
        if lib not in level:
            level[lib] = 1 + max((visit(d) for d in LAYERS[lib]), default=-1)
        return level[lib]

    closure()  # exits on a cycle
    for lib in LAYERS:
        visit(lib)
    return level


def ladder():
    """The ladder as text: the libraries level by level, top first, each
    with its targets and the libraries it builds on, then the folders whose
    libraries stand on different levels."""
    level = levels()
    targets = {lib: [t for t in TARGETS if TARGETS[t] == lib] for lib in LAYERS}
    rows = [("level", "folder", "targets", "builds on")]
    for lib in sorted(LAYERS, key=lambda l: (-level[l], l)):
        rows.append((str(level[lib]), lib + "/", ", ".join(targets[lib]),
                     ", ".join(d + "/" for d in sorted(LAYERS[lib]))))
    widths = [max(len(r[i]) for r in rows) for i in range(3)]
    lines = ["  ".join(r[i].ljust(widths[i]) for i in range(3)) + "  " + r[3] for r in rows]
    lines = [line.rstrip() for line in lines]
    parents = sorted({lib[:i + 1] for lib in (l + "/" for l in LAYERS) for i, c in enumerate(lib) if c == "/"})
    split = []
    for parent in parents:
        inside = [lib for lib in LAYERS if (lib + "/").startswith(parent)]
        if len({level[lib] for lib in inside}) > 1:
            parts = [((lib + "/")[len(parent):] or "./") + " " + str(level[lib])
                     for lib in sorted(inside, key=lambda l: (level[l], l))]
            split.append((parent, ", ".join(parts)))
    if split:
        width = max(len(p) for p, _ in split)
        lines += ["", "Folders whose libraries stand on different levels:"]
        lines += ["  " + p.ljust(width) + "  " + text for p, text in split]
    return "\n".join(lines) + "\n"


def readme_block():
    """The README's ladder block, its marker lines included."""
    return LADDER_BEGIN + "\n```\n" + ladder() + "```\n" + LADDER_END + "\n"


def write_readme(path):
    """Replaces the ladder block of the README at path; false when it has none."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    begin = text.find(LADDER_BEGIN)
    end = text.find(LADDER_END, begin + 1)
    if begin < 0 or end < 0:
        return False
    end += len(LADDER_END) + (1 if text[end + len(LADDER_END):].startswith("\n") else 0)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:begin] + readme_block() + text[end:])
    return True


def list_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                             check=True, capture_output=True, text=True).stdout
        return [f for f in out.splitlines() if os.path.isfile(os.path.join(root, f))]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if not d.startswith((".", "build"))]
            rel = os.path.relpath(dirpath, root)
            files += [os.path.normpath(os.path.join(rel, f)) for f in filenames]
        return files


def check(root):
    """Every break of the direction, one line each."""
    allowed = closure()
    problems = []
    uses = {lib: set() for lib in LAYERS}  # library -> libraries its includes name
    links = {lib: set() for lib in LAYERS}  # library -> libraries its targets link
    defined = {}
    for path in sorted(list_files(root)):
        path = path.replace(os.sep, "/")
        if path.startswith(NOT_PRODUCT):
            continue
        name = os.path.basename(path)
        if not SOURCE.search(name) and name != "CMakeLists.txt":
            continue
        lib = library_of(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if name == "CMakeLists.txt":
            folder = os.path.dirname(path)
            for m in DEFINE.finditer(text):
                number = text.count("\n", 0, m.start()) + 1
                defined[m.group(1)] = path
                if m.group(1) not in TARGETS:
                    problems.append(f"{path}:{number}: {m.group(1)} is a target of no library of the layer table")
                elif TARGETS[m.group(1)] != folder:
                    problems.append(f"{path}:{number}: {m.group(1)} is made here, but the table puts it "
                                    f"in {TARGETS[m.group(1)]}")
            for m in LINK.finditer(text):
                user = TARGETS.get(m.group(1))
                number = text.count("\n", 0, m.start()) + 1
                for dep in re.findall(r"\bvyx_\w+", m.group(2)):
                    used = TARGETS.get(dep)
                    if user and used and used != user:
                        links[user].add(used)
                    if user and used and used not in allowed[user]:
                        problems.append(f"{path}:{number}: {m.group(1)} ({user}) links {dep} ({used}), "
                                        "which it may not use")
            continue
        if lib is None:
            problems.append(f"{path}: lies in no library of the layer table")
            continue
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if header.startswith(NOT_PRODUCT):
                problems.append(f"{path}:{number}: product code includes {header}")
                continue
            used = library_of(header)
            if used:
                uses[lib].add(used)
            if used and used not in allowed[lib]:
                problems.append(f"{path}:{number}: {lib} includes {header} of {used}, which it may not use")
    table = "tests/tools/check_layers.py"
    for target, lib in sorted(TARGETS.items()):
        if lib not in LAYERS:
            problems.append(f"{table}: target {target} is in {lib}, which is no library of the table")
        elif target not in defined:
            problems.append(f"{table}: target {target} of {lib} is made by no CMakeLists.txt")
    for lib in LAYERS:
        if lib not in TARGETS.values():
            problems.append(f"{table}: {lib} has no CMake target")
    linked = closure_of(links, "CMake link graph")
    for lib in LAYERS:
        want = reduced(links, linked, lib)
        if lib in TARGETS.values() and set(LAYERS[lib]) != want:
            problems.append(f"{table}: {lib} builds on {', '.join(sorted(LAYERS[lib])) or 'nothing'} by the table, "
                            f"on {', '.join(sorted(want)) or 'nothing'} by its CMake links")
        for dep in LAYERS[lib]:
            others = {lib}.union(*(allowed[d] for d in LAYERS[lib] if d != dep))
            if dep not in uses[lib]:
                problems.append(f"{table}: {lib} builds on {dep} by the table, but includes no header of it")
            elif uses[lib] <= others:
                problems.append(f"{table}: {lib} builds on {dep} by the table, which none of its includes needs")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="the source tree (default: this checkout)")
    parser.add_argument("--print", action="store_true", help="print the ladder of the table and check nothing")
    parser.add_argument("--write-readme", action="store_true",
                        help="rewrite the ladder block of the tree's README.md and check nothing")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if args.print:
        sys.stdout.write(ladder())
        return 0
    if args.write_readme:
        if not write_readme(os.path.join(root, "README.md")):
            print(f"README.md: no ladder block ({LADDER_BEGIN} ... {LADDER_END})")
            return 1
        return 0
    problems = check(root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
