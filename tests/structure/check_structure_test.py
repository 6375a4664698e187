#!/usr/bin/python3
"""check_structure.py on a small tree of its own: the tree as it should be passes, and each
case below breaks one rule in one line and must be reported as exactly that one violation,
naming the file and the line."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_structure.py")

UPDATE_H = """\
// TUpdate: each member is defined in the file the nearest comment above it names.
#pragma once

#include "client/actions/listener.h"
#include "platform/files.h"

class TUpdate {
 public:
  // One engine per run (update.cpp).
  TUpdate();
  TUpdate(const TUpdate&) = delete;
  // Installing a version (install.cpp).
  bool StartUpdateInTransaction();
  // The configuration (update.cpp).
  bool LoadCfg();
  // Listener management (client/actions/listener.cpp).
  void StopUrgentListener() { actions::StopUrgentListener(*this); }
  const std::string& LatestDir() const { return latestDir_; }
  // Leaving for good (install.cpp).
  [[noreturn]] void FullUninstall();

 private:
  std::string latestDir_;
};
"""

TREE = {
    "platform/files.h": '#pragma once\n#include <string>\n#include <optional>\n',
    "platform/path_text.cpp": '#include "platform/files.h"\n#include <algorithm>\n',
    "platform/posix/files.cpp": '#include "platform/files.h"\n#include <unistd.h>\n#include <sys/stat.h>\n'
                                '#include "platform/posix/internal_p.h"\n#include <filesystem>\n',
    "platform/posix/internal_p.h": '#pragma once\n#include <fcntl.h>\n',
    "platform/posix/emulation/emulation.h": '#pragma once\n#include <string>\n',
    "platform/win32/files.cpp": '#include "platform/files.h"\n#include <windows.h>\n#include <io.h>\n'
                                '#include "platform/win32/wide_p.h"\n',
    "platform/win32/wide_p.h": '#pragma once\n#include <string>\n',
    "common/text.h": '#pragma once\n#include <string>\n',
    "common/text.cpp": '#include "common/text.h"\n#include "platform/files.h"\n#include <csignal>\n',
    "client/update.h": UPDATE_H,
    "client/update.cpp": '#include "client/update.h"\nTUpdate::TUpdate() {}\nbool TUpdate::LoadCfg() { return true; }\n',
    "client/install.cpp": '#include "client/update.h"\n#include "common/text.h"\n'
                          'bool TUpdate::StartUpdateInTransaction() { return true; }\n'
                          'void TUpdate::FullUninstall() { throw 1; }\n',
    "client/actions/listener.h": '#pragma once\nclass TUpdate;\nnamespace actions { void StopUrgentListener(TUpdate& u); }\n',
    "client/actions/listener.cpp": '#include "client/actions/listener.h"\n#include "client/update.h"\n'
                                   'namespace actions {\nvoid StopUrgentListener(TUpdate& u) {}\n}\n',
    "console/core/engine.h": '#pragma once\n#include "common/text.h"\n',
    "console/core/engine.cpp": '#include "console/core/engine.h"\n#include "platform/files.h"\n',
    "console/cli/main.cpp": '#include "console/core/engine.h"\n#include <nlohmann/json.hpp>\n',
    "console/gui/window.cpp": '#include "console/core/engine.h"\n#include <QWidget>\n#include <QtCore/QObject>\n',
    "listener/host.cpp": '#include "common/text.h"\n#include <asio/io_context.hpp>\n',
    "reboot/quitbox.cpp": '#include "platform/files.h"\n',
    "tests/platform/emulation_test.cpp": '#include <unistd.h>\n#include <filesystem>\n'
                                         '#include "platform/posix/emulation/emulation.h"\n'
                                         '#include "client/update.h"\n',
    "bench/bench_ftp.cpp": '#include <sys/resource.h>\n#include "console/core/engine.h"\n',
}

# name, file, edit (("insert", line) after line 1, or ("replace", old, new)), expected report
CASES = [
    ("an OS header in common/", "common/text.cpp", ("insert", "#include <unistd.h>"),
     "common/text.cpp:2: OS header <unistd.h> outside platform/posix/ and platform/win32/ (os-header)"),
    ("<filesystem> in console/core/", "console/core/engine.cpp", ("insert", "#include <filesystem>"),
     "console/core/engine.cpp:2: OS header <filesystem> outside"),
    ("a Windows header, any case, in listener/", "listener/host.cpp", ("insert", "#  include <Windows.h>"),
     "listener/host.cpp:2: OS header <Windows.h> outside"),
    ("a sys/ header in a public platform header", "platform/files.h", ("insert", "#include <sys/types.h>"),
     "platform/files.h:2: OS header <sys/types.h> outside"),
    ("dlfcn.h in client/", "client/update.cpp", ("insert", "#include <dlfcn.h>"),
     "client/update.cpp:2: OS header <dlfcn.h> outside"),
    ("common/ including client/", "common/text.cpp", ("insert", '#include "client/update.h"'),
     "common/text.cpp:2: common/ may not include client/update.h (layer)"),
    ("platform/ including common/", "platform/path_text.cpp", ("insert", '#include "common/text.h"'),
     "platform/path_text.cpp:2: platform/ may not include common/text.h (layer)"),
    ("a backend including common/", "platform/posix/files.cpp", ("insert", '#include "common/text.h"'),
     "platform/posix/files.cpp:2: platform/posix/ may not include common/text.h (layer)"),
    ("console/core/ including console/cli/", "console/core/engine.cpp",
     ("insert", '#include "console/cli/main.h"'),
     "console/core/engine.cpp:2: console/core/ may not include console/cli/main.h (layer)"),
    ("console/cli/ including console/gui/", "console/cli/main.cpp", ("insert", '#include "console/gui/window.h"'),
     "console/cli/main.cpp:2: console/cli/ may not include console/gui/window.h (layer)"),
    ("listener/ including client/", "listener/host.cpp", ("insert", '#include "client/update.h"'),
     "listener/host.cpp:2: listener/ may not include client/update.h (layer)"),
    ("client/ including listener/", "client/install.cpp", ("insert", '#include "listener/host.h"'),
     "client/install.cpp:2: client/ may not include listener/host.h (layer)"),
    ("reboot/ including common/", "reboot/quitbox.cpp", ("insert", '#include "common/text.h"'),
     "reboot/quitbox.cpp:2: reboot/ may not include common/text.h (layer)"),
    ("Qt outside the windows", "console/core/engine.cpp", ("insert", "#include <QString>"),
     "console/core/engine.cpp:2: Qt header <QString> outside console/gui/ (layer)"),
    ("client/ including a private platform part", "client/update.cpp",
     ("insert", '#include "platform/posix/internal_p.h"'),
     "client/update.cpp:2: platform/posix/internal_p.h is a part of the platform layer's platform/posix/ (seam)"),
    ("the shared platform code including a backend", "platform/path_text.cpp",
     ("insert", '#include "platform/win32/wide_p.h"'),
     "platform/path_text.cpp:2: platform/win32/wide_p.h is a part of the platform layer's platform/win32/ (seam)"),
    ("one backend including the other", "platform/win32/files.cpp",
     ("insert", '#include "platform/posix/internal_p.h"'),
     "platform/win32/files.cpp:2: platform/posix/internal_p.h is a part of"),
    ("a test including a private platform part", "tests/platform/emulation_test.cpp",
     ("insert", '#include "platform/posix/internal_p.h"'),
     "tests/platform/emulation_test.cpp:2: platform/posix/internal_p.h is a part of"),
    ("the map placing a member in a file that does not define it", "client/update.h",
     ("replace", "// Installing a version (install.cpp).", "// Installing a version (update.cpp)."),
     "client/update.h:13: the map puts TUpdate::StartUpdateInTransaction in client/update.cpp (line 12), "
     "which does not define it (it is in client/install.cpp) (map)"),
    ("the map naming a file that does not exist", "client/update.h",
     ("replace", "// Installing a version (install.cpp).", "// Installing a version (installer.cpp)."),
     "client/update.h:12: the map names client/installer.cpp, which does not exist (map)"),
    ("a delegate the named file does not define", "client/update.h",
     ("replace", "(client/actions/listener.cpp)", "(update.cpp)"),
     "client/update.h:17: the map puts StopUrgentListener(TUpdate&), which TUpdate::StopUrgentListener calls, "
     "in client/update.cpp (line 16), which does not define it (it is in client/actions/listener.cpp) (map)"),
    ("a member above any comment that names a file", "client/update.h",
     ("replace", "  // One engine per run (update.cpp).\n", ""),
     "client/update.h:9: no comment above TUpdate::TUpdate names its file (map)"),
]


def write_tree(root, tree):
    for rel, text in tree.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def edited(text, edit):
    if edit[0] == "insert":
        first, _, rest = text.partition("\n")
        return first + "\n" + edit[1] + "\n" + rest
    assert edit[1] in text, edit[1]
    return text.replace(edit[1], edit[2], 1)


def run_check(tree):
    with tempfile.TemporaryDirectory(prefix="qor-structure-") as root:
        write_tree(root, tree)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, [line for line in done.stdout.splitlines() if line]


def main():
    failures = []
    code, lines = run_check(TREE)
    if code != 0:
        failures.append(f"the tree as it should be: exit {code}, reported {lines}")
    for name, rel, edit, expected in CASES:
        tree = dict(TREE)
        tree[rel] = edited(tree[rel], edit)
        code, lines = run_check(tree)
        if code != 1 or len(lines) != 1 or not lines[0].startswith(expected):
            failures.append(f"{name}: exit {code}, reported {lines}, expected one line starting {expected!r}")
        else:
            print(f"caught: {name}: {lines[0]}")
    for f in failures:
        print("FAILED: " + f)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases caught" if not failures else
          f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
