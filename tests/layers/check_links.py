#!/usr/bin/env python3
"""The program's layers at link time: a library calls only into its own layer and those below.

    check_links.py NM LAYER=LIBRARY.a ...   lists every symbol a library needs that a library of
                                            its own rank or above defines; fails on one
    check_links.py --self-test NM CXX AR    the check itself, on two small libraries of which the
                                            lower one calls the upper one

The include check (check_includes.py) sees what a file names; this one sees what the compiled
code really calls, declarations written by hand and templates included, so that a call upward or
sideways fails a test even where the linker would have resolved it.
"""
import pathlib
import subprocess
import sys
import tempfile

from check_includes import RANKS

# Definitions that belong to one library: code, data, read-only data, zero-filled data. Weak and
# unique symbols (inline functions, template instances) are made wherever they are used.
STRONG = set("TDBRG")


def symbols(nm, library):
    """(defined, needed) mangled names of a static library."""
    out = subprocess.run([nm, "--format=posix", library], capture_output=True, text=True,
                         check=True).stdout
    defined, needed = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue  # an archive member's heading
        name, kind = fields[0], fields[1]
        if kind == "U":
            needed.add(name)
        elif kind in STRONG:
            defined.add(name)
    return defined, needed - defined


def faults(nm, libraries):
    tables = {layer: symbols(nm, path) for layer, path in libraries.items()}
    found = []
    for layer, (_, needed) in sorted(tables.items()):
        for other, (defined, _) in sorted(tables.items()):
            if other == layer or RANKS[other] < RANKS[layer]:
                continue
            for name in sorted(needed & defined):
                found.append(f"{layer}: calls {name}, defined in {other}, not below it")
    return found


def self_test(nm, cxx, ar):
    with tempfile.TemporaryDirectory() as temp:
        root = pathlib.Path(temp)

        def library(name, source):
            (root / f"{name}.cpp").write_text(source)
            subprocess.run([cxx, "-c", "-o", str(root / f"{name}.o"), str(root / f"{name}.cpp")],
                           check=True)
            subprocess.run([ar, "rcs", str(root / f"lib{name}.a"), str(root / f"{name}.o")],
                           check=True)
            return str(root / f"lib{name}.a")

        down = {"platform": library("platform", "int host_call() { return 1; }\n"),
                "convert": library("convert", "int host_call();\nint pass() { return host_call(); }\n")}
        if faults(nm, down):
            return f"a library calling downward only was refused: {faults(nm, down)}"
        up = {"platform": library("platform", "int pass();\nint host_call() { return pass(); }\n"),
              "convert": library("convert", "int pass() { return 2; }\n")}
        if [line.split(",")[0] for line in faults(nm, up)] != ["platform: calls _Z4passv"]:
            return f"a call upward was not found: {faults(nm, up)}"
    return None


def main():
    if sys.argv[1:2] == ["--self-test"]:
        failure = self_test(*sys.argv[2:5])
        print(failure or "the check finds a call upward")
        return 1 if failure else 0
    nm = sys.argv[1]
    libraries = dict(argument.split("=", 1) for argument in sys.argv[2:])
    unknown = sorted(set(libraries) - set(RANKS))
    if unknown:
        print(f"no such layer: {', '.join(unknown)}")
        return 1
    found = faults(nm, libraries)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
