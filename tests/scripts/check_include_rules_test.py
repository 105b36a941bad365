#!/usr/bin/env python3
"""The include-rule check finds every kind of crossing it is meant to find,
and passes a tree that keeps the rules. Each case builds a small source tree
in a temporary folder and runs the check on it."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_include_rules.py"
)
_spec = importlib.util.spec_from_file_location("check_include_rules", CHECK)
rules = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(rules)


def write_tree(root, files):
    """Writes files (path -> list of include targets) under root/src and a
    widget header folder holding QWidget; answers both folders."""
    src = os.path.join(root, "src")
    widgets = os.path.join(root, "QtWidgets")
    os.makedirs(widgets)
    open(os.path.join(widgets, "QWidget"), "w").close()
    for path, targets in files.items():
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            for target in targets:
                out.write("#include %s\n" % target)
    return src, widgets


def run_check(files, group):
    """Answers (problem count, every problem as one text) for the tree."""
    with tempfile.TemporaryDirectory() as root:
        src, widgets = write_tree(root, files)
        problems, _ = rules.check(src, group, widgets)
        return len(problems), "\n".join(problems)


# A tree that keeps every rule: each folder includes itself and folders below.
CLEAN = {
    "devicelib/core/Measurement.h": ["<cstdint>"],
    "devicelib/core/MessageDispatcher.h": ['"devicelib/core/Measurement.h"'],
    "devicelib/fpga/Device.h": ['"devicelib/core/MessageDispatcher.h"', '"devicelib/platform/Usb.h"'],
    "devicelib/fpga/models/Model.h": ['"devicelib/fpga/Device.h"'],
    "devicelib/ftdi/Chip.h": ['"devicelib/core/MessageDispatcher.h"'],
    "devicelib/platform/Usb.h": ['"devicelib/core/Measurement.h"'],
    "devicelib/Catalogue.cpp": ['"devicelib/fpga/models/Model.h"', '"devicelib/ftdi/Chip.h"'],
    "pipeline/Ring.h": ['"devicelib/core/MessageDispatcher.h"', "<QObject>"],
    "protocol/Item.h": ["<QString>"],
    "analysis/Filter.h": ['"pipeline/Ring.h"', '"protocol/Item.h"'],
    "ui/ErrorBox.h": ['"devicelib/core/Measurement.h"', "<QWidget>"],
    "view/Window.h": ['"ui/ErrorBox.h"', '"analysis/Filter.h"', "<QWidget>"],
    "view/protocol/List.h": ['"view/Window.h"'],
    "controllers/Controller.h": ['"view/Window.h"', '"devicelib/core/MessageDispatcher.h"'],
    "main/Main.cpp": ['"controllers/Controller.h"', '"Main.h"'],
    "main/Main.h": [],
}


class IncludeRulesTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_rules_passes(self):
        for group in ("layers", "devicelib"):
            count, output = run_check(CLEAN, group)
            self.assertEqual(count, 0, output)

    def test_the_exit_code_tells_whether_a_rule_is_broken(self):
        broken = dict(CLEAN)
        broken["view/Window.h"] = ['"controllers/Controller.h"']
        for files, expected in ((CLEAN, 0), (broken, 1)):
            with tempfile.TemporaryDirectory() as root:
                src, widgets = write_tree(root, files)
                done = subprocess.run(
                    [sys.executable, CHECK, src, "layers", "--widgets-dir", widgets],
                    capture_output=True,
                    text=True,
                )
                self.assertEqual(done.returncode, expected, done.stdout)

    def test_each_layer_crossing_is_reported(self):
        # clang-format off
        cases = [
            ("devicelib/core/A.h", '"pipeline/Ring.h"', "devicelib/ includes pipeline/, which sits above it"),
            ("devicelib/fpga/B.h", "<QString>", "the device library includes no Qt"),
            ("devicelib/core/C.h", "<QtCore/QObject>", "the device library includes no Qt"),
            ("pipeline/D.h", '"view/Window.h"', "pipeline/ includes view/, which sits above it"),
            ("pipeline/E.h", "<QWidget>", "only views and the folders above them include widget headers"),
            ("analysis/F.h", "<qwt_plot.h>", "only views and the folders above them include widget headers"),
            ("ui/G.h", '"view/Window.h"', "ui/ includes view/, which sits above it"),
            ("view/H.h", '"controllers/Controller.h"', "view/ includes controllers/, which sits above it"),
            ("view/I.h", '"devicelib/core/MessageDispatcher.h"', "view/ includes from the device library only value types"),
            ("view/protocol/J.h", '"devicelib/fpga/Device.h"', "view/ includes from the device library only value types"),
            ("ui/K.h", '"devicelib/core/MessageDispatcher.h"', "ui/ includes from the device library only value types"),
            ("view/L.h", '"pipeline/DeviceFacade.h"', "view/ holds no device and includes no device facade"),
            ("controllers/M.h", '"main/Main.h"', "controllers/ includes main/, which sits above it"),
        ]
        # clang-format on
        for path, target, rule in cases:
            with self.subTest(path=path, target=target):
                files = dict(CLEAN)
                files[path] = [target]
                count, output = run_check(files, "layers")
                self.assertGreater(count, 0, output)
                self.assertIn("%s:1: %s: %s" % (path, target, rule), output)

    def test_each_device_library_crossing_is_reported(self):
        # clang-format off
        cases = [
            ("devicelib/core/A.h", '"devicelib/fpga/Device.h"', "core/ includes no family"),
            ("devicelib/core/B.h", '"devicelib/ftdi/models/Ref.h"', "core/ includes no family"),
            ("devicelib/fpga/C.h", '"devicelib/ftdi/Chip.h"', "the two families share only core/"),
            ("devicelib/ftdi/models/D.h", '"devicelib/fpga/Device.h"', "the two families share only core/"),
            ("devicelib/platform/simulated/E.h", '"devicelib/fpga/models/Model.h"', "the platform substitutes and simulated amplifiers include no family"),
            ("devicelib/fpga/models/F.h", '"devicelib/platform/Usb.h"', "a model file includes only core/ and its own family"),
        ]
        # clang-format on
        for path, target, rule in cases:
            with self.subTest(path=path, target=target):
                files = dict(CLEAN)
                files["devicelib/ftdi/models/Ref.h"] = ['"devicelib/ftdi/Chip.h"']
                files[path] = [target]
                count, output = run_check(files, "devicelib")
                self.assertGreater(count, 0, output)
                self.assertIn("%s:1: %s: %s" % (path, target, rule), output)

    def test_folders_that_include_each_other_are_reported_with_the_includes(self):
        files = dict(CLEAN)
        files["protocol/Item.h"] = ['"analysis/Filter.h"']
        count, output = run_check(files, "layers")
        self.assertGreater(count, 0, output)
        self.assertIn("application folders include each other: analysis -> protocol -> analysis", output)
        self.assertIn('analysis -> protocol: analysis/Filter.h:2: "protocol/Item.h"', output)
        self.assertIn('protocol -> analysis: protocol/Item.h:1: "analysis/Filter.h"', output)

        files = dict(CLEAN)
        files["devicelib/fpga/Device.h"] = ['"devicelib/fpga/models/Model.h"']
        count, output = run_check(files, "devicelib")
        self.assertEqual(count, 1, output)
        self.assertIn("device-library folders include each other: fpga -> fpga/models -> fpga", output)


if __name__ == "__main__":
    unittest.main()
