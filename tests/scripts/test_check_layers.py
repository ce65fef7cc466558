#!/usr/bin/env python3
"""The layer check on a scratch tree: each planted upward include fails it
(through "..", after a comment, in any kind of source file), the includes the
layers allow pass."""

import unittest

from scratch_tree import ROOT, ScratchTreeCheck

SCRIPT = ROOT / "scripts" / "check-layers.py"

# A small tree with one file in each layer the cases touch.
TREE = {
    "platform/sys/text.h": "#pragma once\n",
    "platform/db/connection.h": '#include "platform/sys/text.h"\n',
    "core/config.h": '#include "platform/db/connection.h"\n',
    "shell/child.h": '#include "core/config.h"\n',
    "plugin/rv_plugin.h": "#include <stddef.h>\n",
    "dataform/dbchild.h": '#include "shell/child.h"\n',
    "tests/core/test_config.cpp": '#include "dataform/dbchild.h"\n',
}


class LayerCheck(ScratchTreeCheck):
    SCRIPT = SCRIPT
    TREE = TREE

    def test_clean_tree_passes(self):
        result = self.run_check(self.make_tree({}))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_planted_faults_fail(self):
        cases = [
            ("relative quoted path from platform",
             {"platform/sys/codec.cpp": '#include "../../shell/child.h"\n'}, "platform/sys includes shell/child.h"),
            ("relative quoted path from core",
             {"core/login.cpp": '#include "../shell/child.h"\n'}, "core includes shell/child.h"),
            ("angle brackets from core",
             {"core/data.cpp": "#include <shell/child.h>\n"}, "core includes shell/child.h"),
            ("angle brackets with spaces",
             {"core/data.cpp": "  #  include <dataform/dbchild.h>\n"}, "core includes dataform/dbchild.h"),
            ("plain quoted from platform/db",
             {"platform/db/query.cpp": '#include "core/config.h"\n'}, "platform/db includes core/config.h"),
            ("the plug-in interface including the core",
             {"plugin/demo_plugin.cpp": '#include "core/config.h"\n'}, "plugin includes core/config.h"),
            ("a sibling of the shell",
             {"script/engine.cpp": '#include "shell/child.h"\n'}, "script includes shell/child.h"),
            ("a folder in no layer",
             {"extras/tool.cpp": "int main() { return 0; }\n"}, "extras/tool.cpp: its folder is in no layer"),
            ("a relative path into a folder in no layer",
             {"core/x.cpp": '#include "../extras/y.h"\n', "extras/y.h": ""}, "core includes extras/y.h"),
            ("a .. inside a quoted path from core",
             {"core/login.cpp": '#include "core/../plugin/rv_plugin.h"\n'}, "core includes plugin/rv_plugin.h"),
            ("a .. inside angle brackets",
             {"core/data.cpp": "#include <core/../shell/child.h>\n"}, "core includes shell/child.h"),
            ("a .. from platform/db into a sibling folder",
             {"platform/db/query.cpp": '#include "platform/db/../grid/grid_view.h"\n', "platform/grid/grid_view.h": ""},
             "platform/db/query.cpp:1: platform/db includes platform/grid/grid_view.h"),
            ("a .. and a dot among the parts",
             {"shell/x.cpp": '#include "core/./../dataform//dbchild.h"\n'}, "shell includes dataform/dbchild.h"),
            ("a comment before the directive",
             {"core/x.cpp": '/* the shell */ #include "shell/child.h"\n'}, "core/x.cpp:1: core includes shell/child.h"),
            ("a comment over lines before the directive",
             {"core/x.cpp": "int a; /* one\n   two */ # include <dataform/dbchild.h>\n"},
             "core/x.cpp:2: core includes dataform/dbchild.h"),
            ("a .hh header",
             {"core/inline.hh": '#include "shell/child.h"\n'}, "core/inline.hh:1: core includes shell/child.h"),
            ("an .ipp file", {"platform/sys/impl.ipp": '#include "core/config.h"\n'},
             "platform/sys/impl.ipp:1: platform/sys includes core/config.h"),
        ]
        self.assert_fail(cases)

    def test_allowed_includes_pass(self):
        cases = [
            ("same folder, quoted", {"shell/main.cpp": '#include "child.h"\n'}),
            ("same folder, relative", {"shell/sub/x.cpp": '#include "../child.h"\n'}),
            ("downward, angle brackets", {"shell/main.cpp": "#include <core/config.h>\n"}),
            ("system and Qt headers", {"core/data.cpp": "#include <QString>\n#include <vector>\n#include <firebird/Interface.h>\n"}),
            ("the data form using the plug-in interface", {"dataform/host.cpp": '#include "plugin/rv_plugin.h"\n'}),
            ("tests above everything", {"tests/shell/t.cpp": '#include "../../dataform/dbchild.h"\n'}),
            ("a build folder is not read", {"build/CMakeCache.txt": "", "build/gen/x.cpp": '#include "dataform/dbchild.h"\n'}),
            ("includes inside comments",
             {"core/x.cpp": '// #include "shell/child.h"\n/*\n#include "dataform/dbchild.h"\n*/\n'
                            'int x; // "a /* b"\n'}),
            ("a .. that stays below",
             {"shell/main.cpp": '#include "shell/../core/config.h"\n#include <core/../core/config.h>\n'}),
        ]
        self.assert_pass(cases)


if __name__ == "__main__":
    unittest.main()
