#!/usr/bin/env python3
"""Checks that engine includes only point down the layer order.

Usage: check_layers.py [CODE_DIR]   (default: the Code folder beside scripts/)

Each top-level folder of Code/ belongs to one layer. A file may include
headers of its own layer or of any layer below it; an include that points up
is reported with its file and line, and the check exits 1. The last line is a
one-line summary of the include graph.
"""
import os
import re
import sys

# Lowest first. Folders of one layer may include each other (subsystems meet
# through their interfaces).
LAYERS = [
    ("Base", ["Base"]),
    ("types", ["types"]),
    ("resources", ["resources"]),
    ("subsystems", ["world", "connectivity", "session", "net", "script", "input",
                    "graphics", "animation", "physics", "effects", "sound", "ui",
                    "cinematics", "conversation", "npc", "navigation", "game"]),
    ("game", ["qv"]),
    ("tools", ["tools"]),
    ("App", ["App"]),
]

RANK = {folder: rank for rank, (_, folders) in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")


def layer_of(code_dir, path):
    """Rank and name of the top folder of a path relative to code_dir."""
    top = os.path.relpath(path, code_dir).split(os.sep)[0]
    return RANK.get(top), top


def resolve(code_dir, including_file, name):
    """The file an include names: relative to the including file first, then Code/."""
    local = os.path.normpath(os.path.join(os.path.dirname(including_file), name))
    if os.path.exists(local):
        return local
    rooted = os.path.normpath(os.path.join(code_dir, name))
    if os.path.exists(rooted) or name.split("/")[0] in RANK:
        return rooted
    return None  # a system or generated header


def check(code_dir):
    files = includes = 0
    upward = []
    unknown = set()
    for root, _, names in os.walk(code_dir):
        for name in sorted(names):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(root, name)
            files += 1
            rank, top = layer_of(code_dir, path)
            if rank is None:
                unknown.add(top)
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(code_dir, path, m.group(1))
                    if target is None:
                        continue
                    includes += 1
                    target_rank, target_top = layer_of(code_dir, target)
                    if target_rank is None:
                        unknown.add(target_top)
                    elif target_rank > rank:
                        upward.append("%s:%d: %s (%s) includes %s (%s)" % (
                            os.path.relpath(path, code_dir), number, top, LAYERS[rank][0],
                            m.group(1), LAYERS[target_rank][0]))
    return files, includes, upward, unknown


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    code_dir = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(here, "..", "Code"))
    if not os.path.isdir(code_dir):
        print("check_layers: no folder %s" % code_dir)
        return 2
    files, includes, upward, unknown = check(code_dir)
    for line in upward:
        print(line)
    for top in sorted(unknown):
        print("check_layers: folder Code/%s has no layer; add it to LAYERS" % top)
    print("Include graph: %d files, %d engine includes, %d upward includes" % (files, includes, len(upward)))
    return 1 if upward or unknown else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
