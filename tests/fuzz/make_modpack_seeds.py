#!/usr/bin/env python3
"""Writes the starting corpus of the mod-pack TOML fuzz target into the given
folder: every manifest fixture of the test tree behind the byte 1 (the
manifest reader), a few texture-pack.toml texts behind the byte 0, and
shapes at the nesting cap and the parser's work budget."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "mods")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    n = 0

    def put(selector, text):
        nonlocal n
        with open(os.path.join(out, "seed_%03d" % n), "wb") as f:
            f.write(bytes([selector]) + text)
        n += 1

    for base, _, files in sorted(os.walk(FIXTURES)):
        for name in sorted(files):
            if name.endswith(".toml"):
                with open(os.path.join(base, name), "rb") as f:
                    put(1, f.read())
    for text in (b'game_ids = ["SKYR-00001"]\n', b'game_ids = ["a", "B-2", "c 3"]\n# note\n',
                 b"game_ids = []\n", b'game_ids = "SKYR-00001"\n', b"[pack]\ngame_ids = ['x']\n"):
        put(0, text)
    for depth in (31, 33):
        put(0, b"game_ids = " + b"[" * depth + b"]" * depth + b"\n")
        put(1, b"id = " + b"{b = " * depth + b"1" + b"}" * depth + b"\n")
    # Many values on one long line: the parser copies the line for each, so
    # the run time grows with their product (the target's inputs stay within
    # 4 KiB to keep each run of the sanitised parser within a second or two).
    put(0, b"game_ids = [" + b'"a",' * 1000 + b"]\n")


if __name__ == "__main__":
    main()
