#!/usr/bin/env python3
"""Checks that engine includes and library dependencies only point down.

Usage: check_layers.py [CODE_DIR] [--some-folders]
  CODE_DIR        default: the Code folder beside scripts/
  --some-folders  the tree holds only some of the ranked folders (a test's
                  small tree): a ranked folder that is missing, or an exception
                  that does not occur in it, is no fault

Every folder of Code/ has a rank of its own (RANKS, lowest first). A file
belongs to the deepest ranked folder that holds it (so script/machine/ is
ranked apart from script/, while input/devices/ is part of input/). A file may
include headers of its own folder or of any folder ranked below it; an include
that points up is reported with its file and line, and the check exits 1.

When CODE_DIR holds a CMakeLists.txt, the libraries it declares
(ns_module(<name> DIRS <folders> DEPS <libraries>)) are checked the same way:
a library ranks as its highest folder and may depend only on libraries ranked
below it.

An exception that truly must stay is listed in EXCEPTIONS with its reason; an
exception that no longer occurs is reported too, so the list only shrinks.
The last line is a one-line summary of the include graph.
"""
import os
import re
import sys

# Lowest first. A folder may include the folders before it, never those after.
RANKS = [
    ("Base", "core runtime, math, platform layer"),
    ("types", "objects, type descriptors, the registry, archives, packages"),
    ("resources", "resource manager, references, the content cache"),
    # The services the world uses. A service may use the services listed
    # before it: the script manager uses the script machine; animation may
    # use physics and graphics; sound plays what animation cues; effects draw
    # and play sounds; the ui draws; input hands events to the ui.
    ("script/machine", "the script language's machine, compiler and C interface"),
    ("script", "the script manager, threads, debugger, bindings"),
    ("net", "bit streams, sockets, drivers, replication, remote calls"),
    ("physics/sdk", "the physics SDK layer and its backend"),
    ("physics", "physics system, ray casts, range searches"),
    ("graphics", "graphics resources and the window-owning renderer"),
    ("animation", "animation resources and players"),
    ("sound", "sound resources and playback"),
    ("effects", "effect resources"),
    ("ui", "heads-up display and menus"),
    ("input", "actions, bindings, devices, filters, the input manager"),
    # The scene.
    ("world", "contexts, regions, entities, levels"),
    # A service's classes that are entities or name the world.
    ("net/entities", "the net region: an entity that names a part of the level"),
    # What plays in the world.
    ("connectivity", "each world's spatial database and zoning"),
    ("game", "avatars, weapons, game rules, game actions"),
    ("cinematics", "cinematic sequences"),
    ("session", "server, client, players, cameras, save games"),
    ("tools", "editor support, console commands, content tools"),
    ("App/WinRes", "window placements, fonts, images"),
    ("App/System", "process services: command line, crash handler, reports"),
    ("App/Frame", "the server and client application frames"),
    ("App/Modules", "the module registration table"),
    ("App/Entry", "the process entry: registers the modules, runs a frame"),
    ("App", "the programs' main functions"),
]

# Upward includes that must stay: (including file, included header, reason).
EXCEPTIONS = [
]

# Upward library dependencies that must stay: (library, dependency, reason).
DEPS_EXCEPTIONS = [
]

RANK = {folder: rank for rank, (folder, _) in enumerate(RANKS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")


def folder_of(code_dir, path, is_folder=False):
    """The ranked folder holding a path (the deepest listed one), or its top folder if none."""
    parts = os.path.relpath(path, code_dir).split(os.sep)
    if not is_folder:
        parts = parts[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in RANK:
            return folder
    return parts[0] if parts else ""


def resolve(code_dir, including_file, name):
    """The file an include names: relative to the including file first, then Code/."""
    local = os.path.normpath(os.path.join(os.path.dirname(including_file), name))
    if os.path.exists(local):
        return local
    rooted = os.path.normpath(os.path.join(code_dir, name))
    if os.path.exists(rooted) or name.split("/")[0] in RANK:
        return rooted
    return None  # a system or generated header


def check_includes(code_dir, exceptions):
    files = includes = 0
    upward = []
    excused = set()
    unknown = set()
    for root, dirs, names in os.walk(code_dir):
        dirs.sort()
        for name in sorted(names):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(root, name)
            files += 1
            folder = folder_of(code_dir, path)
            if folder not in RANK:
                unknown.add(folder)
                continue
            relpath = os.path.relpath(path, code_dir).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(code_dir, path, m.group(1))
                    if target is None:
                        continue
                    includes += 1
                    target_folder = folder_of(code_dir, target)
                    if target_folder not in RANK:
                        unknown.add(target_folder)
                    elif RANK[target_folder] > RANK[folder]:
                        key = (relpath, m.group(1))
                        if key in exceptions:
                            excused.add(key)
                            continue
                        upward.append("%s:%d: %s (%s) includes %s (%s)" % (
                            relpath, number, relpath.split("/")[0], folder, m.group(1), target_folder))
    return files, includes, upward, excused, unknown


def parse_modules(cmake_text):
    """{library: (folders, dependencies)} of the ns_module calls of a CMakeLists.txt."""
    text = re.sub(r"#[^\n]*", "", cmake_text)
    variables = {}
    for m in re.finditer(r"\bset\(\s*(\w+)([^)]*)\)", text):
        variables[m.group(1)] = m.group(2).split()
    modules = {}
    for m in re.finditer(r"\bns_module\(\s*(\w+)([^)]*)\)", text):
        words = []
        for word in m.group(2).split():
            v = re.fullmatch(r"\$\{(\w+)\}", word)
            words.extend(variables.get(v.group(1), []) if v else [word])
        lists = {"DIRS": [], "DEPS": [], "LIBS": [], "EXCLUDE": []}
        current = None
        for word in words:
            if word in lists:
                current = word
            elif current:
                lists[current].append(word.strip('"'))
        modules[m.group(1)] = (lists["DIRS"], lists["DEPS"])
    return modules


def library_ranks(code_dir, modules, problems=None):
    """{library: rank}: a library ranks as its highest folder."""
    rank = {}
    for name, (dirs, _) in modules.items():
        ranks = []
        for d in dirs:
            folder = folder_of(code_dir, os.path.join(code_dir, d), True)
            if folder not in RANK:
                if problems is not None:
                    problems.append("library %s: folder Code/%s has no rank" % (name, d))
            else:
                ranks.append(RANK[folder])
        if ranks:
            rank[name] = max(ranks)
    return rank


def check_libraries(code_dir, modules, exceptions):
    """Reports of dependencies that do not point down, and the exceptions used."""
    problems = []
    excused = set()
    rank = library_ranks(code_dir, modules, problems)
    for name, (_, deps) in modules.items():
        for dep in deps:
            if dep not in modules or name not in rank or dep not in rank:
                continue
            if rank[dep] >= rank[name]:
                if (name, dep) in exceptions:
                    excused.add((name, dep))
                    continue
                problems.append("library %s (%s) depends on %s (%s)" % (
                    name, RANKS[rank[name]][0], dep, RANKS[rank[dep]][0]))
    return problems, excused


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    some_folders = "--some-folders" in argv[1:]
    args = [a for a in argv[1:] if a != "--some-folders"]
    code_dir = os.path.abspath(args[0] if args else os.path.join(here, "..", "Code"))
    if not os.path.isdir(code_dir):
        print("check_layers: no folder %s" % code_dir)
        return 2
    failed = False
    if not some_folders:
        for folder, _ in RANKS:
            if not os.path.isdir(os.path.join(code_dir, folder)):
                print("check_layers: ranked folder Code/%s does not exist; remove it from RANKS" % folder)
                failed = True
    exceptions = {(f, i): why for f, i, why in EXCEPTIONS}
    files, includes, upward, excused, unknown = check_includes(code_dir, exceptions)
    for line in upward:
        print(line)
    for top in sorted(unknown):
        print("check_layers: folder Code/%s has no rank; add it to RANKS" % top)
    failed = failed or bool(upward or unknown)
    cmake = os.path.join(code_dir, "CMakeLists.txt")
    if os.path.exists(cmake):
        with open(cmake, encoding="utf-8") as f:
            modules = parse_modules(f.read())
        deps_exceptions = {(n, d): why for n, d, why in DEPS_EXCEPTIONS}
        problems, deps_excused = check_libraries(code_dir, modules, deps_exceptions)
        for line in problems:
            print(line)
        for key in sorted(set(deps_exceptions) - deps_excused if not some_folders else ()):
            print("check_layers: library exception %s -> %s no longer occurs; remove it" % key)
            failed = True
        failed = failed or bool(problems)
    for key in sorted(set(exceptions) - excused if not some_folders else ()):
        print("check_layers: exception %s includes %s no longer occurs; remove it" % key)
        failed = True
    if excused:
        print("check_layers: %d upward includes listed as exceptions" % len(excused))
    print("Include graph: %d files, %d engine includes, %d upward includes" % (files, includes, len(upward)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
