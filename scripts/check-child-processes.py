#!/usr/bin/env python3
"""Fails when the program starts a process other than as an rv::ChildProcess.

The client keeps SIGTERM, SIGINT and SIGHUP blocked in its threads for its
orderly end, and a blocked mask survives exec: a program started from it
would never see them. rv::ChildProcess (platform/sys/process.h) gives every
child the mask from before; rv::start_process and rv::shell_open use it. A
plain QProcess (of its own, in an array or a standard holder, new or made
unique or shared, or under another name), a class of its own derived from
QProcess, Qt's own detached starts, the desktop services'
opener, fork, popen, system or posix_spawn anywhere else would hand the
blocked mask on; so would a ChildProcess whose child step is replaced
through its QProcess side (setChildProcessModifier on a QProcess&).

Tests and benchmarks start what they measure as they need; comments and
strings are not read. `--root DIR` checks another tree (the tests plant
starts in a scratch copy).
"""

import re
import sys
from pathlib import Path

from source_check import code_only, own_files, run

HOME = "platform/sys/process.cpp"
# Where ChildProcess itself is declared: the one subclass of QProcess, and
# the one setter of its child step.
HOME_HEADER = "platform/sys/process.h"
# Folders whose programs are not the client's.
OTHERS = ("tests", "bench")
# QProcess as the code may name it: bare or from the global namespace.
QP = r"(?:::\s*)?QProcess"
START = re.compile(r"\bQProcess\s+\w+\s*[;({\[]"       # a QProcess of its own, or an array of them
                   r"|\bnew\s+" + QP + r"\b"
                   r"|\bmake_(?:unique|shared)\s*<\s*" + QP + r"\s*(?:\[\s*\]\s*)?>"
                   # a standard holder that keeps one in itself
                   r"|\b(?:array|optional|variant|tuple|list|forward_list|deque)\s*<\s*" + QP + r"\s*[,>]"
                   # another name for the class, which the rest would not see
                   r"|\busing\s+\w+\s*=\s*" + QP + r"\b(?!\s*::)"
                   r"|\btypedef\s+" + QP + r"\b(?!\s*::)"
                   # a class or struct with QProcess among its bases, its
                   # attributes and export words before its name passed over
                   r"|\b(?:class|struct)\b\s*(?:(?:\[\[[^\]]*\]\]|alignas\s*\([^)]*\)"
                   r"|__attribute__\s*\(\([^)]*\)\)|__declspec\s*\([^)]*\))\s*|\w+\s+)*?"
                   r"\w+\s*(?:final\s*)?:[^;{}()]*?\bQProcess\b(?!\s*::)"
                   # the child step replaced, which drops the mask's give-back
                   r"|\bsetChildProcessModifier\s*\("
                   r"|\bQProcess::(?:startDetached|execute)\b"
                   r"|\bQDesktopServices::openUrl\b"
                   # the C calls, bare, global or std:: (not a member's own name)
                   r"|(?:(?<![\w.>:])|(?<![\w:])::|\bstd::)(?:fork|vfork|_Fork|popen|system|posix_spawnp?)\s*\(")


def check(root: Path):
    faults = []
    checked = 0
    for rel, text in own_files(root, HOME, OTHERS):
        if rel == HOME_HEADER:
            continue
        checked += 1
        code = code_only(text)
        for m in START.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            faults.append(f"{rel}:{line}: \"{' '.join(m.group(0).split())}\" starts a process other than as an rv::ChildProcess")
    return checked, faults


if __name__ == "__main__":
    sys.exit(run("check-child-processes", __doc__.splitlines()[0], check, "process start(s) outside rv::ChildProcess",
                 "every process started as an rv::ChildProcess"))
