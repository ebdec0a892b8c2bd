#!/usr/bin/env python3
"""Checks that two builds of KALDERO give the same results on random trees.

  bench/same_output.py --reference old/kaldero --candidate build/kaldero [--trees 12] [--seed 1]

A change made for speed must leave every result as it was. For each random tree (from
gen_tree.py, with colour codes, case variants, exclusion-list hits, blank records and awkward
lines) and each set of switches, both builds run on their own copy: /I first, then the run. The
exit codes, standard output, final screens (KALDERO_SCREEN_DUMP) and every file of the two trees
(names and bytes) must be equal once the run's date and clock are masked. Exits 1 at the first
difference, naming it.
"""
import argparse
import difflib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

SWITCH_SETS = (["/A"], ["/A", "/U"], ["/A", "/C"], ["/A", "/U", "/C", "/S:8"], ["/F"],
               ["/F:F0001"], ["/A", "/R"], ["/A", "/N:6", "/M:OTHER"])

# The date, the clock, the backup stamp and the elapsed time differ from run to run.
MASKS = ((re.compile(rb"\d{1,2}/\d{1,2}/\d{1,3}"), b"<date>"),
         (re.compile(rb"\d{1,2}:\d{1,2}:\d{1,2}"), b"<clock>"),
         (re.compile(rb"KD_\d{4}"), b"KD_<stamp>"),
         (re.compile(rb"Time to run: [^\r\n]*"), b"Time to run: <elapsed>"))


def masked(data):
    for pattern, replacement in MASKS:
        data = pattern.sub(replacement, data)
    return data


def masked_screen(dump):
    """A screen dump masked as a file is, and the colours of the rows that show the elapsed
    time too: a longer time text colours more cells. The dump is the rows of text, one empty
    line, then the rows of attributes in the same order."""
    lines = dump.split(b"\n")
    rows = lines.index(b"") if b"" in lines else len(lines)
    for row in range(rows):
        if b"Time to run:" in lines[row] and rows + 1 + row < len(lines):
            lines[rows + 1 + row] = b"<colours of the elapsed time>"
    return masked(b"\n".join(lines))


def random_options(rng, seed):
    return dict(files=rng.randint(1, 6), lines=rng.randint(20, 300),
                literal_lines=rng.choice((0.2, 0.5, 0.9)), literals_per_line=rng.randint(1, 3),
                duplicates=rng.choice((0.0, 0.3, 0.6)), keep=rng.choice((0.0, 0.15, 0.4)),
                reuse=rng.choice((0.0, 0.1)), colours=rng.choice((0.0, 0.3)),
                case_variants=rng.choice((0.0, 0.5)), awkward=rng.choice((0.0, 0.1, 0.3)),
                records=rng.choice((0, 1, 40, 300)), blank_records=rng.choice((0.0, 0.05, 0.3)),
                exclusion_lines=rng.choice((0, 5, 30)), exclusion_hits=rng.choice((0.0, 0.3)),
                seed=seed)


def generate(path, options):
    args = [sys.executable, os.path.join(HERE, "gen_tree.py"), path]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    subprocess.run(args, check=True)


def run(binary, template, work, switches):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(template, work)
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    env["KALDERO_SCREEN_DUMP"] = os.path.join(work, "..", os.path.basename(work) + ".screen")
    subprocess.run([binary, "/I"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    done = subprocess.run([binary] + switches, cwd=work, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True)
    with open(env["KALDERO_SCREEN_DUMP"], "rb") as f:
        screen = f.read()
    files = {}
    for folder, _, names in os.walk(work):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, work)] = masked(f.read())
    return {"exit code": done.returncode, "standard output": masked(done.stdout),
            "standard error": done.stderr, "screen": masked_screen(screen), "files": files}


def difference(a, b):
    for key in a:
        if key == "files":
            continue
        if a[key] != b[key]:
            return key, a[key], b[key]
    names_a, names_b = sorted(a["files"]), sorted(b["files"])
    if names_a != names_b:
        return "file names", names_a, names_b
    for name in names_a:
        if a["files"][name] != b["files"][name]:
            return "file " + name, a["files"][name], b["files"][name]
    return None


def show(value):
    if isinstance(value, bytes):
        return value.decode("latin-1").splitlines()
    return [str(value)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--reference", required=True)
    p.add_argument("--candidate", required=True)
    p.add_argument("--trees", type=int, default=12)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    reference, candidate = os.path.abspath(a.reference), os.path.abspath(a.candidate)
    rng = random.Random(a.seed)

    base = tempfile.mkdtemp(prefix="kaldero-same-")
    compared = 0
    try:
        for n in range(a.trees):
            options = random_options(rng, a.seed * 1000 + n)
            template = os.path.join(base, "tree")
            shutil.rmtree(template, ignore_errors=True)
            generate(template, options)
            for switches in SWITCH_SETS:
                old = run(reference, template, os.path.join(base, "reference"), switches)
                new = run(candidate, template, os.path.join(base, "candidate"), switches)
                found = difference(old, new)
                if found:
                    what, x, y = found
                    print("DIFFERENT %s with %s on a tree of %s" % (what, " ".join(switches),
                                                                    options))
                    for line in list(difflib.unified_diff(show(x), show(y), "reference",
                                                          "candidate", lineterm=""))[:40]:
                        print("  " + line)
                    return 1
                compared += 1
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("same output: %d runs on %d random trees compared, no difference" % (compared, a.trees))
    return 0


if __name__ == "__main__":
    sys.exit(main())
