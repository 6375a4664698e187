#!/usr/bin/python3
"""The source tree's structure, as docs/architecture.md states it:

  os-header  only platform/posix/ and platform/win32/ include an operating system's headers
             (or <filesystem>); tests/ and bench/ may, to set up what they check;
  layer      includes run down the layers only: platform <- common <- client,
             console/core <- console/cli and console/gui, listener; reboot on platform alone;
             Qt only in console/gui/;
  seam       nothing outside a platform backend includes its headers (the private _p.h parts
             and the rest); tests may include the tests' hook header of the Linux backend;
  map        client/update.h's map: each file it names exists, and each member of TUpdate is
             defined in the file the nearest comment above it names.

Prints one line per violation, "file:line: what", and exits 1 when there is any.
"""

import argparse
import functools
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
PRODUCT_DIRS = ("platform", "common", "client", "console", "listener", "reboot")
FREE_DIRS = ("tests", "bench")  # may use OS headers and any project unit but a backend's

# What each unit may include of the project.
ALLOWED = {
    "platform": {"platform"},
    "platform/posix": {"platform", "platform/posix"},
    "platform/win32": {"platform", "platform/win32"},
    "common": {"platform", "common"},
    "client": {"platform", "common", "client"},
    "console/core": {"platform", "common", "console/core"},
    "console/cli": {"platform", "common", "console/core", "console/cli"},
    "console/gui": {"platform", "common", "console/core", "console/gui"},
    "listener": {"platform", "common", "listener"},
    "reboot": {"platform", "reboot"},
    "console": {"platform", "common"},
}
BACKENDS = ("platform/posix", "platform/win32")
TEST_HOOK_HEADER = "platform/posix/emulation/emulation.h"

OS_HEADER_NAMES = {
    # POSIX and Linux
    "unistd", "fcntl", "dlfcn", "pthread", "poll", "dirent", "termios", "netdb", "spawn", "pwd",
    "grp", "syslog", "ifaddrs", "semaphore", "sched", "ucontext", "utime", "glob", "fnmatch",
    "wordexp", "libgen", "syscall", "mntent", "paths", "resolv", "err", "getopt", "strings",
    "alloca", "malloc", "link", "elf", "execinfo",
    # Windows
    "windows", "winbase", "windef", "winuser", "winnt", "winreg", "winsvc", "winsock",
    "winsock2", "ws2tcpip", "ws2def", "mswsock", "winternl", "winioctl", "winerror",
    "wincrypt", "wininet", "winhttp", "shlobj", "shellapi", "shlwapi", "shobjidl", "objbase",
    "ole2", "oleauto", "objidl", "combaseapi", "comdef", "commctrl", "commdlg", "tlhelp32",
    "psapi", "aclapi", "sddl", "accctrl", "userenv", "lmcons", "iphlpapi", "iptypes",
    "knownfolders", "process", "io", "direct", "conio", "tchar", "share", "dbghelp",
    "versionhelpers", "wtsapi32", "ntsecapi", "dbt", "setupapi", "mmsystem", "winver",
}
OS_HEADER_FOLDERS = ("sys/", "linux/", "asm/", "arpa/", "netinet/", "net/", "bits/", "mach/")
OS_STANDARD_HEADERS = {"filesystem"}  # the file system belongs to the backends too

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*)$")


def unit_of(rel):
    """The unit a file belongs to ("console/core", "platform/posix", "tests", ...), or None."""
    parts = rel.split("/")
    if parts[0] in FREE_DIRS:
        return parts[0]
    if parts[0] not in PRODUCT_DIRS or len(parts) < 2:
        return None
    if parts[0] == "platform":
        return "platform/" + parts[1] if len(parts) > 2 and parts[1] in ("posix", "win32") else "platform"
    if parts[0] == "console":
        return "console/" + parts[1] if len(parts) > 2 else "console"
    return parts[0]


def is_os_header(name):
    lower = name.lower()
    if lower in OS_STANDARD_HEADERS or lower.startswith(OS_HEADER_FOLDERS):
        return True
    return lower.endswith(".h") and lower[:-2] in OS_HEADER_NAMES


def source_files(root):
    for top in PRODUCT_DIRS + FREE_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


def check_includes(root, rel, problems):
    unit = unit_of(rel)
    if unit is None:
        return
    free = unit in FREE_DIRS
    for number, line in enumerate(read_lines(os.path.join(root, rel)), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        bracket, name = m.groups()
        where = f"{rel}:{number}"
        target = unit_of(name) if bracket == '"' and "/" in name else None
        if target is not None and target not in FREE_DIRS:
            if target in BACKENDS and not unit.startswith(target):
                if free and name == TEST_HOOK_HEADER:
                    continue
                problems.append(f"{where}: {name} is a part of the platform layer's {target}/ "
                                f"(seam); include the platform/ header that declares it")
            elif not free and target not in ALLOWED[unit]:
                allowed = ", ".join(sorted(ALLOWED[unit]))
                problems.append(f"{where}: {unit}/ may not include {name} (layer); {unit}/ "
                                f"includes only {allowed}")
            continue
        if free or unit in BACKENDS:
            continue
        if is_os_header(name):
            problems.append(f"{where}: OS header <{name}> outside platform/posix/ and "
                            f"platform/win32/ (os-header); use or add a platform/ function")
        elif bracket == "<" and QT_HEADER.match(name) and unit != "console/gui":
            problems.append(f"{where}: Qt header <{name}> outside console/gui/ (layer)")


# ---- client/update.h's map -----------------------------------------------------------------

MAP_HEADER = "client/update.h"
FILE_REF = re.compile(r"(?<![\w./-])((?:[A-Za-z_][\w-]*/)*[\w-]+\.cpp)\b")
FOLDER_REF = re.compile(r"(?<![\w./-])((?:[A-Za-z_][\w-]*/)+)(?!\w)")
DELEGATE = re.compile(r"\{\s*(?:return\s+)?(?:\w+::)*(\w+)\s*\(\s*\*this\b")
MEMBER_NAME = re.compile(r"(~?[A-Za-z_]\w*)\s*\(")


def first_reference(comment):
    """The file or folder a comment names first, or None."""
    found = [m for m in (FILE_REF.search(comment), FOLDER_REF.search(comment)) if m]
    if not found:
        return None
    return min(found, key=lambda m: (m.start(), -len(m.group(1)))).group(1)


def resolve(root, reference):
    base = "" if "/" in reference else "client/"
    return (base + reference).rstrip("/") if reference.endswith("/") else base + reference


def files_of(root, target):
    path = os.path.join(root, target)
    if os.path.isdir(path):
        return [target + "/" + n for n in sorted(os.listdir(path)) if n.endswith(".cpp")]
    return [target]


@functools.lru_cache(maxsize=None)
def text_of(root, rel):
    return "\n".join(read_lines(os.path.join(root, rel)))


def without_template_arguments(statement):
    while True:
        shorter = re.sub(r"<[^<>]*>", "", statement)
        if shorter == statement:
            return statement
        statement = shorter


def members(lines, start, end):
    """(line number, statement, group reference) of each member declaration of the class body."""
    group = None
    statement, first, depth = "", 0, 0
    for index in range(start, end):
        line = lines[index]
        code, _, comment = line.partition("//")
        if not statement and not code.strip():
            if comment:
                reference = first_reference(comment)
                if reference:
                    group = (reference, index + 1)
            continue
        if not statement:
            first = index + 1
            if re.match(r"\s*(public|private|protected)\s*:\s*$", code):
                continue
        statement += " " + code.strip()
        depth += code.count("{") - code.count("}")
        if depth == 0 and (code.rstrip().endswith(";") or code.rstrip().endswith("}")):
            yield first, statement.strip(), group
            statement = ""


def check_map(root, problems):
    path = os.path.join(root, MAP_HEADER)
    if not os.path.exists(path):
        problems.append(f"{MAP_HEADER}:1: missing (map)")
        return
    lines = read_lines(path)
    for number, line in enumerate(lines, 1):
        _, _, comment = line.partition("//")
        for m in FILE_REF.finditer(comment):
            target = resolve(root, m.group(1))
            if not os.path.exists(os.path.join(root, target)):
                problems.append(f"{MAP_HEADER}:{number}: the map names {target}, which does not exist (map)")
    start = next((i for i, l in enumerate(lines) if re.match(r"class TUpdate\s*\{", l)), None)
    if start is None:
        problems.append(f"{MAP_HEADER}:1: no class TUpdate (map)")
        return
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("};"))
    client_sources = [rel for rel in source_files(root) if rel.startswith("client/") and rel.endswith(".cpp")]
    for number, statement, group in members(lines, start + 1, end):
        declaration = without_template_arguments(statement.split("{")[0].replace("[[noreturn]]", ""))
        if re.search(r"=\s*(delete|default)\s*;$", statement) or not MEMBER_NAME.search(declaration):
            continue
        if re.match(r"(using|friend|enum|struct|class|static_assert|typedef)\b", statement):
            continue
        name = MEMBER_NAME.search(declaration).group(1)
        inline = "{" in statement
        if inline:
            delegate = DELEGATE.search(statement)
            if not delegate:
                continue  # defined here
            wanted = re.compile(r"\b" + re.escape(delegate.group(1)) + r"\s*\(\s*TUpdate\s*&")
            what = f"{delegate.group(1)}(TUpdate&), which TUpdate::{name} calls,"
        else:
            wanted = re.compile(r"\bTUpdate::" + re.escape(name) + r"\s*\(")
            what = f"TUpdate::{name}"
        if group is None:
            problems.append(f"{MAP_HEADER}:{number}: no comment above {what} names its file (map)")
            continue
        target = resolve(root, group[0])
        if not os.path.exists(os.path.join(root, target)):
            continue  # reported above
        if any(wanted.search(text_of(root, rel)) for rel in files_of(root, target)):
            continue
        actual = [rel for rel in client_sources if wanted.search(text_of(root, rel))]
        elsewhere = f" (it is in {', '.join(actual)})" if actual else " (nor does any file of client/)"
        problems.append(f"{MAP_HEADER}:{number}: the map puts {what} in {target} "
                        f"(line {group[1]}), which does not define it{elsewhere} (map)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(here)),
                        help="the source tree (default: this repository)")
    root = os.path.abspath(parser.parse_args().root)
    problems = []
    for rel in source_files(root):
        check_includes(root, rel, problems)
    check_map(root, problems)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} structure violation(s); the rules are in docs/architecture.md", file=sys.stderr)
        return 1
    print("structure: layers, platform seam and client/update.h's map hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
