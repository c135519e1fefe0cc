#!/usr/bin/env python3
"""The reachability script on a tiny program built here: which definitions
count as unreached, whatever copies, instances, weak replacements and
archive members the link has; and the check against the list."""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "reachability")
loader = importlib.machinery.SourceFileLoader("reachability", SCRIPT)
spec = importlib.util.spec_from_loader("reachability", loader)
reach = importlib.util.module_from_spec(spec)
loader.exec_module(reach)

# The flags of cmake/TessaryReachability.cmake.
FLAGS = ["-O0", "-g1", "-DNDEBUG", "-fno-inline", "-ffunction-sections", "-fkeep-static-functions"]

SOURCES = {
    "runtime/lib/h.h": """
        inline int shared(int x) { return x * 2; }
        static inline int file_local(int x) { return x + 1; }
        """,
    "runtime/lib/a.cpp": """
        #include "h.h"
        // A file-local template: every instance is emitted, also the one for
        // 0, whose only call the compiler folds away (the branch on K is
        // decided at compile time); the instance for 1 is called.
        namespace { template <int K> int span() { return K + 7; } }
        template <int K> int outer() {
            if (K == 1) return span<K>();
            return 0;
        }
        static int lonely(int x) { return x - 1; }
        __attribute__((weak)) int replaced() { return 1; }
        int used(int x) { return shared(x) + file_local(x) + outer<0>() + outer<1>(); }
        int unused(int x) {
            auto twice = [](int v) { return v * 2; };
            return twice(x) + 3;
        }
        """,
    "runtime/lib/w.cpp": """
        #include "h.h"
        int dead_caller(int x) { return shared(x); }
        int live_here(int x) { return x; }
        """,
    "runtime/lib/z.cpp": """
        int never_linked(int x) { return x + 5; }
        """,
    "outside/ex.cpp": """
        int replaced() { return 2; }
        int elsewhere_dead() { return 3; }
        """,
    "program/main.cpp": """
        int used(int);
        int replaced();
        int live_here(int);
        int main() { return used(1) + replaced() + live_here(2); }
        """,
}


def build(root, build_dir):
    for rel, text in SOURCES.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    objects = {}
    for rel in SOURCES:
        if not rel.endswith(".cpp"):
            continue
        obj = os.path.join(build_dir, os.path.basename(rel) + ".o")
        subprocess.run(["g++", *FLAGS, "-c", os.path.join(root, rel), "-o", obj], check=True)
        objects[rel] = os.path.basename(obj)
    # a.cpp and z.cpp sit in an archive (z.cpp's member is never pulled in);
    # the others are linked as objects.
    subprocess.run(["ar", "rcs", "liblib.a", objects["runtime/lib/a.cpp"], objects["runtime/lib/z.cpp"]],
                   cwd=build_dir, check=True)
    direct = [objects["program/main.cpp"], objects["runtime/lib/w.cpp"], objects["outside/ex.cpp"]]
    subprocess.run(["g++", "-fuse-ld=lld", "-Wl,--gc-sections", "-Wl,-Map=prog.map", *direct, "liblib.a",
                    "-o", "prog"], cwd=build_dir, check=True)
    return direct + ["liblib.a"]


class Analysis(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (shutil.which("ld.lld") and shutil.which("g++")):
            # scripts/setup installs both; CI does not pass without them.
            if os.environ.get("CI") == "true":
                raise AssertionError("tessary: missing on this CI machine: g++ and lld (scripts/setup installs them)")
            raise unittest.SkipTest("needs g++ and lld (scripts/setup installs them)")
        cls.tmp = tempfile.TemporaryDirectory()
        root = os.path.realpath(cls.tmp.name)
        build_dir = os.path.join(root, "build")
        os.makedirs(build_dir)
        inputs = build(root, build_dir)
        cls.found = reach.analyse(build_dir, inputs, os.path.join(build_dir, "prog.map"), root,
                                  ("runtime/", "program/"), 2)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_exactly_the_unreached_definitions_of_our_folders(self):
        self.assertEqual(self.found, [
            ("runtime/lib/a.cpp", "lonely"),  # file-local, nothing calls it
            ("runtime/lib/a.cpp", "unused"),  # its lambda goes with it
            ("runtime/lib/w.cpp", "dead_caller"),  # its copy of shared() is dropped, shared() is not
            ("runtime/lib/z.cpp", "never_linked"),  # an archive member the link never pulled in
        ])


class Names(unittest.TestCase):
    def test_base_names(self):
        cases = [
            ("bool sw::(anonymous namespace)::span<0, 1, false>(unsigned short*, int)",
             "sw::(anonymous namespace)::span"),
            ("std::vector<int, std::allocator<int> > ns::pick<int>(int)", "ns::pick"),
            ("outer(int)::{lambda(int)#1}::operator()(int) const", "outer::{lambda#1}::operator()"),
            ("Pair::operator<(Pair const&) const", "Pair::operator<"),
            ("Ring::operator<<(int)", "Ring::operator<<"),
            ("psx::RegularFile::operator=(psx::RegularFile&&)", "psx::RegularFile::operator="),
            ("sidecar_cfg_path[abi:cxx11](char const*)", "sidecar_cfg_path"),
            ("gpu_hd_textures_install", "gpu_hd_textures_install"),
        ]
        for demangled, expected in cases:
            with self.subTest(demangled=demangled):
                self.assertEqual(reach.base_name(demangled), expected)


class ListCheck(unittest.TestCase):
    def write(self, text):
        f = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
        f.write(text)
        f.close()
        self.addCleanup(os.unlink, f.name)
        return f.name

    def test_unlisted_fails_and_listed_but_reached_only_reports(self):
        listed = reach.read_list(self.write("# comment\n\n== a reason\nrt/a.cpp: kept\nrt/b.cpp: joined\n"))
        lines, status = reach.check([("rt/a.cpp", "kept"), ("rt/c.cpp", "new_one")], listed, "the list")
        self.assertEqual(status, 1)
        self.assertEqual(lines, [
            "tessary: reachability: rt/c.cpp: new_one is reached by no path from main and the list "
            "does not name it",
            "tessary: reachability: rt/b.cpp: joined is on the list but is reached (or gone); take it off "
            "the list",
            "tessary: reachability: 2 functions are reached by no path from main, 1 of them not on the list",
        ])
        _, status = reach.check([("rt/a.cpp", "kept")], listed, "the list")
        self.assertEqual(status, 0)

    def test_entries_need_a_reason_and_both_fields(self):
        for text in ("rt/a.cpp: before_any_reason\n", "== reason\nno separator here\n", "== reason\nrt/a.cpp: \n"):
            with self.subTest(text=text):
                with self.assertRaises(SystemExit) as raised:
                    reach.read_list(self.write(text))
                self.assertIn(":2: expected" if text.startswith("==") else ":1: expected", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
