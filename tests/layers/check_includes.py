#!/usr/bin/env python3
"""The program's layers: a file includes only its own folder and the folders below it.

    check_includes.py SOURCE_DIR     lists every include that points upward or sideways, or from
                                     outside platform/ into one host's code; fails on one
    check_includes.py --self-test    the check itself, on a small tree with one upward include
"""
import pathlib
import re
import sys
import tempfile

# Lowest first. Folders of one rank stand side by side and do not include one another.
RANKS = {
    "platform": 0,
    "common": 1,
    "strfile": 2, "screen": 2,
    "preview": 3, "text": 3,
    "convert": 4,
    "report": 5,
    "tracking": 6, "translate": 6,
    "driver": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^"]+)"', re.M)
# One host's own code: only platform/ knows which host it runs on.
HOST_FOLDERS = ("platform/posix/", "platform/windows/")


def faults(root):
    found = []
    for folder, rank in RANKS.items():
        for path in sorted((root / folder).rglob("*.[ch]*")):
            for header, included in INCLUDE.findall(path.read_text(encoding="latin-1")):
                if folder != "platform" and header.startswith(HOST_FOLDERS):
                    found.append(f"{path.relative_to(root)}: includes {header}, one host's code")
                    continue
                if included == folder:
                    continue
                if included not in RANKS:
                    found.append(f"{path.relative_to(root)}: includes {included}/, no layer")
                elif RANKS[included] >= rank:
                    found.append(f"{path.relative_to(root)}: includes {included}/, not below {folder}/")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as temp:
        root = pathlib.Path(temp)
        for folder in ("platform", "screen", "convert"):
            (root / folder).mkdir()
        (root / "platform/files.h").write_text("#include <string>\n")
        (root / "convert/pass.cpp").write_text('#include "convert/pass.h"\n#include "platform/files.h"\n')
        (root / "screen/log.cpp").write_text('#include "platform/files.h"\n')
        if faults(root):
            return "a tree with downward includes only was refused"
        (root / "screen/log.cpp").write_text('#include "platform/files.h"\n #include "convert/pass.h"\n')
        if faults(root) != ["screen/log.cpp: includes convert/, not below screen/"]:
            return f"an upward include was not found: {faults(root)}"
        (root / "screen/log.cpp").write_text('#include "platform/files.h"\n')
        (root / "platform/posix").mkdir()
        (root / "platform/posix/handles.h").write_text('#include "platform/files.h"\n')
        if faults(root):
            return f"a host's own header within platform/ was refused: {faults(root)}"
        (root / "convert/pass.cpp").write_text('#include "platform/posix/handles.h"\n')
        if faults(root) != ["convert/pass.cpp: includes platform/posix/handles.h, one host's code"]:
            return f"an include of one host's code was not found: {faults(root)}"
        (root / "convert/pass.cpp").write_text('#include "platform/files.h"\n')
        (root / "platform/posix/terminal.cpp").write_text('#include "screen/log.h"\n')
        if faults(root) != ["platform/posix/terminal.cpp: includes screen/, not below platform/"]:
            return f"an upward include of a host's file was not found: {faults(root)}"
    return None


def main():
    if sys.argv[1:] == ["--self-test"]:
        failure = self_test()
        print(failure or "the check finds an upward include")
        return 1 if failure else 0
    found = faults(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
