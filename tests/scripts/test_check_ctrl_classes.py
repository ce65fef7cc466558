#!/usr/bin/env python3
"""The control-class check on scratch trees: a class word planted outside the
registry fails it, the registry, test and benchmark data and comments pass;
and this tree passes."""

import unittest

from scratch_tree import ROOT, ScratchTreeCheck

SCRIPT = ROOT / "scripts" / "check-ctrl-classes.py"

TREE = {
    "dataform/ctrl_classes.cpp": '{QStringLiteral("ct_list"), list_class()},\n{QStringLiteral("ct_vimg"), picture()},\n',
    "dataform/dbchild_columns.cpp": "if (ctrl_class_of(f).column_editor == rv::EditorKind::List)\n",
    "core/db_helpers.cpp": 'QString s = QStringLiteral("ctrl_class");\n',
}


class CtrlClassCheck(ScratchTreeCheck):
    SCRIPT = SCRIPT
    TREE = TREE

    def test_planted_words_fail(self):
        cases = [
            ("a comparison in the grid code",
             {"dataform/dbchild_columns.cpp": 'if (is_class(f, "ct_rgroup"))\n'}, "dataform/dbchild_columns.cpp:1"),
            ("a private copy of the blob test",
             {"dataform/dbchild_blob.cpp": 'int x;\nreturn c == QLatin1String("ct_img") || c == QLatin1String("ct_vblob");\n'},
             "dataform/dbchild_blob.cpp:2"),
            ("upper case in the core",
             {"core/db_helpers.cpp": 'if (t == QStringLiteral("CT_LIST"))\n'}, "core/db_helpers.cpp:1"),
            ("a header of the shell",
             {"shell/dialogs.h": 'inline bool own(const QString& c) { return c == "ct_img"; }\n'}, "shell/dialogs.h:1"),
            ("after a comment block and a string with a quote",
             {"forms/x.cpp": '/* "ct_list"\n   */ const char* q = "\\"";\nbool b = w == "ct_memo";\n'}, "forms/x.cpp:3"),
            ("after a raw string over lines",
             {"report/y.cpp": 'auto t = R"(a "b"\nc)";\nif (w == u"ct_money") {}\n'}, "report/y.cpp:3"),
            ("a folder the check has never seen",
             {"extras/tool.cpp": 'bool m = w.startsWith(QLatin1String("ct_"));\n'}, "extras/tool.cpp:1"),
        ]
        self.assert_fail(cases)

    def test_allowed_places_pass(self):
        cases = [
            ("the registry", {}),
            ("test metadata", {"tests/dataform/test_x.cpp": 'field("K", "ct_list", "A;B", "N");\n'}),
            ("benchmark metadata", {"bench/dataform/main.cpp": 'return {n, QStringLiteral("ct_money")};\n'}),
            ("comments", {"core/db_helpers.h": '// ct_list "dcmb_", ct_check "dck_"\n/* "ct_img" */\nint x; // "ct_vimg"\n'}),
            ("a word that only contains ct_", {"core/z.cpp": 'auto a = QStringLiteral("select_ct_x"), b = "dct_1";\n'}),
            ("a build folder", {"build/CMakeCache.txt": "", "build/gen/x.cpp": 'if (c == "ct_list") {}\n'}),
        ]
        self.assert_pass(cases)

    def test_this_tree_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
