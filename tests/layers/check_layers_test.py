#!/usr/bin/env python3
"""Tests of scripts/check-layers on small trees of its own: the rooms of cli/ each include only
what the room table lets them, no room reaches the folder's top-level files, a lower folder reaches
no room, and a room table with a cycle or an unknown room is refused.

Usage: tests/layers/check_layers_test.py   (plain unittest; ctest runs it as LayerTable)
"""
import os
import subprocess
import sys
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def load_checker():
    """The checker as a module (its file has no .py ending to be imported by)."""
    module = types.ModuleType("check_layers")
    module.__file__ = SCRIPT
    with open(SCRIPT, encoding="utf-8") as source:
        exec(compile(source.read(), SCRIPT, "exec"), module.__dict__)
    return module


def run_on(files):
    """Writes `files` (path -> the headers it includes) under a fresh root and runs the checker
    there; returns its exit status and the paths of the files it named."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write("// a test file\n")
                for header in includes:
                    out.write(f'#include "{header}"\n')
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, check=False)
    named = {line.split(":")[0] for line in done.stdout.splitlines() if not line.startswith("check-layers")}
    return done.returncode, named


class RoomIncludes(unittest.TestCase):
    # One file a case: the header it includes, and whether the checker lets it.
    CASES = [
        ("cli/verbs/runs_a_line.cpp", "cli/line/line_run.h", True),
        ("cli/line/reads_a_record.cpp", "cli/records/run_record.h", True),
        ("cli/records/exit_codes.cpp", "cli/output/report.h", True),
        ("cli/session/prints.cpp", "cli/output/report.h", True),
        ("cli/inputs/uses_the_control.cpp", "control/control.h", True),
        ("cli/app.cpp", "cli/verbs/verbs.h", True),
        ("cli/line/names_a_verb.cpp", "cli/verbs/verbs.h", False),
        ("cli/output/records_a_result.cpp", "cli/records/run_record.h", False),
        ("cli/session/records_the_open.cpp", "cli/records/run_record.h", False),
        ("cli/inputs/throws_a_verbs_error.cpp", "cli/verbs/verbs.h", False),
        ("cli/line/reaches_the_top.cpp", "cli/app.h", False),
        ("cli/verbs/reaches_python.cpp", "python/module.h", False),
        ("files/writes_for_the_cli.cpp", "cli/inputs/numbers.h", False),
    ]

    def test_each_include_is_let_or_named_as_the_table_says(self):
        status, named = run_on({path: [header] for path, header, _ in self.CASES})
        self.assertEqual(status, 1)
        for path, header, allowed in self.CASES:
            with self.subTest(path=path, header=header):
                self.assertEqual(path not in named, allowed)

    def test_a_tree_that_follows_the_rooms_passes(self):
        status, named = run_on({path: [header] for path, header, allowed in self.CASES if allowed})
        self.assertEqual((status, named), (0, set()))

    def test_a_sub_folder_missing_from_the_room_table_is_named(self):
        status, named = run_on({"cli/misc/helper.cpp": [], "cli/verbs/ok.cpp": ["cli/output/report.h"]})
        self.assertEqual(status, 1)
        self.assertEqual(named, {"cli/misc/"})


class RoomTable(unittest.TestCase):
    def setUp(self):
        self.checker = load_checker()
        self.may_use = {"cli": {"control"}}

    def test_a_cycle_is_refused_with_its_rooms(self):
        table = {"cli": {"a": "b", "b": "c", "c": "a", "d": ""}}
        with self.assertRaisesRegex(ValueError, r"cycle: (a -> b -> c -> a|b -> c -> a -> b|c -> a -> b -> c)"):
            self.checker.add_rooms(self.may_use, table)

    def test_a_room_naming_no_room_is_refused(self):
        with self.assertRaisesRegex(ValueError, "names no room outputs"):
            self.checker.add_rooms(self.may_use, {"cli": {"verbs": "outputs"}})

    def test_a_room_may_use_what_its_folder_may_and_the_rooms_it_names(self):
        self.checker.add_rooms(self.may_use, {"cli": {"low": "", "high": "low"}})
        self.assertEqual(self.may_use["cli/high"], {"control", "cli/low"})
        self.assertEqual(self.may_use["cli/low"], {"control"})
        self.assertEqual(self.may_use["cli"], {"control", "cli/low", "cli/high"})


if __name__ == "__main__":
    unittest.main()
