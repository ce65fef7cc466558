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

from source_check import run, source_files

REGISTRY = "dataform/ctrl_classes.cpp"
# Folders whose files hold class words as data.
DATA = ("tests", "bench")
WORD = re.compile(r"ct_", re.IGNORECASE)


# Comments, raw strings, strings and character literals, in the order the
# compiler reads them: a quote inside a comment or a character literal starts
# no string.
TOKEN = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)'
                   r'|R"([^(\s"]*)\((.*?)\)\1"'
                   r'|"((?:[^"\\\n]|\\.)*)"'
                   r"|'(?:[^'\\\n]|\\.)*'", re.S)


def string_literals(text: str):
    """(line number, contents) of each string literal, comments left out."""
    line, at = 1, 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", at, m.start())
        at = m.start()
        literal = m.group(2) if m.group(2) is not None else m.group(3)
        if literal is not None:
            yield line, literal


def check(root: Path):
    faults = []
    checked = 0
    for path in source_files(root):
        rel = path.relative_to(root).as_posix()
        if rel == REGISTRY or rel.split("/", 1)[0] in DATA:
            continue
        checked += 1
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, literal in string_literals(text):
            if WORD.match(literal):
                faults.append(f"{rel}:{number}: \"{literal}\" names a control class outside {REGISTRY}")
    return checked, faults


if __name__ == "__main__":
    sys.exit(run("check-ctrl-classes", __doc__.splitlines()[0], check, "control class word(s) outside the registry", "no control class word outside the registry"))
