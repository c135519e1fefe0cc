#!/usr/bin/env python3
"""The layer check on tiny trees made here: clean, upward, mutual, unplaced folders and tools reaching into each other."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        p = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
        return p.returncode, p.stdout


class LayerCheck(unittest.TestCase):
    def test_downward_and_own_folder_includes_pass(self):
        rc, out = run({
            "runtime/base/crc.h": "#pragma once\n",
            "runtime/include/cpu_state.h": "#pragma once\n#include <stdint.h>\n",
            "runtime/core/a.h": "#pragma once\n",
            "runtime/core/a.cpp": '#include "core/a.h"\n#include "a.h"\n#include "base/crc.h"\n#include "cpu_state.h"\n'
                                  '#include <vector>\n#include "generated_tables.h"\n',
            "runtime/host/h.cpp": '#include "core/a.h"\n#include "base/crc.h"\n',
            "tools/mkdisc/main.cpp": '#include "core/a.h"\n#include "writer.h"\n',
            "tools/mkdisc/writer.h": "#pragma once\n",
        })
        self.assertEqual((rc, out), (0, ""))

    def test_upward_include_names_the_line(self):
        rc, out = run({
            "runtime/host/host_paths.h": "#pragma once\n",
            "runtime/core/traps.cpp": '// traps\n\n#include "host/host_paths.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn('runtime/core/traps.cpp:3: #include "host/host_paths.h"  '
                      '(runtime/core includes runtime/host, upward)', out)

    def test_relative_include_is_resolved_before_judging(self):
        rc, out = run({
            "runtime/debug/crash.h": "#pragma once\n",
            "runtime/platform/fiber.cpp": '#include "../debug/crash.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn("(runtime/platform includes runtime/debug, upward)", out)

    def test_a_renderer_including_a_higher_ranked_renderer_is_refused(self):
        rc, out = run({
            "runtime/gpu/vulkan/vk.h": "#pragma once\n",
            "runtime/gpu/gl/gl.cpp": '#include "gpu/vulkan/vk.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn("(runtime/gpu/gl includes runtime/gpu/vulkan, upward)", out)

    def test_two_folders_including_each_other_are_named(self):
        rc, out = run({
            "runtime/devices/dma.h": "#pragma once\n",
            "runtime/devices/dma.cpp": '#include "disc/cdrom.h"\n',
            "runtime/disc/cdrom.h": "#pragma once\n",
            "runtime/disc/cdrom.cpp": '#include "devices/dma.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn("runtime/devices and runtime/disc include each other "
                      "(runtime/devices/dma.cpp:1 and runtime/disc/cdrom.cpp:1)", out)

    def test_a_folder_without_a_place_is_refused(self):
        rc, out = run({"runtime/newthing/x.cpp": "int x;\n"})
        self.assertEqual(rc, 1)
        self.assertIn("runtime/newthing/x.cpp: folder runtime/newthing has no place in the layers", out)

    def test_tools_do_not_reach_into_each_other(self):
        rc, out = run({
            "runtime/core/a.h": "#pragma once\n",
            "tools/mkdisc/writer.h": "#pragma once\n",
            "tools/frameshot/main.cpp": '#include "../mkdisc/writer.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn("tools/frameshot/main.cpp:1", out)
        self.assertIn("tools do not include each other's files", out)


if __name__ == "__main__":
    unittest.main()
