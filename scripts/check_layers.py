#!/usr/bin/env python3
"""Checks that the tree's #include lines point down the layers.

Every folder of runtime/ (and launcher/, tools/) has a rank, lowest first.
A file may include headers of its own folder or of a lower-ranked folder;
an include of a higher-ranked folder is refused with the offending line, and a pair of folders that include each other is
named as such. docs/architecture.md explains the layers.

Usage: check_layers.py [--root DIR]   (exit 0 clean, 1 refused, 2 bad use)
"""

import argparse
import os
import re
import sys

# Lowest first. One entry per folder; a folder not listed here is an error,
# so a new subsystem has to be given its place.
RANKS = [
    # platform and base: everything may use them; base uses nothing of ours.
    "runtime/base",
    "runtime/platform",
    # the emulated machine; runtime/include is the contract with generated code.
    "runtime/include",
    "runtime/core",
    "runtime/devices",
    "runtime/gpu/core",
    "runtime/disc",
    # configuration
    "runtime/config",
    # the host side
    "runtime/net",
    "runtime/netplay",
    "runtime/native",
    "runtime/textures",
    "runtime/text",
    "runtime/mods",
    "runtime/gpu/gl",
    "runtime/gpu/vulkan",
    "runtime/gpu/present",
    "runtime/debug",
    "runtime/host",
    # programs on top
    "launcher",
    "program",
    "tools",
]

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".S")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Folders a quoted or bracketed include is looked up in, after the
# including file's own folder (the build's include path).
SEARCH_DIRS = ("runtime/include", "runtime")


def folder_of(rel):
    """The ranked folder a tree-relative path belongs to, or None."""
    parts = rel.split("/")
    if parts[0] == "runtime" and len(parts) > 2:
        if parts[1] == "gpu" and len(parts) > 3:
            return "runtime/gpu/" + parts[2]
        return "runtime/" + parts[1]
    if parts[0] in ("launcher", "program", "tools") and len(parts) > 1:
        return parts[0]
    return None


def tool_of(rel):
    """Tools are separate programs: runtime/tools/<name> never include each other."""
    parts = rel.split("/")
    return parts[1] if parts[0] == "tools" and len(parts) > 2 else None


def resolve(root, including_rel, target, bracket):
    candidates = []
    if not bracket:
        candidates.append(os.path.join(os.path.dirname(including_rel), target))
    candidates += [os.path.join(d, target) for d in SEARCH_DIRS]
    for c in candidates:
        c = os.path.normpath(c)
        if not c.startswith("..") and os.path.isfile(os.path.join(root, c)):
            return c
    return None


def scan(root):
    rank = {name: i for i, name in enumerate(RANKS)}
    problems = []
    edges = {}
    for top in ("runtime", "launcher", "program", "tools"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                src = folder_of(rel)
                if src is None:
                    continue
                if src not in rank:
                    problems.append(f"{rel}: folder {src} has no place in the layers")
                    continue
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE_RE.match(line)
                        if not m:
                            continue
                        target = resolve(root, rel, m.group(2), m.group(1) == "<")
                        if target is None:
                            continue  # system, library or generated header
                        dst = folder_of(target)
                        if dst is None or dst == src:
                            if dst == "tools" and tool_of(rel) != tool_of(target):
                                problems.append(f"{rel}:{lineno}: {line.strip()}  "
                                                f"(tools do not include each other's files)")
                            continue
                        if dst not in rank:
                            problems.append(f"{rel}:{lineno}: {line.strip()}  (folder {dst} has no place in the layers)")
                            continue
                        edges.setdefault((src, dst), f"{rel}:{lineno}")
                        if rank[dst] > rank[src]:
                            problems.append(f"{rel}:{lineno}: {line.strip()}  ({src} includes {dst}, upward)")
    for (a, b), where in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{a} and {b} include each other ({where} and {edges[(b, a)]})")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, "runtime")):
        print(f"tessary: {root} holds no runtime folder", file=sys.stderr)
        return 2
    problems = scan(root)
    for p in problems:
        print(p)
    if problems:
        print(f"tessary: {len(problems)} include(s) break the layers (docs/architecture.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
