#!/usr/bin/env python3
"""tools/check-floors.py on small source trees: what it must flag and what it must let pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-floors.py")

# A tree that keeps the floors: every include goes down or stays on its floor.
GOOD = {
    "base/catalogue.h": '#include "message_ids.h"\n',
    "package/state.h": '#include <string>\n#include "catalogue.h"\n',
    "system/files.h": '#include "state.h"\n',
    "archive/unzip.h": '#include "files.h"\n',
    "options/scan.h": '#include "state.h"\n#include "files.h"\n',
    "engine/host.h": '#include "scan.h"\n',
    "app/setup_dlg.h": '#include "host.h"\n#include "catalogue.h"\n',
    "tools/voxapack/main.cpp": '#include "setup_dlg.h"\n',
}


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return result.returncode, result.stdout


class CheckFloorsTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_floors_passes(self):
        self.assertEqual(run_check(GOOD), (0, ""))

    def test_includes_that_run_back_up_are_named_by_file_and_line(self):
        cases = [
            ("package/entries.cpp", "package/entries.cpp:2: host.h is in engine/ (floor 3), above package/ (floor 1)"),
            ("base/thread.h", "base/thread.h:2: host.h is in engine/ (floor 3), above base/ (floor 0)"),
            ("options/options.h", "options/options.h:2: host.h is in engine/ (floor 3), above options/ (floor 2)"),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                code, out = run_check({**GOOD, path: '#include <vector>\n#include "host.h"\n'})
                self.assertEqual(code, 1)
                self.assertEqual(out.splitlines(), [expected])

    def test_engine_including_app_is_flagged(self):
        code, out = run_check({**GOOD, "engine/worker.cpp": '#include "setup_dlg.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("engine/worker.cpp:1: setup_dlg.h is in app/ (floor 4), above engine/ (floor 3)", out)

    def test_angle_brackets_do_not_hide_a_header_of_the_tree(self):
        code, out = run_check({**GOOD, "web/download.cpp": "#include <host.h>\n"})
        self.assertEqual(code, 1)
        self.assertIn("web/download.cpp:1: host.h is in engine/", out)

    def test_a_circle_between_folders_of_one_floor_is_flagged(self):
        # archive -> system -> package is a line; package -> archive closes it.
        code, out = run_check({**GOOD, "package/fields.cpp": '#include "unzip.h"\n'})
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertIn("package/fields.cpp:1: unzip.h is in archive/, in a circle of archive/, package/, system/", lines)
        self.assertIn("system/files.h:1: state.h is in package/, in a circle of archive/, package/, system/", lines)
        self.assertEqual(len(lines), 3)

    def test_an_unknown_or_ambiguous_header_is_flagged(self):
        code, out = run_check({**GOOD, "web/download.cpp": '#include "nowhere.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn('web/download.cpp:1: "nowhere.h" is no header of the source folders', out)
        code, out = run_check({**GOOD, "web/state.h": ""})
        self.assertEqual(code, 1)
        self.assertIn("state.h: a header of that name in package, web", out)

    def test_a_target_linking_a_library_of_a_higher_floor_is_flagged(self):
        cmake = {
            "engine/CMakeLists.txt": "add_library(voxa_engine STATIC worker.cpp)\n",
            "options/CMakeLists.txt": "add_library(voxa_options_scan STATIC scan.cpp)\n",
        }
        down = "add_library(voxa_package STATIC state.cpp)\ntarget_link_libraries(voxa_package PUBLIC voxa_catalogue)\n"
        self.assertEqual(run_check({**GOOD, **cmake, "package/CMakeLists.txt": down}), (0, ""))
        up = ("add_library(voxa_package STATIC state.cpp)\n"
              "target_link_libraries(voxa_package PUBLIC voxa_catalogue\n  voxa_options_scan voxa_engine)\n")
        code, out = run_check({**GOOD, **cmake, "package/CMakeLists.txt": up})
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), [
            "package/CMakeLists.txt:2: voxa_package links voxa_options_scan of options/ (floor 2), above package/ (floor 1)",
            "package/CMakeLists.txt:2: voxa_package links voxa_engine of engine/ (floor 3), above package/ (floor 1)",
        ])

    def test_not_a_source_root_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no base/ folder", result.stderr)


if __name__ == "__main__":
    unittest.main()
