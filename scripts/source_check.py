"""What the tree checks share: the source files they read and how they end.

Each check names the faults it finds; `run` prints them, or a line of what was
checked, and gives the exit status. `--root DIR` checks another tree (the
tests plant faults in a scratch copy).
"""

import argparse
import os
import re
import sys
from pathlib import Path

SOURCES = (".h", ".cpp", ".hpp", ".hh", ".h++", ".cc", ".c", ".cxx", ".c++", ".hxx", ".inl", ".ipp", ".tpp",
           ".tcc", ".ixx", ".cppm")


def is_build_tree(path: Path) -> bool:
    return (path / "CMakeCache.txt").exists()


def source_files(root: Path):
    """Every source file of the tree, build folders and hidden folders left out."""
    for dirpath, dirnames, filenames in os.walk(root):
        here = Path(dirpath)
        dirnames[:] = sorted(d for d in dirnames
                             if not d.startswith(".") and not is_build_tree(here / d))
        for name in sorted(filenames):
            if name.endswith(SOURCES):
                yield here / name


def own_files(root: Path, home: str, others: tuple):
    """(relative path, text) of each source file of the program itself: the
    file `home`, where the checked thing belongs, and the folders `others`
    (tests, benchmarks) left out."""
    for path in source_files(root):
        rel = path.relative_to(root).as_posix()
        if rel == home or rel.split("/", 1)[0] in others:
            continue
        yield rel, path.read_text(encoding="utf-8", errors="replace")


# Comments, raw strings, strings and character literals, in the order the
# compiler reads them: a quote inside a comment or a character literal starts
# no string. A raw string's contents are group 2, a string's group 3.
TOKEN = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)'
                   r'|R"([^(\s"]*)\((.*?)\)\1"'
                   r'|"((?:[^"\\\n]|\\.)*)"'
                   r"|'(?:[^'\\\n]|\\.)*'", re.S)


def code_only(text: str) -> str:
    """The text with comments and literals blanked, lines kept."""
    return TOKEN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def string_literals(text: str):
    """(line number, contents) of each string literal, comments left out."""
    line, at = 1, 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", at, m.start())
        at = m.start()
        literal = m.group(2) if m.group(2) is not None else m.group(3)
        if literal is not None:
            yield line, literal


def run(name: str, description: str, check, faults_found: str, none_found: str, arguments=None) -> int:
    """check(root) gives (files checked, faults); the texts end the report:
    "<n> <faults_found>" or "<n> files, <none_found>". A check with options of
    its own adds them through arguments(parser) and is called check(root, args)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    if arguments:
        arguments(parser)
    args = parser.parse_args()
    root = args.root.resolve()
    checked, faults = check(root, args) if arguments else check(root)
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"{name}: {len(faults)} {faults_found}", file=sys.stderr)
        return 1
    print(f"{name}: {checked} files, {none_found}")
    return 0
