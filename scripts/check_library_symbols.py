#!/usr/bin/env python3
"""Checks that no engine library needs a symbol defined only in a library above it.

Usage:
  check_library_symbols.py --build BUILD_DIR [--code CODE_DIR] [--nm NM]
      the engine libraries of a build (BUILD_DIR/Code/lib<Name>.a), ranked
      as scripts/check_layers.py ranks the libraries of CODE_DIR/CMakeLists.txt
      (default: the Code folder beside scripts/)
  check_library_symbols.py --lib NAME=ARCHIVE [--lib NAME=ARCHIVE ...] [--nm NM]
      the given archives, lowest rank first

Reads each archive's symbol table with nm. A symbol a library uses but does
not define itself must be defined by a library ranked below it (or come from
outside the engine: the C++ and system libraries). A symbol that only
libraries ranked above it define is reported with both libraries, and the
check exits 1. Weak references (nm type "w", "v") need no definition and are
left out. A library without an archive (one that is only interfaces) is
skipped.
"""
import argparse
import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Upward needs that must stay for now: (library, symbol as c++filt shows it, reason).
EXCEPTIONS = [
]


def parse_nm(text):
    """(defined, needed) symbol sets of an archive from `nm -g -P` output.

    Each line is "name type [value size]"; archive member headers
    ("lib.a[member.o]:") and blank lines are skipped. Type "U" is a strong
    reference; every other letter but the weak references "w" and "v" is a
    definition.
    """
    defined = set()
    needed = set()
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            needed.add(name)
        elif kind not in ("w", "v"):
            defined.add(name)
    return defined, needed - defined


def upward_needs(libraries):
    """Reports of symbols a library needs that only libraries above it define.

    libraries: [(name, defined, needed)], lowest rank first.
    """
    definers = {}
    for rank, (name, defined, _) in enumerate(libraries):
        for symbol in defined:
            definers.setdefault(symbol, []).append(rank)
    problems = []
    for rank, (name, _, needed) in enumerate(libraries):
        for symbol in sorted(needed):
            ranks = definers.get(symbol)
            if not ranks or min(ranks) < rank:
                continue  # from outside the engine, or defined below
            above = ", ".join(libraries[r][0] for r in ranks)
            problems.append((name, symbol, above))
    return problems


def demangle(symbols, cxxfilt="c++filt"):
    try:
        done = subprocess.run([cxxfilt], input="\n".join(symbols), capture_output=True, text=True, check=True)
        names = done.stdout.splitlines()
        if len(names) == len(symbols):
            return names
    except (OSError, subprocess.CalledProcessError):
        pass
    return list(symbols)


def read_archive(nm, path):
    done = subprocess.run([nm, "-g", "-P", path], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s %s failed: %s" % (nm, path, done.stderr.strip()))
    return parse_nm(done.stdout)


def ranked_build_libraries(build_dir, code_dir):
    """[(name, archive)] of the build's engine libraries, lowest rank first."""
    spec = importlib.util.spec_from_file_location("check_layers", os.path.join(HERE, "check_layers.py"))
    layers = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(layers)
    with open(os.path.join(code_dir, "CMakeLists.txt"), encoding="utf-8") as f:
        modules = layers.parse_modules(f.read())
    ranks = layers.library_ranks(code_dir, modules)
    ordered = sorted(ranks, key=lambda name: ranks[name])
    return [(name, os.path.join(build_dir, "Code", "lib%s.a" % name)) for name in ordered]


def main(argv):
    parser = argparse.ArgumentParser(description="Engine libraries need only symbols defined below them.")
    parser.add_argument("--build", help="a build folder")
    parser.add_argument("--code", default=os.path.join(HERE, "..", "Code"), help="the Code folder")
    parser.add_argument("--lib", action="append", default=[], metavar="NAME=ARCHIVE",
                        help="an archive, lowest rank first (instead of --build)")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args(argv[1:])
    if args.lib:
        listed = [tuple(item.split("=", 1)) for item in args.lib]
    elif args.build:
        listed = ranked_build_libraries(args.build, os.path.abspath(args.code))
    else:
        parser.error("give --build or --lib")
    libraries = []
    for name, path in listed:
        if not os.path.exists(path):
            continue  # only interfaces: nothing built
        defined, needed = read_archive(args.nm, path)
        libraries.append((name, defined, needed))
    if not libraries:
        print("check_library_symbols: no library archives found")
        return 2
    problems = upward_needs(libraries)
    readable = demangle([symbol for _, symbol, _ in problems])
    excepted = {(name, symbol) for name, symbol, _ in EXCEPTIONS}
    reported = 0
    for (name, _, above), symbol in zip(problems, readable):
        if (name, symbol) in excepted:
            continue
        reported += 1
        print("%s needs %s, defined only above it in %s" % (name, symbol, above))
    if reported < len(problems):
        print("check_library_symbols: %d upward needs listed as exceptions" % (len(problems) - reported))
    print("Library symbols: %d libraries, %d upward needs" % (len(libraries), reported))
    return 1 if reported else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
