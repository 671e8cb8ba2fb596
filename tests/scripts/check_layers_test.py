#!/usr/bin/env python3
"""Tests of scripts/check_layers.py on small trees made for each case."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def run(tree):
    """Writes {path: text} under a fresh Code folder and runs the check on it."""
    with tempfile.TemporaryDirectory() as root:
        code = os.path.join(root, "Code")
        for path, text in tree.items():
            full = os.path.join(code, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, code], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, tree, expected exit code, text expected in the output)
            ("down and sideways includes pass",
             {"Base/A.h": "", "types/T.h": '#include "Base/A.h"\n',
              "world/W.cpp": '#include "types/T.h"\n#include "net/N.h"\n', "net/N.h": "",
              "App/M.cpp": '#include "world/W.h"\n#include <vector>\n'},
             0, "0 upward includes"),
            ("Base including types fails",
             {"Base/A.cpp": '#include "types/T.h"\n', "types/T.h": ""},
             1, "Base/A.cpp:1: Base (Base) includes types/T.h (types)"),
            ("resources including App fails, reported per line",
             {"resources/R.cpp": '// x\n#include "App/System/CmdLine.h"\n', "App/System/CmdLine.h": ""},
             1, "resources/R.cpp:2:"),
            ("a subsystem including tools fails",
             {"net/N.cpp": '#include "tools/T.h"\n', "tools/T.h": ""},
             1, "1 upward includes"),
            ("an include next to the file resolves to its own folder",
             {"Base/Memory.cpp": '#include "MemorySpace.inl"\n', "Base/MemorySpace.inl": ""},
             0, "0 upward includes"),
            ("a folder without a layer is reported",
             {"mystery/X.cpp": ""},
             1, "Code/mystery has no layer"),
        ]
        for what, tree, code, text in cases:
            with self.subTest(what):
                rc, out = run(tree)
                self.assertEqual(rc, code, out)
                self.assertIn(text, out)

    def test_repository_tree_is_clean(self):
        done = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertRegex(done.stdout.splitlines()[-1], r"^Include graph: \d+ files, \d+ engine includes, 0 upward includes$")


if __name__ == "__main__":
    unittest.main()
