#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first; a folder may include its own layer and those below:

    platform/sys <- platform/sheet (workbooks, beside the chain)
    platform/sys <- platform/value <- platform/db <- platform/data
        <- platform/ui, platform/grid, platform/report (siblings)
    <- core <- script, shell (siblings) <- dataform, report (siblings) <- forms
    <- core <- script, shell <- upgrade (the upgrade dialog and its log editor)
    <- updater (cipher and address of the core, sys, value and db only)
    tools, bench, app, tests: above everything

Siblings do not include each other. A folder that does not exist yet is
checked once it does.
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# folder -> the folders it may include from (its own always allowed)
PLATFORM_SYS = ["platform/sys"]
PLATFORM_VALUE = PLATFORM_SYS + ["platform/value"]
PLATFORM_DB = PLATFORM_VALUE + ["platform/db"]
PLATFORM_DATA = PLATFORM_DB + ["platform/data"]
PLATFORM = PLATFORM_DATA + ["platform/ui", "platform/grid", "platform/report", "platform/sheet"]
CORE = PLATFORM + ["core"]

ALLOWED = {
    "platform/sys": PLATFORM_SYS,
    "platform/value": PLATFORM_VALUE,
    "platform/db": PLATFORM_DB,
    "platform/sheet": PLATFORM_SYS + ["platform/sheet"],
    "platform/data": PLATFORM_DATA,
    "platform/ui": PLATFORM_DATA + ["platform/ui"],
    "platform/grid": PLATFORM_DATA + ["platform/ui", "platform/grid"],
    "platform/report": PLATFORM_DATA + ["platform/ui", "platform/report"],
    "core": CORE,
    "script": CORE + ["script"],
    "shell": CORE + ["shell"],
    "dataform": CORE + ["script", "shell", "dataform"],
    "report": CORE + ["script", "shell", "report"],
    # The upload form stores names by the updater's own rule for them.
    "forms": CORE + ["script", "shell", "dataform", "report", "forms", "updater/update_files.h"],
    "upgrade": CORE + ["script", "shell", "upgrade"],
    # The updater: the platform's lower parts and two headers of the core.
    "updater": PLATFORM_DB + ["updater", "core/cipher.h", "core/db_address.h", "core/config.h"],
}
# Folders above every layer: they may include anything of the tree.
TOP = ["app", "tools", "bench", "tests"]
# Folders of the tree a header can come from.
KNOWN = sorted(set(ALLOWED) | set(TOP), key=len, reverse=True)

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(rel: str):
    for folder in KNOWN:
        if rel == folder or rel.startswith(folder + "/"):
            return folder
    return None


def allowed(target: str, rules) -> bool:
    return any(target == r or target.startswith(r + "/") for r in rules)


def main() -> int:
    faults = []
    checked = 0
    for folder, rules in ALLOWED.items():
        base = ROOT / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".hpp", ".cc") or not path.is_file():
                continue
            rel = path.relative_to(ROOT).as_posix()
            # A file belongs to the deepest layer folder that holds it.
            if layer_of(rel) != folder:
                continue
            checked += 1
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if layer_of(target) is None:
                    continue  # a header of the same folder, or not ours
                if not allowed(target, rules + [folder]):
                    faults.append(f"{rel}:{number}: {folder} includes {target}")
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) up the layers", file=sys.stderr)
        return 1
    print(f"check-layers: {checked} files, no include up the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
