#!/usr/bin/env python3
"""Fails when a source file names a control class ("ct_...") outside the registry.

The control classes of the metadata (the words of a field's ctrl_class) are
known in one place, dataform/ctrl_classes.cpp: the edit panel, the grid's
column editors, the value help and the picture and document fields ask it
what a class is. A quoted class word anywhere else is a comparison (or a
copy of one) that a new class would miss.

Tests and benchmarks may hold class words as the metadata they build;
comments are not read. `--root DIR` checks another tree (the tests plant words in
a scratch copy).
"""

import re
import sys
from pathlib import Path

from source_check import own_files, run, string_literals

REGISTRY = "dataform/ctrl_classes.cpp"
# Folders whose files hold class words as data.
DATA = ("tests", "bench")
WORD = re.compile(r"ct_", re.IGNORECASE)


def check(root: Path):
    faults = []
    checked = 0
    for rel, text in own_files(root, REGISTRY, DATA):
        checked += 1
        for number, literal in string_literals(text):
            if WORD.match(literal):
                faults.append(f"{rel}:{number}: \"{literal}\" names a control class outside {REGISTRY}")
    return checked, faults


if __name__ == "__main__":
    sys.exit(run("check-ctrl-classes", __doc__.splitlines()[0], check, "control class word(s) outside the registry", "no control class word outside the registry"))
