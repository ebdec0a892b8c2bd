#!/usr/bin/env python3
"""Checks that the Windows build under Wine gives what the Linux build gives, on random trees.

  tests/windows/parity.py --linux build/kaldero --windows build-win64/kaldero.exe \\
      [--wine wine] [--trees 50] [--seed 1] [--jobs N]

For each random tree of the benchmark's generator (bench/gen_tree.py, drawn as
bench/same_output.py draws them) each build records the dates (/I) on its own copy, and from a
copy of that every switch set that converts, reports or previews runs on both. The exit codes,
standard output (stdout redirected: the plain lines of the message window), standard error, the
final screens (KALDERO_SCREEN_DUMP) and every file of the two trees (names and bytes) must be
equal once the run's date and clock are masked. Wine is used as the environment sets it up
(source scripts/wine-env.sh). With --wine '' the "Windows" program runs by itself: that is how
the harness is checked with two Linux builds. Exits 1 at the first difference, naming it.
"""
import argparse
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import same_output  # noqa: E402  (the masks, the trees' options, the comparison)

import random  # noqa: E402

SWITCH_SETS = same_output.SWITCH_SETS + (["/A", "/P"], ["/F:F0001", "/P"], ["/A", "/P", "/U", "/C"],
                                         ["/R"])


def run(command, tree, work, switches):
    """The switches run by command on a copy of tree (dates kept); what came out of it."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(tree, work)
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    # Relative to the run's directory, so that both hosts read the same name.
    dump_name = os.path.basename(work) + ".screen"
    env["KALDERO_SCREEN_DUMP"] = "../" + dump_name
    done = subprocess.run(command + switches, cwd=work, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    dump = os.path.join(os.path.dirname(work), dump_name)
    screen = b""
    if os.path.exists(dump):
        with open(dump, "rb") as f:
            screen = f.read()
        os.remove(dump)
    files = {}
    for folder, _, names in os.walk(work):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, work)] = same_output.masked(f.read())
    return {"exit code": done.returncode, "standard output": same_output.masked(done.stdout),
            "standard error": done.stderr, "screen": same_output.masked_screen(screen),
            "files": files}


def shown_difference(found, label, options):
    what, x, y = found
    lines = ["DIFFERENT %s with %s on a tree of %s" % (what, label, options)]
    lines += ["  " + line for line in list(difflib.unified_diff(
        same_output.show(x), same_output.show(y), "linux", "windows", lineterm=""))[:40]]
    return "\n".join(lines)


def run_both(linux, windows, trees, works, switches, options, notes):
    """The switches on both hosts. A pair that differs is run once more, on fresh copies: under
    Wine on a busy machine a Windows program has now and then ended with exit code 1 before it
    ran (Wine's, not the program's, which never ends so), so only a difference seen twice
    counts; the first is kept in notes, with what Wine said on standard error."""
    a = run(linux, trees[0], works[0], switches)
    b = run(windows, trees[1], works[1], switches)
    found = same_output.difference(a, b)
    if found:
        first = shown_difference(found, " ".join(switches), options)
        stderr = b["standard error"].decode("utf-8", "replace").strip()[:400]
        a = run(linux, trees[0], works[0], switches)
        b = run(windows, trees[1], works[1], switches)
        if not same_output.difference(a, b):
            notes.append(first + ("\n  windows standard error: " + stderr if stderr else ""))
    return a, b


def compare_tree(linux, windows, options, base):
    """Every switch set on one tree; the first difference as text, or None; the runs made; and
    the differences that went away when run again."""
    template = os.path.join(base, "tree")
    same_output.generate(template, options)
    notes = []
    prepared = {side: os.path.join(base, side + "-dated") for side in ("linux", "windows")}
    runs = [("/I",) + run_both(linux, windows, (template, template), (prepared["linux"], prepared["windows"]),
                               ["/I"], options, notes)]
    for switches in SWITCH_SETS:
        runs.append((" ".join(switches),) + run_both(
            linux, windows, (prepared["linux"], prepared["windows"]),
            (os.path.join(base, "linux"), os.path.join(base, "windows")), switches, options, notes))
    compared = 1
    for label, a, b in runs:
        found = same_output.difference(a, b)
        if found:
            return shown_difference(found, label, options), compared, notes
        compared += 1
    return None, compared, notes


def one_tree(args):
    linux, windows, options = args
    base = tempfile.mkdtemp(prefix="kaldero-parity-")
    try:
        return compare_tree(linux, windows, options, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--linux", required=True)
    p.add_argument("--windows", required=True)
    p.add_argument("--wine", default=shutil.which("wine") or "wine")
    p.add_argument("--trees", type=int, default=50)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    a = p.parse_args()
    linux = [os.path.abspath(a.linux)]
    windows = ([a.wine] if a.wine else []) + [os.path.abspath(a.windows)]
    rng = random.Random(a.seed)
    trees = [(linux, windows, same_output.random_options(rng, a.seed * 1000 + n)) for n in range(a.trees)]
    compared = 0
    seen_once = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=a.jobs) as pool:
        for difference, runs, notes in pool.map(one_tree, trees):
            compared += runs
            for note in notes:
                print("(seen once, the same when run again)\n" + note)
            seen_once += len(notes)
            if difference:
                print(difference)
                pool.shutdown(cancel_futures=True)
                return 1
    print("parity: %d runs on %d random trees, %d switch sets each and /I, no difference"
          % (compared, a.trees, len(SWITCH_SETS))
          + (" (%d seen once and gone when run again, shown above)" % seen_once if seen_once else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
