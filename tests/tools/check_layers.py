#!/usr/bin/env python3
"""Checks that the product's libraries depend on each other one way only.

Every product folder belongs to one library (the longest folder of LAYERS
that holds it). A library may use the libraries it names in LAYERS and,
through them, everything those may use. The check fails when:
  - a product source file lies in no library of the table;
  - an #include "..." of product code names a header of a library that its
    own library may not use, or a file of tests/, fuzz/ or bench/;
  - a CMakeLists.txt links a vyx_ library to one it may not use;
  - the table itself has a cycle.
Each failure is one line: the file, the line number and what it breaks.

Product code is every C and C++ file that git lists (tracked, or new and
not ignored) outside tests/, fuzz/, bench/ and samples/; without git, every
such file below the root outside folders named build*.

Exit status: 0 when the direction holds, 1 when it does not.
"""
import argparse
import os
import re
import subprocess
import sys

# Library folder -> the libraries it builds on directly.
LAYERS = {
    "kernel": [],
    "render": ["kernel"],
    "render/tess": ["render"],
    "render/gl": ["render"],
    # Image file readers over libjpeg and libpng.
    "render/image": ["render"],
    # The renderer front end generates meshes through the tessellation tools
    # and owns the glyph cache.
    "render/front": ["render/tess", "render/text"],
    # Text layouts name faces and font handles only as counted objects; the
    # glyph rasterizer and hinter are path sinks fed by the curve flattening.
    "render/text": ["render/tess"],
    "sound": ["kernel"],
    # The GL device owns the renderer that draws each frame.
    "platform": ["render/gl", "render/front", "render/image"],
    # Shape definitions hold the tessellation library's shape mesh providers;
    # bitmap tags make images; the sound tags make sound data.
    "movie/load": ["render/tess", "render/image", "sound"],
    # Static texts and text fields lay out with the text engine.
    "movie/display": ["movie/load", "sound", "text"],
    "xml": ["movie/load"],
    # Fonts derive the loader's font faces; formats hold render images; lines
    # become text layouts.
    "text": ["movie/load", "render/text"],
    # The virtual machine reads DoABC tags but knows no display object.
    "as3/vm": ["movie/load"],
    "as3/lib/function": ["as3/vm"],
    "as3/lib/toplevel": ["as3/lib/function", "movie/display"],
    "as3/root": ["as3/lib/toplevel"],
    # The player's classes (as3/lib outside toplevel and function); the text
    # classes convert formats and style sheets of the text engine.
    "as3/lib": ["as3/root", "text"],
    # flash.media: sound objects play through the root sprite's sound
    # records and the sound renderer.
    "as3/lib/flash_media": ["as3/lib"],
    "app": ["as3/lib/flash_media", "platform", "xml", "text"],
    # glyphdump loads movies' fonts and writes their glyph textures as PNG.
    "tools/glyphdump": ["text", "render/image"],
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
}

NOT_PRODUCT = ("tests/", "fuzz/", "bench/", "samples/")
SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LINK = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)", re.S)


def library_of(path):
    """The library folder holding path, or None."""
    best = None
    for folder in LAYERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def closure():
    """Library -> every library it may use, itself included; exits on a cycle."""
    allowed = {}

    def visit(lib, trail):
        if lib in trail:
            sys.exit("check_layers.py: the table has a cycle: " + " -> ".join(trail + [lib]))
        if lib not in allowed:
            below = {lib}
            for dep in LAYERS[lib]:
                below |= visit(dep, trail + [lib])
            allowed[lib] = below
        return allowed[lib]

    for lib in LAYERS:
        visit(lib, [])
    return allowed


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="the source tree (default: this checkout)")
    root = os.path.abspath(parser.parse_args().root)
    allowed = closure()
    problems = []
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
            for m in LINK.finditer(text):
                user = TARGETS.get(m.group(1))
                number = text.count("\n", 0, m.start()) + 1
                for dep in re.findall(r"\bvyx_\w+", m.group(2)):
                    used = TARGETS.get(dep)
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
            if used and used not in allowed[lib]:
                problems.append(f"{path}:{number}: {lib} includes {header} of {used}, which it may not use")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
