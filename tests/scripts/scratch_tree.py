"""A tree check run on a scratch tree of a few planted files."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


class ScratchTreeCheck(unittest.TestCase):
    SCRIPT: Path  # the check under test
    TREE: dict    # path -> text of the files every scratch tree holds

    def make_tree(self, extra: dict) -> Path:
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        root = Path(scratch.name)
        for rel, text in {**self.TREE, **extra}.items():
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        return root

    def run_check(self, root: Path = None):
        args = [sys.executable, str(self.SCRIPT)] + (["--root", str(root)] if root else [])
        return subprocess.run(args, capture_output=True, text=True)

    def assert_fail(self, cases):
        """Each (name, planted files, what the report names) fails the check."""
        for name, extra, expected in cases:
            with self.subTest(name):
                result = self.run_check(self.make_tree(extra))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stderr)

    def assert_pass(self, cases):
        """Each (name, planted files) passes the check."""
        for name, extra in cases:
            with self.subTest(name):
                result = self.run_check(self.make_tree(extra))
                self.assertEqual(result.returncode, 0, result.stderr)
