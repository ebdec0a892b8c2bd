#!/usr/bin/env python3
"""Whole-program benchmarks of KALDERO, each figure a ratio of times measured in this run.

  bench/bench.py [--kaldero build/kaldero] [--repeat 5] [--quick]

Cases (each timed --repeat times on a fresh copy of its tree; medians reported):
  store      2,000 new literals against a string file of 20,000 records vs. one of 200
  whole run  /A over 200 files of 500 lines (about 20,000 literals, a third duplicates),
             a 5,000-record string file and three exclusion lists of 50 lines, without a
             terminal and drawn to an 80x25 pseudo-terminal; peers on the same C files:
             xgettext --extract-all, a plain copy of the tree, and a durable rewrite of the C
             files (write, fsync, the old file kept as a second name, rename, fsync of the
             directory: the least a run must do for each file it converts, so that a crash
             leaves each file old or new)

Peak memory is read through GNU time when it is installed: the resource usage that Python sees
for its own children includes the Python process they were forked from.
"""
import argparse
import fcntl
import glob
import os
import platform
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
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def generate(path, **options):
    args = [sys.executable, os.path.join(HERE, "gen_tree.py"), path]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    subprocess.run(args, check=True)


def timed(args, cwd, terminal=False):
    """Runs a command; returns (seconds, peak resident set in KiB, exit code)."""
    env = dict(os.environ)
    env.pop("KALDERO_SCREEN_DUMP", None)
    report = None
    if GNU_TIME:
        fd, report = tempfile.mkstemp(prefix="kaldero-bench-rss-")
        os.close(fd)
        args = [GNU_TIME, "-q", "-f", "%M", "-o", report] + args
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
    code = os.waitstatus_to_exitcode(status)
    if terminal:
        drained.join(timeout=5)
    peak = usage.ru_maxrss
    if report:
        with open(report) as f:
            lines = f.read().split()
        os.unlink(report)
        if lines and lines[-1].isdigit():
            peak = int(lines[-1])
    return seconds, peak, code


def drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass
    finally:
        os.close(fd)


_copies = [0]


def fresh_copy(template, work):
    """Copies the tree to a directory of its own, beside `work`, and puts it on disk. Nothing is deleted until the
    benchmark ends: files deleted just before a timed run would make the file system look for
    free inodes past them, a cost that a real run, in a tree nobody just emptied, never pays."""
    _copies[0] += 1
    target = "%s-%d" % (work, _copies[0])
    shutil.copytree(template, target)
    # A tree at rest, as a sysop's is: the copy is on disk before the run is timed, so that no
    # flush the run makes has to write the copy back too.
    os.sync()
    return target


def kaldero_run(kaldero, template, work, terminal=False):
    """A fresh copy of the tree, CFILES.DAT made by /I, then the timed /A run."""
    work = fresh_copy(template, work)
    subprocess.run([kaldero, "/I"], cwd=work, stdout=subprocess.DEVNULL, check=True)
    seconds, peak, code = timed([kaldero, "/A"], work, terminal)
    if code != 0:
        sys.exit("kaldero /A ended with code %d in %s" % (code, work))
    return seconds, peak


def copy_run(tree, target):
    _copies[0] += 1
    target = "%s-%d" % (target, _copies[0])
    return timed(["cp", "-r", tree, target], os.path.dirname(target))


def durable_rewrite(template, work):
    """Each C file written anew, pushed to the disk and renamed over the old one, which stays as
    the backup (a second name for it, as KALDERO keeps its .ORG), then the directory pushed too;
    timed in this process, which only starts the clock after the copy. Keeping the old file also
    keeps this peer from freeing inodes just before the next timed run, which would make every
    file that run creates cost the file system a search past them."""
    work = fresh_copy(template, work)
    folder = os.path.join(work, "SRC")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".C"))
    start = time.perf_counter()
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        temp = path[:-2] + ".TMP"
        with open(temp, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.link(path, path[:-2] + ".ORG")
        os.rename(temp, path)
        directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(directory)
        os.close(directory)
    return time.perf_counter() - start, 0


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%d CPUs, %s" % (os.cpu_count() or 0, model)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kaldero", default=os.path.join(HERE, "..", "build", "kaldero"))
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--quick", action="store_true", help="smaller trees, for a smoke test")
    a = p.parse_args()
    kaldero = os.path.abspath(a.kaldero)
    if not os.access(kaldero, os.X_OK):
        sys.exit("no kaldero binary at %s (build it, or name it with --kaldero)" % kaldero)
    if shutil.which("xgettext") is None:
        sys.exit("xgettext (GNU gettext) is needed as the peer")
    scale = 10 if a.quick else 1

    base = tempfile.mkdtemp(prefix="kaldero-bench-")
    try:
        work = os.path.join(base, "work")
        store_options = dict(files=10, lines=1000 // scale, literal_lines=0.2, duplicates=0,
                             keep=0, blank_records=0, exclusion_lines=0)
        # The two string files take turns too, so that a drift in the machine's state meets both.
        store_trees = {}
        for records in (200, 20000 // scale):
            store_trees[records] = os.path.join(base, "store-%d" % records)
            generate(store_trees[records], records=records, **store_options)
        store_runs = {records: [] for records in store_trees}
        for _ in range(a.repeat):
            for records, tree in store_trees.items():
                store_runs[records].append(kaldero_run(kaldero, tree, work)[0])
        store_times = {records: statistics.median(v) for records, v in store_runs.items()}

        tree = os.path.join(base, "whole")
        generate(tree, files=200 // scale, lines=500, records=5000 // scale)
        sources = sorted(glob.glob(os.path.join(tree, "SRC", "*.C")))
        # The cases take turns, so that a change in the machine's load meets all of them.
        results = {"plain": [], "drawn": [], "xgettext": [], "copy": [], "durable": []}
        peaks = []
        for _ in range(a.repeat):
            seconds, peak = kaldero_run(kaldero, tree, work)
            results["plain"].append(seconds)
            peaks.append(peak)
            seconds, peak = kaldero_run(kaldero, tree, work, terminal=True)
            results["drawn"].append(seconds)
            peaks.append(peak)
            results["xgettext"].append(timed(
                ["xgettext", "--extract-all", "--no-location", "-o", "/dev/null"] + sources,
                tree)[0])
            results["copy"].append(copy_run(tree, work + "-copy")[0])
            results["durable"].append(durable_rewrite(tree, work + "-durable")[0])
        median = {k: statistics.median(v) for k, v in results.items()}
    finally:
        shutil.rmtree(base, ignore_errors=True)

    small, large = store_times[200], store_times[20000 // scale]
    plain, drawn, xgettext = median["plain"], median["drawn"], median["xgettext"]
    print("KALDERO benchmark (medians of %d runs%s) on %s"
          % (a.repeat, ", quick trees" if a.quick else "", machine()))
    print("  store, %d vs 200 records:      %.2fx  (%.3f s vs %.3f s; target <= 1.5)"
          % (20000 // scale, large / small, large, small))
    print("  /A run vs xgettext, no terminal:  %.2fx  (%.3f s vs %.3f s; target <= 2)"
          % (plain / xgettext, plain, xgettext))
    print("  /A run vs xgettext, pty drawn:    %.2fx  (%.3f s; target <= 2)"
          % (drawn / xgettext, drawn))
    print("  pty drawn vs no terminal:         %.2fx  (target <= 1.25)" % (drawn / plain))
    print("  /A run vs plain copy of the tree: %.2fx  (copy %.3f s)" % (plain / median["copy"],
                                                                     median["copy"]))
    print("  /A run vs durable rewrite:        %.2fx  (rewrite %.3f s: fsync, backup link, rename,"
          " fsync dir per file)" % (plain / median["durable"], median["durable"]))
    print("  peak memory of the /A run:        %.1f MB (target <= 64%s)"
          % (max(peaks) / 1024.0, "" if GNU_TIME else "; includes the forking Python"))


if __name__ == "__main__":
    main()
