#!/usr/bin/env python3
"""A test program that cannot run its tests where it is run says so in
ctest's summary: this build's entries take the programs' skip code, the
test that needs a second core runs as an entry of its own (left out of its
program's parts), and that program, pinned to one core, returns the skip
code for it alone and not once another test of it has passed."""

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("RV_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
SKIP_CODE = 77
APART = "ReaderProcess.AReaderKeptWaitingIsNotStopped"


def entries():
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=BUILD, capture_output=True, text=True, check=True)
    return json.loads(listing.stdout)["tests"]


def properties(entry):
    return {p["name"]: p["value"] for p in entry.get("properties", [])}


def one_core(program, gtest_filter):
    """The program run on one core only, with the environment its entries give it."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("RV_TEST_SHARD", None)
    env.pop("RV_TEST_APART", None)
    return subprocess.run([str(program), f"--gtest_filter={gtest_filter}"], env=env, cwd=BUILD, capture_output=True,
                          text=True, timeout=600, preexec_fn=lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))}))


class SkippedTests(unittest.TestCase):
    def test_every_program_entry_takes_the_skip_code(self):
        programs = [e for e in entries() if Path(e.get("command", [""])[0]).name.startswith("test_")]
        self.assertTrue(programs)
        for e in programs:
            with self.subTest(e["name"]):
                self.assertEqual(properties(e).get("SKIP_RETURN_CODE"), SKIP_CODE)

    def test_the_reader_kept_waiting_runs_apart_from_its_programs_parts(self):
        by_name = {e["name"]: e for e in entries()}
        apart = by_name.get("test_platform_sheet:" + APART)
        self.assertIsNotNone(apart, sorted(by_name))
        self.assertIn("--gtest_filter=" + APART, apart["command"])
        parts = [e for name, e in by_name.items() if name.startswith("test_platform_sheet/")]
        self.assertTrue(parts)
        for e in parts:
            with self.subTest(e["name"]):
                self.assertIn("RV_TEST_APART=" + APART, properties(e).get("ENVIRONMENT", []))

    def test_on_one_core_only_the_skip_code_says_it_did_not_run(self):
        program = BUILD / "bin" / "test_platform_sheet"
        alone = one_core(program, APART)
        self.assertEqual(alone.returncode, SKIP_CODE, alone.stdout + alone.stderr)
        self.assertIn("[  SKIPPED ] " + APART, alone.stdout)
        # Beside a test that ran and passed, the program passed.
        beside = one_core(program, APART + ":ReaderProcess.CancelledAndLimited")
        self.assertEqual(beside.returncode, 0, beside.stdout + beside.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
