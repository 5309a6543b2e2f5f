#!/usr/bin/env python3
"""The layer check finds exactly the broken includes of a small fixture tree."""
import io
import os
import shutil
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture")


class LayerRuleTest(unittest.TestCase):
    def test_names_each_broken_include_by_file_and_line(self):
        self.assertEqual(check_layers.check_tree(FIXTURE), [
            'core/Registry.cpp:5: core/ may not include "platform/ui/Window.h" (platform/ui/)',
            'devices/Brick.cpp:5: devices/ may not include "app/Page.h" (app/)',
            'electronics/Asic.cpp:3: electronics/ may not include "devices/Brick.h" (devices/)',
            'hart/Communicator.cpp:3: hart/ may not include "app/Page.h" (app/)',
            "hart/Communicator.cpp:4: hart/ shows no window but includes <QApplication>",
            'stationhost/Window.cpp:4: stationhost/ may not include "app/Page.h" (app/)',
            'stationhost/session/Session.cpp:3: stationhost/session/ may not include "devices/Brick.h" (devices/)',
            "stationhost/session/Session.cpp:4: stationhost/session/ shows no window but includes <QWidget>",
            'tools/Tool.cpp:3: tools/ may not include "app/Page.h" (app/)',
        ])

    def test_exit_status_tells_a_broken_tree_from_a_mended_one(self):
        with redirect_stdout(io.StringIO()) as out:
            self.assertEqual(check_layers.main(["check_layers.py", FIXTURE]), 1)
        self.assertIn("tools/Tool.cpp:3:", out.getvalue())
        with tempfile.TemporaryDirectory() as scratch:
            tree = os.path.join(scratch, "tree")
            shutil.copytree(FIXTURE, tree)
            # Blank out each reported line; the rest of the tree stays as it was.
            for problem in check_layers.check_tree(tree):
                path, line = problem.split(":")[:2]
                with open(os.path.join(tree, path)) as f:
                    lines = f.readlines()
                lines[int(line) - 1] = "\n"
                with open(os.path.join(tree, path), "w") as f:
                    f.writelines(lines)
            with redirect_stdout(io.StringIO()) as out:
                self.assertEqual(check_layers.main(["check_layers.py", tree]), 0, out.getvalue())


if __name__ == "__main__":
    unittest.main()
