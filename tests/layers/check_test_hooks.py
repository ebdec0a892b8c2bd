#!/usr/bin/env python3
"""The program as installed holds no test machinery: no fault injector, fake clock, moment hook
or slow disk (platform/clock.h, moments.h; the failing disk is the tests' own).

    check_test_hooks.py NM PROGRAM           lists each such symbol of PROGRAM; fails on one
    check_test_hooks.py NM PROGRAM --has     the other way round, for the tests' copy of the
                                             program: fails unless each kind is there, which
                                             shows that the check sees them
"""
import subprocess
import sys

# Demangled names, each kind of test hook once.
HOOKS = {
    "slow disk": "kaldero::platform::test_holds::",
    "fake clock": "kaldero::platform::set_fake_clock",
    "moments": "kaldero::platform::reach_moment",
    "moment hook": "kaldero::platform::set_moment_hook",
}


def found_hooks(nm, program):
    out = subprocess.run([nm, "-C", program], capture_output=True, text=True, check=True).stdout
    if not out.strip():
        sys.exit(f"{program}: no symbols to read (stripped?)")
    found = {}
    for line in out.splitlines():
        for kind, name in HOOKS.items():
            if name in line:
                found.setdefault(kind, line.split(None, 2)[-1])
    return found


def main():
    nm, program = sys.argv[1], sys.argv[2]
    found = found_hooks(nm, program)
    if sys.argv[3:] == ["--has"]:
        missing = sorted(set(HOOKS) - set(found))
        for kind in missing:
            print(f"{program}: no {kind} ({HOOKS[kind]}...)")
        return 1 if missing else 0
    for kind, symbol in sorted(found.items()):
        print(f"{program}: {kind}: {symbol}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
