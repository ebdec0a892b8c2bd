#!/usr/bin/env python3
"""The host layer calls nothing above it: every kaldero:: symbol the platform library needs is
one it defines itself.

    check_platform_calls.py NM ARCHIVE    lists each such symbol it does not define; fails on one
    check_platform_calls.py --self-test   the check itself, on made-up nm output
"""
import subprocess
import sys


def symbols(nm, archive, which):
    out = subprocess.run([nm, "-C", which, archive], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split(None, 2) if which == "--defined-only" else line.split(None, 1)
        if len(parts) < 2:
            continue
        found.add(parts[-1])
    return found


def faults(defined, undefined):
    return sorted(s for s in undefined if "kaldero::" in s and s not in defined)


def self_test():
    defined = {"kaldero::platform::terminal::start()"}
    if faults(defined, {"kaldero::platform::terminal::start()", "write"}):
        return "a call within the layer was refused"
    if faults(defined, {"kaldero::console_screen::put(int)"}) != ["kaldero::console_screen::put(int)"]:
        return "a call upward was not found"
    return None


def main():
    if sys.argv[1:] == ["--self-test"]:
        failure = self_test()
        print(failure or "the check finds a call upward")
        return 1 if failure else 0
    nm, archive = sys.argv[1], sys.argv[2]
    found = faults(symbols(nm, archive, "--defined-only"), symbols(nm, archive, "--undefined-only"))
    for symbol in found:
        print(f"{archive}: calls {symbol}, defined above platform/")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
