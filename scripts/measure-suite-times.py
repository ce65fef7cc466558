#!/usr/bin/env python3
"""Writes tests/suite_times.txt: the measured milliseconds of every suite of
every sharded test program, by which the test main deals suites to parts.

Run after a build, from anywhere:  python3 scripts/measure-suite-times.py [build]
Each program runs whole, one at a time, so the figures are not skewed by the
load of a parallel run. Measure again when suites grow or move.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"


def sharded_programs():
    """Names of the programs ctest runs in parts ("name/i")."""
    listing = subprocess.run(["ctest", "-N"], cwd=BUILD, capture_output=True, text=True, check=True).stdout
    return sorted({m.group(1) for m in re.finditer(r"Test\s+#\d+:\s+(\S+)/\d+\s*$", listing, re.M)})


def main() -> int:
    lines = []
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", RV_SCHEMA_DIR=str(ROOT / "schema"),
               RV_BIN_DIR=str(BUILD / "bin"))
    env.pop("RV_TEST_SHARD", None)
    for program in sharded_programs():
        with tempfile.TemporaryDirectory() as scratch:
            report = Path(scratch) / "report.json"
            subprocess.run([str(BUILD / "bin" / program), f"--gtest_output=json:{report}"],
                           env=env, cwd=BUILD, stdout=subprocess.DEVNULL, check=False)
            data = json.loads(report.read_text())
        for suite in data["testsuites"]:
            ms = sum(float(t.get("time", "0s").rstrip("s")) * 1000 for t in suite["testsuite"])
            lines.append(f"{program} {suite['name']} {ms:.0f}")
        print(f"{program}: {len(data['testsuites'])} suites", file=sys.stderr)
    out = ROOT / "tests" / "suite_times.txt"
    out.write_text("# <program> <suite> <milliseconds>, from scripts/measure-suite-times.py\n"
                   + "\n".join(lines) + "\n")
    print(f"wrote {out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
