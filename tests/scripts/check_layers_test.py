#!/usr/bin/env python3
"""Tests of scripts/check_layers.py on small trees made for each case."""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def write_layer_tree(code, tree):
    for path, text in tree.items():
        full = os.path.join(code, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run(tree):
    """Writes {path: text} under a fresh Code folder and runs the check on it."""
    with tempfile.TemporaryDirectory() as root:
        code = os.path.join(root, "Code")
        write_layer_tree(code, tree)
        done = subprocess.run([sys.executable, SCRIPT, code, "--some-folders"], capture_output=True, text=True)
        return done.returncode, done.stdout


def run_with_exceptions(tree, exceptions, deps_exceptions=(), whole=False):
    """Runs the check in this process with the given exception lists."""
    spec = importlib.util.spec_from_file_location("check_layers_under_test", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.EXCEPTIONS = list(exceptions)
    module.DEPS_EXCEPTIONS = list(deps_exceptions)
    with tempfile.TemporaryDirectory() as root:
        code = os.path.join(root, "Code")
        write_layer_tree(code, tree)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = module.main(["check_layers.py", code] + ([] if whole else ["--some-folders"]))
        return rc, out.getvalue()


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
            ("a folder without a rank is reported",
             {"mystery/X.cpp": ""},
             1, "Code/mystery has no rank"),
            ("the world including a session header fails",
             {"world/Region.cpp": '#include "session/HumanPlayer.h"\n', "session/HumanPlayer.h": ""},
             1, "world/Region.cpp:1: world (world) includes session/HumanPlayer.h (session)"),
            ("a service including the world fails",
             {"physics/P.cpp": '#include "world/Entity.h"\n', "world/Entity.h": ""},
             1, "physics/P.cpp:1: physics (physics) includes world/Entity.h (world)"),
            ("a service including a service after it fails",
             {"net/N.cpp": '#include "input/Input.h"\n', "input/Input.h": ""},
             1, "net/N.cpp:1: net (net) includes input/Input.h (input)"),
            ("the game and what it plays in: game above world passes, world above game fails",
             {"game/G.h": '#include "world/W.h"\n', "world/W.h": '#include "game/G.h"\n'},
             1, "world/W.h:1: world (world) includes game/G.h (game)"),
            ("a ranked sub-folder stands apart from its folder",
             {"script/machine/VM.cpp": '#include "script/ScriptMgr.h"\n', "script/ScriptMgr.h": ""},
             1, "script/machine/VM.cpp:1: script (script/machine) includes script/ScriptMgr.h (script)"),
            ("a service's entity sub-folder ranks above the world: it may include the world",
             {"net/entities/Region.h": '#include "world/Entity.h"\n', "world/Entity.h": ""},
             0, "0 upward includes"),
            ("a service's entity sub-folder ranks above the world: the world may not include it",
             {"world/Region.cpp": '#include "net/entities/Region.h"\n', "net/entities/Region.h": ""},
             1, "world/Region.cpp:1: world (world) includes net/entities/Region.h (net/entities)"),
            ("an unranked sub-folder belongs to its folder",
             {"input/devices/Pad.cpp": '#include "input/InputMgr.h"\n',
              "input/InputMgr.cpp": '#include "input/devices/Pad.h"\n', "input/devices/Pad.h": "",
              "input/InputMgr.h": ""},
             0, "0 upward includes"),
            ("a library depending on one ranked above it fails",
             {"CMakeLists.txt": "ns_module(Sound DIRS sound DEPS Effects)\nns_module(Effects DIRS effects DEPS Sound)\n",
              "sound/S.cpp": "", "effects/E.cpp": ""},
             1, "library Sound (sound) depends on Effects (effects)"),
            ("library dependencies through a variable are followed",
             {"CMakeLists.txt": "# Tools DEPS App would fail\nset(LOW Net World)\n"
                                "ns_module(Net DIRS net)\nns_module(World DIRS world DEPS Net)\n"
                                "ns_module(Tools DIRS tools DEPS ${LOW})\n"
                                "ns_module(Frame DIRS App/Frame App/System DEPS Tools)\n",
              "net/N.cpp": "", "world/W.cpp": "", "tools/T.cpp": "", "App/Frame/F.cpp": "",
              "App/System/S.cpp": ""},
             0, "0 upward includes"),
            ("a library reaching a ranked sub-folder's library from below fails",
             {"CMakeLists.txt": "ns_module(ScriptMachine DIRS script/machine DEPS Script)\n"
                                "ns_module(Script DIRS script EXCLUDE \"/script/machine/\")\n",
              "script/S.cpp": "", "script/machine/M.cpp": ""},
             1, "library ScriptMachine (script/machine) depends on Script (script)"),
        ]
        for what, tree, code, text in cases:
            with self.subTest(what):
                rc, out = run(tree)
                self.assertEqual(rc, code, out)
                self.assertIn(text, out)

    def test_exceptions(self):
        tree = {"world/W.cpp": '#include "session/S.h"\n', "session/S.h": "",
                "CMakeLists.txt": "ns_module(World DIRS world DEPS Session)\nns_module(Session DIRS session)\n"}
        cases = [
            # (what, include exceptions, library exceptions, whole tree, exit code,
            #  texts expected, texts not expected)
            ("listed exceptions pass and are counted",
             [("world/W.cpp", "session/S.h", "why")], [("World", "Session", "why")], False,
             0, ["1 upward includes listed as exceptions", "0 upward includes"], ["depends on"]),
            ("an unlisted library dependency still fails",
             [("world/W.cpp", "session/S.h", "why")], [], False,
             1, ["library World (world) depends on Session (session)"], []),
            ("an exception that no longer occurs is reported",
             [("world/W.cpp", "session/S.h", "why"), ("world/Gone.cpp", "session/S.h", "why")],
             [("World", "Session", "why"), ("World", "Gone", "why")], True,
             1, ["exception world/Gone.cpp includes session/S.h no longer occurs",
                 "library exception World -> Gone no longer occurs"], []),
        ]
        for what, exceptions, deps_exceptions, whole, code, texts, absent in cases:
            with self.subTest(what):
                rc, out = run_with_exceptions(tree, exceptions, deps_exceptions, whole)
                self.assertEqual(rc, code, out)
                for text in texts:
                    self.assertIn(text, out)
                for text in absent:
                    self.assertNotIn(text, out)

    def test_ranked_folders_exist_in_a_whole_tree(self):
        with tempfile.TemporaryDirectory() as root:
            code = os.path.join(root, "Code")
            write_layer_tree(code, {"Base/A.h": ""})
            done = subprocess.run([sys.executable, SCRIPT, code], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("ranked folder Code/world does not exist", done.stdout)

    def test_repository_tree_is_clean(self):
        done = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertRegex(done.stdout.splitlines()[-1], r"^Include graph: \d+ files, \d+ engine includes, 0 upward includes$")


if __name__ == "__main__":
    unittest.main()
