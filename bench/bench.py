#!/usr/bin/env python3
"""Whole-program benchmarks of KALDERO, each figure a ratio of times measured in this run.

  bench/bench.py [--kaldero build/kaldero] [--repeat 5] [--quick]

Cases (each timed --repeat times on a fresh copy of its tree; medians reported):
  store      2,000 new literals against a string file of 20,000 records vs. one of 200
  whole run  /A over 200 files of 500 lines (about 20,000 literals, a third duplicates),
             a 5,000-record string file and three exclusion lists of 50 lines, without a
             terminal and drawn to an 80x25 pseudo-terminal; peers on the same C files:
             xgettext --extract-all and a plain copy of the tree
"""
import argparse
import fcntl
import glob
import os
import pty
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def generate(path, **options):
    args = [sys.executable, os.path.join(HERE, "gen_tree.py"), path]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    subprocess.run(args, check=True)


def timed(args, cwd, terminal=False):
    """Runs a command; returns (seconds, peak resident set in KiB, exit code)."""
    env = dict(os.environ)
    env.pop("KALDERO_SCREEN_DUMP", None)
    if terminal:
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env["TERM"] = "xterm-256color"
        drained = threading.Thread(target=drain, args=(master,), daemon=True)
        drained.start()
        start = time.perf_counter()
        proc = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, env=env,
                                start_new_session=True)
        os.close(slave)
    else:
        env.pop("TERM", None)
        start = time.perf_counter()
        proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if terminal:
        drained.join(timeout=5)
    return seconds, usage.ru_maxrss, proc.returncode


def drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass
    finally:
        os.close(fd)


def fresh_copy(template, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(template, work)


def kaldero_run(kaldero, template, work, terminal=False):
    """A fresh copy of the tree, CFILES.DAT made by /I, then the timed /A run."""
    fresh_copy(template, work)
    subprocess.run([kaldero, "/I"], cwd=work, stdout=subprocess.DEVNULL, check=True)
    seconds, peak, code = timed([kaldero, "/A"], work, terminal)
    if code != 0:
        sys.exit("kaldero /A ended with code %d in %s" % (code, work))
    return seconds, peak


def copy_run(tree, target):
    shutil.rmtree(target, ignore_errors=True)
    return timed(["cp", "-r", tree, target], os.path.dirname(target))


def median_of(repeat, run):
    results = [run() for _ in range(repeat)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kaldero", default=os.path.join(HERE, "..", "build", "kaldero"))
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--quick", action="store_true", help="smaller trees, for a smoke test")
    a = p.parse_args()
    kaldero = os.path.abspath(a.kaldero)
    scale = 10 if a.quick else 1

    base = tempfile.mkdtemp(prefix="kaldero-bench-")
    try:
        work = os.path.join(base, "work")
        store_options = dict(files=10, lines=1000 // scale, literal_lines=0.2, duplicates=0,
                             keep=0, blank_records=0, exclusion_lines=0)
        store_times = {}
        for records in (200, 20000 // scale):
            tree = os.path.join(base, "store-%d" % records)
            generate(tree, records=records, **store_options)
            store_times[records], _ = median_of(
                a.repeat, lambda: kaldero_run(kaldero, tree, work))

        tree = os.path.join(base, "whole")
        generate(tree, files=200 // scale, lines=500, records=5000 // scale)
        plain, peak = median_of(a.repeat, lambda: kaldero_run(kaldero, tree, work))
        drawn, peak_drawn = median_of(
            a.repeat, lambda: kaldero_run(kaldero, tree, work, terminal=True))
        sources = sorted(glob.glob(os.path.join(tree, "SRC", "*.C")))
        xgettext, _ = median_of(a.repeat, lambda: timed(
            ["xgettext", "--extract-all", "--no-location", "-o", "/dev/null"] + sources, tree))
        copy, _ = median_of(a.repeat, lambda: copy_run(tree, work + "-copy"))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    small, large = store_times[200], store_times[20000 // scale]
    print("KALDERO benchmark (medians of %d runs%s)" % (a.repeat, ", quick trees" if a.quick else ""))
    print("  store, 20000 vs 200 records:      %.2fx  (%.3f s vs %.3f s; target <= 1.5)"
          % (large / small, large, small))
    print("  /A run vs xgettext, no terminal:  %.2fx  (%.3f s vs %.3f s; target <= 2)"
          % (plain / xgettext, plain, xgettext))
    print("  /A run vs xgettext, pty drawn:    %.2fx  (%.3f s; target <= 2)"
          % (drawn / xgettext, drawn))
    print("  pty drawn vs no terminal:         %.2fx  (target <= 1.25)" % (drawn / plain))
    print("  /A run vs plain copy of the tree: %.2fx  (copy %.3f s)" % (plain / copy, copy))
    print("  peak memory of the /A run:        %.1f MB (target <= 64)"
          % (max(peak, peak_drawn) / 1024.0))


if __name__ == "__main__":
    main()
