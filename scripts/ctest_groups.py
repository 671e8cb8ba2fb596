#!/usr/bin/env python3
"""Registers a GoogleTest program's cases with CTest, one CTest test per file.

Run by CTest before the tests (see ns_test_program in cmake/Modules.cmake)
whenever the program is newer than the list it wrote last. The program lists
its cases with the file each is defined in (--gtest_list_tests
--gtest_output=json); the cases of one file become one CTest test named
<folder>/<file> (e.g. Base/String_test) that runs them in one process, so the
suite pays a program's start-up once per file instead of once per case. A
failing case is named in that test's output ("[  FAILED  ] Suite.Case", and
"[ RUN      ] Suite.Case" just before a crash).

Files whose cases need a fresh process each (--each) keep one CTest test per
case, named Suite.Case. With `ctest -C each` every case is its own test, as
the per-case presets do, so a single case can be picked with
`ctest --preset dev-each -R '^Suite.Case$'`.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def cmake_arg(text):
    """Quotes one argument for a CMake script, whatever it holds."""
    eq = ""
    while f"]{eq}]" in text:
        eq += "="
    return f"[{eq}[{text}]{eq}]"


def list_cases(exe, workdir, timeout):
    """Returns [(full case name, file stem, disabled)] in the program's order."""
    fd, out = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    try:
        run = subprocess.run([exe, "--gtest_list_tests", f"--gtest_output=json:{out}"],
                             cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=timeout)
        if run.returncode != 0:
            sys.stderr.write(run.stdout.decode(errors="replace"))
            sys.exit(f"ctest_groups: {exe} could not list its tests (exit {run.returncode})")
        with open(out, encoding="utf-8") as f:
            listing = json.load(f)
    finally:
        os.unlink(out)
    cases = []
    for suite in listing.get("testsuites", []):
        for case in suite.get("testsuite", []):
            name = f"{suite['name']}.{case['name']}"
            stem = os.path.splitext(os.path.basename(case.get("file", "unknown")))[0]
            disabled = suite["name"].startswith("DISABLED_") or case["name"].startswith("DISABLED_")
            cases.append((name, stem, disabled))
    return cases


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--folder", required=True, help="test folder, the group names' prefix")
    p.add_argument("--workdir", required=True)
    p.add_argument("--each", default="", help="';'-list of file stems that run one case per process")
    p.add_argument("--slow", default="", help="';'-list of file stems known to run long (started first)")
    p.add_argument("--env", default="", help="';'-list of VAR=value for every test")
    p.add_argument("--timeout", type=float, default=60)
    a = p.parse_args()

    cases = list_cases(a.exe, a.workdir, a.timeout)
    each = {s for s in a.each.split(";") if s}
    slow = {s for s in a.slow.split(";") if s}
    exe = cmake_arg(a.exe)
    props = f"WORKING_DIRECTORY {cmake_arg(a.workdir)}"
    if a.env:
        props += f" ENVIRONMENT {cmake_arg(a.env)}"

    def per_case(lines, name, disabled):
        args = f"--gtest_filter={name}"
        if disabled:
            args += " --gtest_also_run_disabled_tests"
        lines.append(f"add_test({cmake_arg(name)} {exe} {args})")
        extra = " DISABLED TRUE" if disabled else ""
        lines.append(f"set_tests_properties({cmake_arg(name)} PROPERTIES {props}"
                     f" SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\"{extra})")

    each_lines, group_lines = [], []
    groups = {}
    for name, stem, disabled in cases:
        per_case(each_lines, name, disabled)
        if stem in each or disabled:
            per_case(group_lines, name, disabled)
        else:
            groups.setdefault(stem, []).append(name)
    for stem, names in groups.items():
        test = cmake_arg(f"{a.folder}/{stem}")
        group_lines.append(f"add_test({test} {exe} {cmake_arg('--gtest_filter=' + ':'.join(names))})")
        # On a cold run (no costs measured by CTest yet) the files known to run
        # long start first, then the bigger groups, so none is left for the end.
        cost = len(names) + (10000 if stem in slow else 0)
        group_lines.append(f"set_tests_properties({test} PROPERTIES {props} COST {cost})")

    with open(a.out + ".tmp", "w", encoding="utf-8") as f:
        f.write(f"# Written by scripts/ctest_groups.py from {a.exe}\n")
        f.write('if(CTEST_CONFIGURATION_TYPE MATCHES "^[Ee][Aa][Cc][Hh]$")\n')
        f.write("\n".join(each_lines) + "\nelse()\n")
        f.write("\n".join(group_lines) + "\nendif()\n")
    os.replace(a.out + ".tmp", a.out)


if __name__ == "__main__":
    main()
