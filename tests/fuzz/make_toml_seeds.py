#!/usr/bin/env python3
"""Writes the starting corpus of the TOML fuzz target into the given folder:
every configuration fixture of the test tree, each behind the byte that
picks its reader (0 game description, 1 BIOS profile, 2 game options,
3 user settings), and a few shapes that reach the caps."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "config")

READERS = {"game": 0, "bios": 1, "options": 2}


def reader_of(text):
    first = text.split(b"\n", 1)[0]
    if first.startswith(b"# reader: "):
        return READERS.get(first[len(b"# reader: "):].strip().decode(), 0)
    return 0


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    n = 0

    def put(selector, text):
        nonlocal n
        with open(os.path.join(out, "seed_%03d" % n), "wb") as f:
            f.write(bytes([selector]) + text)
        n += 1

    for sub, fixed in (("sites", 0), ("settings", 3), ("errors", None)):
        folder = os.path.join(FIXTURES, sub)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".toml"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                text = f.read()
            put(reader_of(text) if fixed is None else fixed, text)
    # Nesting just inside and just past the cap, and a long line.
    for depth in (31, 33):
        put(3, b"a = " + b"[" * depth + b"]" * depth + b"\n")
        put(0, b"x = " + b"{b = " * depth + b"1" + b"}" * depth + b"\n")
    put(2, b"[[option]]\nname = \"" + b"x" * 4100 + b"\"\n")


if __name__ == "__main__":
    main()
