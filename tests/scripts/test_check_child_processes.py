#!/usr/bin/env python3
"""The child-process check on scratch trees: a process started other than as
an rv::ChildProcess fails it; the one place that starts them, tests,
benchmarks, comments, strings and names that only look alike pass; and this
tree passes."""

import unittest

from scratch_tree import ROOT, ScratchTreeCheck

SCRIPT = ROOT / "scripts" / "check-child-processes.py"

TREE = {
    "platform/sys/process.h": "class ChildProcess : public QProcess {\n"
                              "    void set_child_step(F s) { QProcess::setChildProcessModifier(s); }\n"
                              "    using QProcess::setChildProcessModifier;\n};\n",
    "platform/sys/process.cpp": "ChildProcess p;\nconst pid_t g = ::_Fork();\nreturn QProcess::startDetached(a, b);\n",
    "platform/sheet/child_workbook.cpp": "ChildProcess p;\nif (p.state() == QProcess::NotRunning) {}\n",
}


class ChildProcessCheck(ScratchTreeCheck):
    SCRIPT = SCRIPT
    TREE = TREE

    def test_planted_starts_fail(self):
        cases = [
            ("a plain QProcess", {"forms/x.cpp": "int a;\nQProcess viewer;\nviewer.start(p, {});\n"}, "forms/x.cpp:2"),
            ("a QProcess with a parent", {"shell/y.cpp": "QProcess p(this);\n"}, "shell/y.cpp:1"),
            ("a new QProcess", {"dataform/z.cpp": "auto* p = new QProcess(this);\n"}, "dataform/z.cpp:1"),
            ("a QProcess made unique", {"forms/u.cpp": "\nauto p = std::make_unique<QProcess>(this);\n"}, "forms/u.cpp:2"),
            ("a QProcess made shared", {"forms/v.cpp": "auto p = std::make_shared< QProcess >();\n"}, "forms/v.cpp:1"),
            ("a subclass of QProcess", {"shell/w.cpp": "int n;\nclass Viewer : public QProcess {\n};\n"}, "shell/w.cpp:2"),
            ("QProcess among several bases", {"core/w.h": "struct Runner final\n    : public QObject,\n      private QProcess {};\n"},
             "core/w.h:1"),
            ("the child step replaced through a QProcess&",
             {"report/s.cpp": "rv::ChildProcess c;\nQProcess& q = c;\nq.setChildProcessModifier([] {});\n"}, "report/s.cpp:3"),
            ("Qt's detached start", {"core/a.cpp": "QProcess::startDetached(QStringLiteral(\"x\"));\n"}, "core/a.cpp:1"),
            ("the desktop services' opener", {"report/b.cpp": "\nQDesktopServices::openUrl(u);\n"}, "report/b.cpp:2"),
            ("fork", {"updater/c.cpp": "pid_t p = fork();\n"}, "updater/c.cpp:1"),
            ("system", {"tools/d.cpp": "std::system(\"ls\");\n"}, "tools/d.cpp:1"),
            ("popen", {"script/e.cpp": "FILE* f = ::popen(c, \"r\");\n"}, "script/e.cpp:1"),
            ("posix_spawnp", {"plugin/f.cpp": "posix_spawnp(&pid, a, nullptr, nullptr, argv, env);\n"}, "plugin/f.cpp:1"),
        ]
        self.assert_fail(cases)

    def test_other_spellings_fail_line_by_line(self):
        """QProcess named from the global namespace, under another name, in
        arrays and standard holders, and as the base of a class with
        attributes before its name: one start a line, each line named."""
        planted = """
auto* p = new ::QProcess(this);
auto p = std::make_unique<::QProcess>();
::QProcess p;
using Runner = QProcess;
typedef ::QProcess Runner;
QProcess viewers[2];
auto v = std::make_unique<QProcess[]>(2);
std::array<QProcess, 2> viewers;
std::optional< ::QProcess > viewer;
struct [[nodiscard]] Runner : QProcess {};
class alignas(16) RV_EXPORT Runner final : public ::QProcess {};
""".lstrip("\n")
        result = self.run_check(self.make_tree({"forms/planted.cpp": planted}))
        self.assertEqual(result.returncode, 1, result.stdout)
        for number, line in enumerate(planted.splitlines(), start=1):
            with self.subTest(line):
                self.assertIn(f"forms/planted.cpp:{number}:", result.stderr)

    def test_allowed_places_pass(self):
        cases = [
            ("the one place", {}),
            ("a test", {"tests/shell/x.cpp": "QProcess p;\np.start(a);\n"}),
            ("a benchmark", {"bench/x/main.cpp": "pid_t pid = fork();\n"}),
            ("comments and strings", {"core/g.cpp": "// QProcess p; fork();\n/* system(x) */\nauto s = \"popen(\";\n"}),
            ("names that only look alike", {"core/h.cpp": "ev.system(x);\nthe_system (1);\nmy_fork(2);\nint Shell::system(int);\nQProcessEnvironment e;\n"}),
            ("a ChildProcess of its own, its step and its QProcess side",
             {"forms/k.cpp": "auto c = std::make_unique<rv::ChildProcess>(this);\nc->set_child_step(step);\n"
                             "void watch(QProcess& p);\nif (s == QProcess::NotRunning) {}\n"
                             "class Runner : public QObject {\n    rv::ChildProcess child;\n};\n"
                             "class Viewer : public rv::ChildProcess {};\n"}),
            ("pointers and names of QProcess's own",
             {"forms/m.cpp": "std::optional<QProcess::ProcessState> s;\nusing State = QProcess::ProcessState;\n"
                             "std::array<QProcess*, 2> watched;\nQPointer<QProcess> p;\nstruct [[nodiscard]] Ran {};\n"
                             "typedef QProcess::ExitStatus Status;\n"}),
            ("a build folder", {"build/CMakeCache.txt": "", "build/gen/x.cpp": "QProcess p;\n"}),
        ]
        self.assert_pass(cases)

    def test_this_tree_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
