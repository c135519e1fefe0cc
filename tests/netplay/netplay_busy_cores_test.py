#!/usr/bin/env python3
"""scripts/netplay-busy stays on the cores its run was given: started on two
cores that are not 0 and 1, its game copies run on those two only (a stand-in
program in a build folder of the test's own records the cores it may run on),
and cores it was not given are refused with one line. Exits 77 (skipped) when
the machine has fewer than four cores or lacks Xvfb, xdotool or taskset."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "netplay-busy")

# A copy of the game as far as the script can tell: it notes the cores it
# may run on in its folder and plays for a while.
STAND_IN = """#!/bin/sh
grep Cpus_allowed_list /proc/self/status > cores.txt
sleep 30
"""


def cores_of(text):
    """The set of cores a Cpus_allowed_list value names."""
    out = set()
    for part in text.strip().split(","):
        first, _, last = part.partition("-")
        out.update(range(int(first), int(last or first) + 1))
    return out


def main():
    own = sorted(os.sched_getaffinity(0))
    if len(own) < 4:
        print("skipped: fewer than four cores")
        return 77
    for tool in ("Xvfb", "xdotool", "taskset"):
        if not shutil.which(tool):
            print("skipped: no " + tool)
            return 77
    given = set(own[-2:])  # the last two: neither 0 nor 1
    failures = []
    with tempfile.TemporaryDirectory(prefix="netplay-busy-cores-") as work:
        build = os.path.join(work, "build")
        os.makedirs(os.path.join(build, "demo"))
        for name in ("game.toml", "game.cue"):
            open(os.path.join(build, "demo", name), "w").close()
        program = os.path.join(build, "tessary")
        with open(program, "w") as f:
            f.write(STAND_IN)
        os.chmod(program, 0o755)
        logs = os.path.join(work, "logs")
        env = dict(os.environ)
        env.pop("CI", None)
        run = subprocess.run([sys.executable, SCRIPT, "--build", build, "--matches", "1", "--duration", "3",
                              "--workdir", logs, "--base-port", "47390"],
                             preexec_fn=lambda: os.sched_setaffinity(0, given), env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        said = re.search(r"on cores (\S+) beside", run.stdout)
        if not said or cores_of(said.group(1)) != given:
            failures.append("the run did not say it uses the cores it was given %s:\n%s" % (sorted(given), run.stdout))
        for seat in (0, 1):
            path = os.path.join(logs, "match0", "seat%d" % seat, "cores.txt")
            if not os.path.exists(path):
                failures.append("seat %d never ran:\n%s" % (seat, run.stdout))
                continue
            with open(path) as f:
                ran_on = cores_of(f.read().split(":", 1)[1])
            if not ran_on <= given:
                failures.append("seat %d ran on cores %s, given %s" % (seat, sorted(ran_on), sorted(given)))

        # Cores the run was not given are refused, with one line.
        refused = subprocess.run([sys.executable, SCRIPT, "--build", build, "--cores", "%d" % own[0], "--matches", "1",
                                  "--duration", "3", "--workdir", os.path.join(work, "refused")],
                                 preexec_fn=lambda: os.sched_setaffinity(0, given), env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        lines = [l for l in refused.stdout.splitlines() if "not among the cores this run was given" in l]
        if refused.returncode != 2 or len(lines) != 1:
            failures.append("cores not given were not refused (status %d):\n%s" %
                            (refused.returncode, refused.stdout))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
