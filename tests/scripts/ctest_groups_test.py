#!/usr/bin/env python3
"""Tests of scripts/ctest_groups.py: a stand-in test program lists its cases,
the script writes the CTest list, and CTest itself reads and runs it."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "ctest_groups.py")

# Cases of the stand-in program: (suite, case, file). Odd_test's suite name
# needs quoting in a CMake script; Fresh_test is run one case per process.
CASES = [
    ("Alpha", "One", "/src/tests/Base/Alpha_test.cpp"),
    ("Alpha", "Two", "/src/tests/Base/Alpha_test.cpp"),
    ("Shared", "InAlpha", "/src/tests/Base/Alpha_test.cpp"),
    ("Shared", "InBeta", "../../tests/Base/Beta_test.cpp"),
    ("Param/Beta", "Case/0", "../../tests/Base/Beta_test.cpp"),
    ("Fresh", "First", "/src/tests/Base/Fresh_test.cpp"),
    ("Fresh", "Second", "/src/tests/Base/Fresh_test.cpp"),
    ("Alpha", "DISABLED_Later", "/src/tests/Base/Alpha_test.cpp"),
]

# The stand-in program: lists CASES as GoogleTest does, and otherwise prints
# the filter it was given and fails when the filter names Alpha.Two.
PROGRAM = """#!{python}
import json, sys
cases = {cases}
args = sys.argv[1:]
if "--gtest_list_tests" in args:
    out = [a.split(":", 1)[1] for a in args if a.startswith("--gtest_output=json:")][0]
    suites = {{}}
    for s, c, f in cases:
        suites.setdefault(s, []).append({{"name": c, "file": f, "line": 1}})
    with open(out, "w") as fh:
        json.dump({{"testsuites": [{{"name": s, "testsuite": t}} for s, t in suites.items()]}}, fh)
    sys.exit({list_exit})
flt = [a for a in args if a.startswith("--gtest_filter=")][0].split("=", 1)[1]
print("FILTER " + flt)
sys.exit(1 if "Alpha.Two" in flt.split(":") else 0)
"""


class CTestGroups(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)

    def write_program(self, list_exit=0):
        exe = os.path.join(self.root, "tests_Base")
        with open(exe, "w") as f:
            f.write(PROGRAM.format(python=sys.executable, cases=repr(CASES), list_exit=list_exit))
        os.chmod(exe, 0o755)
        return exe

    def groups(self, exe):
        out = os.path.join(self.root, "groups.cmake")
        done = subprocess.run([sys.executable, SCRIPT, "--exe", exe, "--out", out, "--folder", "Base",
                               "--workdir", self.root, "--each", "Fresh_test", "--slow", "Beta_test",
                               "--env", "A=1;B=2"], capture_output=True, text=True)
        with open(os.path.join(self.root, "CTestTestfile.cmake"), "w") as f:
            f.write(f"include([[{out}]])\n")
        return done

    def ctest(self, *args):
        done = subprocess.run([os.environ.get("CTEST", "ctest"), *args], cwd=self.root, capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def names(self, *args):
        code, out = self.ctest("-N", *args)
        self.assertEqual(code, 0, out)
        return sorted(line.split(": ", 1)[1].replace(" (Disabled)", "") for line in out.splitlines()
                      if line.strip().startswith("Test") and ": " in line)

    def test_one_test_per_file_and_fresh_files_per_case(self):
        self.assertEqual(self.groups(self.write_program()).returncode, 0)
        self.assertEqual(self.names(), sorted(["Base/Alpha_test", "Base/Beta_test", "Fresh.First",
                                               "Fresh.Second", "Alpha.DISABLED_Later"]))
        code, out = self.ctest("-V", "-R", "Beta")
        self.assertEqual(code, 0, out)
        # Exactly the file's cases, whichever suite they belong to.
        self.assertIn("FILTER Shared.InBeta:Param/Beta.Case/0", out)
        self.assertIn("100% tests passed, 0 tests failed out of 1", out)

    def test_each_configuration_registers_every_case(self):
        self.groups(self.write_program())
        self.assertEqual(self.names("-C", "each"), sorted(f"{s}.{c}" for s, c, _ in CASES))
        code, out = self.ctest("-C", "each", "-V", "-R", "^Alpha\\.One$")
        self.assertEqual(code, 0, out)
        self.assertIn("FILTER Alpha.One\n", out)

    def test_failing_case_fails_its_file_and_is_shown(self):
        self.groups(self.write_program())
        code, out = self.ctest("--output-on-failure", "-E", "Fresh|DISABLED")
        self.assertNotEqual(code, 0)
        self.assertIn("FILTER Alpha.One:Alpha.Two:Shared.InAlpha\n", out)
        self.assertIn("50% tests passed, 1 tests failed out of 2", out)
        self.assertIn("Base/Alpha_test (Failed)", out)

    def test_properties_reach_every_test(self):
        self.groups(self.write_program())
        with open(os.path.join(self.root, "groups.cmake")) as f:
            text = f.read()
        self.assertIn("ENVIRONMENT [[A=1;B=2]]", text)
        self.assertIn("COST 10002", text)  # the slow file, two cases
        self.assertIn("DISABLED TRUE", text)

    def test_program_that_cannot_list_is_an_error(self):
        done = self.groups(self.write_program(list_exit=3))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("could not list its tests", done.stderr)


if __name__ == "__main__":
    unittest.main()
