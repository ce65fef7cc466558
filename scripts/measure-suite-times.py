#!/usr/bin/env python3
"""Writes tests/suite_times.txt: the measured milliseconds of every suite of
every sharded test program, by which the test main deals suites to parts.

Run after a build, from anywhere:  python3 scripts/measure-suite-times.py [build]
Each program runs whole, one at a time, so the figures are not skewed by the
load of a parallel run. Measure again when suites grow or move.

  python3 scripts/measure-suite-times.py [build] --program NAME [--program NAME ...]
measures only the programs named (a program given new parts, or whose suites
moved) and keeps the other programs' lines as they are.
"""

import argparse

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "suite_times.txt"
ARGS = argparse.ArgumentParser(description="Measures the suites of the sharded test programs.")
ARGS.add_argument("build", nargs="?", default=str(ROOT / "build"))
ARGS.add_argument("--program", action="append", default=[], help="measure only this program (repeatable)")
OPTIONS = ARGS.parse_args()
BUILD = Path(OPTIONS.build).resolve()


def sharded_programs():
    """Names of the programs ctest runs in parts ("name/i")."""
    listing = subprocess.run(["ctest", "-N"], cwd=BUILD, capture_output=True, text=True, check=True).stdout
    return sorted({m.group(1) for m in re.finditer(r"Test\s+#\d+:\s+(\S+)/\d+\s*$", listing, re.M)})


def kept_lines(measured):
    """The lines of the programs not measured now, as the file has them."""
    if not OUT.exists():
        return []
    return [line for line in OUT.read_text().splitlines()
            if line and not line.startswith("#") and line.split(" ", 1)[0] not in measured]


def main() -> int:
    lines = []
    programs = sharded_programs()
    unknown = [p for p in OPTIONS.program if p not in programs]
    if unknown:
        print(f"not a sharded program: {' '.join(unknown)}", file=sys.stderr)
        return 2
    if OPTIONS.program:
        programs = [p for p in programs if p in OPTIONS.program]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", RV_SCHEMA_DIR=str(ROOT / "schema"),
               RV_BIN_DIR=str(BUILD / "bin"))
    env.pop("RV_TEST_SHARD", None)
    for program in programs:
        with tempfile.TemporaryDirectory() as scratch:
            report = Path(scratch) / "report.json"
            subprocess.run([str(BUILD / "bin" / program), f"--gtest_output=json:{report}"],
                           env=env, cwd=BUILD, stdout=subprocess.DEVNULL, check=False)
            data = json.loads(report.read_text())
        for suite in data["testsuites"]:
            ms = sum(float(t.get("time", "0s").rstrip("s")) * 1000 for t in suite["testsuite"])
            lines.append(f"{program} {suite['name']} {ms:.0f}")
        print(f"{program}: {len(data['testsuites'])} suites", file=sys.stderr)
    if OPTIONS.program:
        kept = kept_lines(set(programs))
        # The programs stay in the order of their names, each program's suites
        # in the order the program runs them.
        order = {p: i for i, p in enumerate(sorted({line.split(" ", 1)[0] for line in kept + lines}))}
        lines = sorted(kept + lines, key=lambda line: order[line.split(" ", 1)[0]])
    OUT.write_text("# <program> <suite> <milliseconds>, from scripts/measure-suite-times.py\n"
                   + "\n".join(lines) + "\n")
    print(f"wrote {OUT}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
