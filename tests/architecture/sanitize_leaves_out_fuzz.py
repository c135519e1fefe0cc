#!/usr/bin/env python3
"""scripts/sanitize leaves the fuzz targets out of its build, as it says,
also where clang++ is installed: its own configure line (caught by a cmake
stand-in placed first on PATH) is run with the real cmake into a scratch
folder, and the build it writes has no fuzz target to build, while their
tests report skipped."""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    cmake = shutil.which("cmake")
    if not cmake:
        print("cmake is not installed")
        return 1
    with tempfile.TemporaryDirectory(prefix="tessary-sanitize-") as scratch:
        stand_in = os.path.join(scratch, "bin")
        os.makedirs(stand_in)
        record = os.path.join(scratch, "configure-args")
        # The stand-in keeps the configure call's arguments, one a line, and
        # ends the script at its build step.
        with open(os.path.join(stand_in, "cmake"), "w") as f:
            f.write('#!/bin/sh\n'
                    'if [ "$1" = "--build" ]; then exit 3; fi\n'
                    'for a in "$@"; do printf "%s\\n" "$a"; done > "' + record + '"\n')
        os.chmod(os.path.join(stand_in, "cmake"), 0o755)
        env = dict(os.environ)
        env["PATH"] = stand_in + os.pathsep + env.get("PATH", "")
        env["TESSARY_SANITIZE_DIR"] = os.path.join(scratch, "unused")
        subprocess.run([os.path.join(ROOT, "scripts", "sanitize")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(record) as f:
            args = f.read().splitlines()
        build = os.path.join(scratch, "build")
        # The same configure, into the scratch folder.
        out = []
        skip = False
        for a in args:
            if skip:
                out.append(build)
                skip = False
                continue
            out.append(a)
            if a == "-B":
                skip = True
        done = subprocess.run([cmake] + out, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print(done.stdout[-4000:])
            return 1
        with open(os.path.join(build, "build.ninja"), errors="replace") as f:
            ninja = f.read()
        failed = False
        for name in ("disc_fuzz", "chd_fuzz", "toml_fuzz", "net_fuzz"):
            if "Building the %s target with clang" % name in ninja:
                print("scripts/sanitize builds %s" % name)
                failed = True
        listed = subprocess.run(["ctest", "-N", "-R", "^disc_fuzz$", "-V"], cwd=build, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True).stdout
        if "TESSARY_FUZZ=OFF" not in listed:
            print("the fuzz tests do not say they are left out:\n" + listed[-2000:])
            failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
