#!/usr/bin/env python3
"""Tests of scripts/check_library_symbols.py: fake nm listings, and two small
archives built here, ranked so that a call points down or up."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_library_symbols.py")

spec = importlib.util.spec_from_file_location("check_library_symbols_under_test", SCRIPT)
symbols = importlib.util.module_from_spec(spec)
spec.loader.exec_module(symbols)


def library_from_listing(name, listing):
    defined, needed = symbols.parse_nm(listing)
    return (name, defined, needed)


class ParseNm(unittest.TestCase):
    def test_definitions_and_needs(self):
        listing = ("libLow.a[a.o]:\n"
                   "low_fn T 0000000000000000 0000000000000010\n"
                   "shared_fn U\n"
                   "inline_fn W 0000000000000000 0000000000000004\n"
                   "maybe_fn w\n"
                   "vague_obj v\n"
                   "table_obj R 0000000000000000 0000000000000008\n"
                   "\n"
                   "libLow.a[b.o]:\n"
                   "low_fn U\n"
                   "malloc U\n")
        defined, needed = symbols.parse_nm(listing)
        self.assertEqual(defined, {"low_fn", "inline_fn", "table_obj"})
        # low_fn is defined by another member of the same archive; weak
        # references need nothing.
        self.assertEqual(needed, {"shared_fn", "malloc"})


class UpwardNeeds(unittest.TestCase):
    def test_cases(self):
        low_defines = "low_fn T 0 1\n"
        high_defines = "high_fn T 0 1\nboth_fn T 0 1\n"
        cases = [
            # (what, low listing, high listing, expected reports)
            ("a need defined below passes", low_defines, high_defines + "low_fn U\n", []),
            ("a need defined only above is reported", low_defines + "high_fn U\n", high_defines,
             [("Low", "high_fn", "High")]),
            ("a need defined below as well as above passes", low_defines + "both_fn T 0 1\n",
             high_defines + "both_fn U\n", []),
            ("a need from outside the engine passes", low_defines + "memcpy U\n", high_defines, []),
            ("a weak reference to a symbol above passes", low_defines + "high_fn w\n", high_defines, []),
        ]
        for what, low, high, expected in cases:
            with self.subTest(what):
                libraries = [library_from_listing("Low", low), library_from_listing("High", high)]
                self.assertEqual(symbols.upward_needs(libraries), expected)


def find_tool(variable, *names):
    value = os.environ.get(variable)
    if value and os.path.exists(value):
        return value
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


class BuiltArchives(unittest.TestCase):
    """Two archives of one object each: "upper" calls a function of "base"."""

    def setUp(self):
        self.cxx = find_tool("CXX", "c++", "g++", "clang++")
        self.ar = find_tool("AR", "ar")
        self.nm = find_tool("NM", "nm")
        if not (self.cxx and self.ar and self.nm):
            self.skipTest("no compiler, ar or nm")
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        sources = {
            "base": 'extern "C" int base_work(int x) { return x + 1; }\n',
            "upper": 'extern "C" int base_work(int);\nextern "C" int upper_entry(int x) { return base_work(x) * 2; }\n',
        }
        self.archives = {}
        for name, text in sources.items():
            source = os.path.join(self.folder, name + ".cpp")
            with open(source, "w") as f:
                f.write(text)
            obj = os.path.join(self.folder, name + ".o")
            subprocess.run([self.cxx, "-c", source, "-o", obj], check=True)
            archive = os.path.join(self.folder, "lib%s.a" % name)
            subprocess.run([self.ar, "rcs", archive, obj], check=True)
            self.archives[name] = archive

    def run_check(self, *order):
        command = [sys.executable, SCRIPT, "--nm", self.nm]
        for name in order:
            command += ["--lib", "%s=%s" % (name, self.archives[name])]
        return subprocess.run(command, capture_output=True, text=True)

    def test_a_call_down_passes(self):
        done = self.run_check("base", "upper")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("2 libraries, 0 upward needs", done.stdout)

    def test_a_call_into_the_library_above_fails(self):
        # Ranked the other way round, the same call points up.
        done = self.run_check("upper", "base")
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("upper needs base_work, defined only above it in base", done.stdout)
        self.assertIn("1 upward needs", done.stdout)


if __name__ == "__main__":
    unittest.main()
