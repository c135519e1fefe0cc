#!/usr/bin/env python3
"""Every TOML file the program reads goes through the one reader
(runtime/config/toml_reader.*), which caps the file and checks its text
before the parser sees it. No other source of the program (runtime/,
launcher/, program/, tools/) may include the TOML library's header or call
its parser; they include config/toml_reader.h for the value types.

The check first runs on a small tree of its own that holds each kind of
bypass, so a check that finds nothing cannot pass by accident.

Usage: one_toml_reader.py --root DIR   (exit 0 clean, 1 bypass found)
"""

import argparse
import os
import re
import sys
import tempfile

FOLDERS = ("runtime", "launcher", "program", "tools")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
READER_HEADER = "runtime/config/toml_reader.h"
READER_SOURCE = "runtime/config/toml_reader.cpp"
# The library's header (toml11's <toml.hpp> or any of its own headers), its
# parser entry points and its literal operator, which parses text too.
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"](toml\.hpp|toml/[^">]+|toml11/[^">]+)[">]')
PARSE_RE = re.compile(r"\btoml\s*::\s*(parse\b|detail\s*::\s*parse|literals\b|operator\s*\"\"\s*_toml)|\"\s*_toml\b")


def strip_comment(line):
    at = line.find("//")
    return line if at < 0 else line[:at]


def bypasses(root):
    found = []
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        code = strip_comment(line)
                        if INCLUDE_RE.search(code) and rel != READER_HEADER:
                            found.append(f"{rel}:{number}: includes the TOML library: {line.strip()}")
                        if PARSE_RE.search(code) and rel != READER_SOURCE:
                            found.append(f"{rel}:{number}: parses TOML itself: {line.strip()}")
    return found


def self_check():
    """A tree with one bypass of each kind, and the reader's own files."""
    planted = {
        "runtime/a/include.cpp": "#include <toml.hpp>\n",
        "runtime/a/include_sub.h": '#include "toml/parser.hpp"\n',
        "launcher/parse.cpp": "auto v = toml::parse(in, name);\n",
        "program/ordered.cpp": "auto v = toml::parse<toml::discard_comments, std::map>(in);\n",
        "tools/t/literal.cpp": 'using namespace toml::literals;\nauto v = "a = 1"_toml;\n',
        READER_HEADER: "#include <toml.hpp>\n",
        READER_SOURCE: "return toml::parse(in, name);\n",
        "runtime/a/comment.cpp": "// toml::parse is called by the reader only\n",
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in planted.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        files = sorted({line.split(":")[0] for line in bypasses(root)})
    expected = ["launcher/parse.cpp", "program/ordered.cpp", "runtime/a/include.cpp",
                "runtime/a/include_sub.h", "tools/t/literal.cpp"]
    if files != expected:
        print("tessary: the TOML reader check found " + repr(files) + " in its own tree, not " + repr(expected))
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    if not self_check():
        return 1
    found = bypasses(args.root)
    if found:
        print("tessary: TOML read around the one reader (use config/toml_reader.h):\n  " + "\n  ".join(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
