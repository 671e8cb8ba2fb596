#!/usr/bin/env python3
"""Runs one conformance script through the script runner and compares its
output (standard output, then standard error, then the exit code) with the
golden file beside it. A script whose first line is "-- portable" is also
run by the reference interpreter when one is given and found, and both must
print the same standard output and exit alike."""
import os
import shutil
import subprocess
import sys


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=120)
    return p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"), p.returncode


def main():
    if len(sys.argv) < 3:
        print("usage: run_conformance.py <scriptrun> <script.lua> [reference interpreter]")
        return 2
    runner, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder, name = os.path.split(script)
    out, err, code = run([runner, name], folder)
    got = out + err + "exit %d\n" % code
    golden_path = os.path.splitext(script)[0] + ".expected"
    with open(golden_path, encoding="utf-8") as f:
        golden = f.read()
    failed = False
    if got != golden:
        print("output differs from %s\n--- got ---\n%s--- expected ---\n%s" % (golden_path, got, golden))
        failed = True
    with open(script, encoding="utf-8") as f:
        portable = f.readline().strip() == "-- portable"
    reference = sys.argv[3] if len(sys.argv) > 3 else ""
    if portable and reference:
        ref = shutil.which(reference)
        if ref is None:
            print("reference interpreter %s not found: comparison skipped" % reference)
        else:
            rout, _, rcode = run([ref, name], folder)
            if rout != out or rcode != code:
                print("differs from %s\n--- ours ---\n%s--- reference ---\n%s" % (reference, out, rout))
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
