#!/usr/bin/env python3
"""Whole-program benchmarks of KALDERO, each figure a ratio of times measured in this run.

  bench/bench.py [--kaldero build/kaldero] [--reference old/kaldero] [--repeat 5] [--quick] [--large-only]

Cases (each timed --repeat times on a fresh copy of its tree; medians reported):
  store      2,000 new literals against a string file of 20,000 records vs. one of 200
  whole run  /A over 200 files of 500 lines (about 20,000 literals, a third duplicates),
             a 5,000-record string file and three exclusion lists of 50 lines, without a
             terminal and drawn to an 80x25 pseudo-terminal; peers on the same C files:
             xgettext --extract-all, a plain copy of the tree, and a durable rewrite of the C
             files (write, fsync, the old file kept as a second name, rename, fsync of the
             directory: the least a run must do for each file it converts, so that a crash
             leaves each file old or new)
  mixed      the same tree with every second file's lines ending in LF alone and every third
             file's name in lower case, against xgettext on it
  dirty      the whole run while another process holds 300 MB of unwritten data on the same
             file system, against the quiet run
  reference  with --reference, another build's whole run (plain and with 300 MB unwritten
             elsewhere, and over the 800 files of "large"), taking turns with this one's,
             against this one's
  large      /A over 800 files of 125 lines (a third of the literals already in the string file)
             and a 20,000-record string file, against xgettext on them
  po         /E of a 20,000-record string file (the store case's) and /T of its msgen
             translation, each against msgcat reading and writing the same PO file
  --large-only runs the 800 files alone: the whole run against the files alone (grouped, below)
             and, with --reference, against the other build
  grouped    the files alone, over the 200 and the 800 files: each C file written anew beside
             itself with its backup name, flushed sixteen at a time in parallel and renamed
             over the old one (no scanning): what the files cost any program that keeps each
             of them old or new at every moment

Peak memory is read through GNU time when it is installed: the resource usage that Python sees
for its own children includes the Python process they were forked from.
"""
import argparse
import concurrent.futures
import ctypes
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


def kaldero_run(kaldero, template, work, terminal=False, dirty_beside=None):
    """A fresh copy of the tree, CFILES.DAT made by /I, then the timed /A run; with
    dirty_beside, 300 MB of unwritten data in that directory while the run is timed."""
    work = fresh_copy(template, work)
    subprocess.run([kaldero, "/I"], cwd=work, stdout=subprocess.DEVNULL, check=True)
    # Written after the copy was put on disk, so that it is still unwritten when the run starts.
    other = dirty_data(dirty_beside) if dirty_beside else None
    seconds, peak, code = timed([kaldero, "/A"], work, terminal)
    if other:
        os.remove(other)
        os.sync()
    if code != 0:
        sys.exit("kaldero /A ended with code %d in %s" % (code, work))
    return seconds, peak


def po_runs(kaldero, template, work, repeat):
    """/E and /T over the tree's string file, taking turns with msgcat on the same PO file:
    the medians of each."""
    work = fresh_copy(template, work)
    env = dict(os.environ, LC_ALL="C.utf8")
    subprocess.run([kaldero, "/E"], cwd=work, stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["msgen", "-o", "EN.PO", "MODS.POT"], cwd=work, env=env, check=True)
    times = {"export": [], "import": [], "msgcat": []}
    for _ in range(repeat):
        for case, args in (("export", [kaldero, "/E"]), ("import", [kaldero, "/T:EN.PO"]),
                           ("msgcat", ["msgcat", "-o", "CAT.PO", "EN.PO"])):
            seconds, _, code = timed(args, work)
            if code != 0:
                sys.exit("%s ended with code %d in %s" % (" ".join(args), code, work))
            times[case].append(seconds)
    return {case: statistics.median(v) for case, v in times.items()}


def mixed_copy(template, target):
    """The tree with every second C file's lines ending in LF alone and every third one's name in
    lower case (the list of files keeps the names as they were)."""
    shutil.copytree(template, target)
    folder = os.path.join(target, "SRC")
    names = sorted(n for n in os.listdir(folder) if n.startswith("F") and n.endswith(".C"))
    for i, name in enumerate(names):
        path = os.path.join(folder, name)
        if i % 2 == 1:
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data.replace(b"\r\n", b"\n"))
        if i % 3 == 2:
            os.rename(path, os.path.join(folder, name.lower()))
    return target


def dirty_data(folder, megabytes=300):
    """Another process's unwritten data on the file system: written, never flushed."""
    path = os.path.join(folder, "other-process.dat")
    block = b"\xA5" * (1 << 20)
    with open(path, "wb") as f:
        for _ in range(megabytes):
            f.write(block)
    return path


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


def grouped_rewrite(template, work, group=16):
    """The least a run's files cost the file system when they are flushed as KALDERO flushes them:
    each C file read and written anew beside itself (its write-back started at once) and given its
    backup name, then, for each group of sixteen, the new files pushed to the disk in parallel and
    renamed over the old ones, and the directory pushed once at the end. No text is scanned, so the time is what the
    files alone cost, for any program that must keep each file old or new at every moment."""
    work = fresh_copy(template, work)
    folder = os.path.join(work, "SRC")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".C"))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)
    libc = ctypes.CDLL(None, use_errno=True)
    start_write_back = getattr(libc, "sync_file_range", None)
    if start_write_back is not None:
        start_write_back.argtypes = [ctypes.c_int, ctypes.c_longlong, ctypes.c_longlong, ctypes.c_uint]
    start = time.perf_counter()
    for first in range(0, len(names), group):
        made = []
        for name in names[first:first + group]:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            temp = path[:-2] + ".TMP"
            fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            os.write(fd, data)
            if start_write_back is not None:
                start_write_back(fd, 0, 0, 2)  # SYNC_FILE_RANGE_WRITE
            os.link(path, path[:-2] + ".ORG")
            made.append((fd, temp, path))
        list(pool.map(lambda m: os.fdatasync(m[0]), made))
        for fd, temp, path in made:
            os.close(fd)
            os.rename(temp, path)
    directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(directory)
    os.close(directory)
    seconds = time.perf_counter() - start
    pool.shutdown()
    return seconds, 0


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


def large_only(kaldero, reference, repeat, scale):
    """The 800 files alone: the whole run, the files alone flushed as a run flushes them, and the
    reference's run, taking turns."""
    base = tempfile.mkdtemp(prefix="kaldero-bench-")
    try:
        large = os.path.join(base, "large")
        generate(large, files=800 // scale, lines=125, reuse=0.3, records=20000 // scale)
        work = os.path.join(base, "work")
        runs = {"large": [], "grouped": [], "reference": []}
        for _ in range(repeat):
            runs["large"].append(kaldero_run(kaldero, large, work)[0])
            runs["grouped"].append(grouped_rewrite(large, work + "-grouped")[0])
            if reference:
                runs["reference"].append(kaldero_run(reference, large, work)[0])
    finally:
        shutil.rmtree(base, ignore_errors=True)
    median = {k: statistics.median(v) for k, v in runs.items() if v}
    print("KALDERO benchmark, %d files only (medians of %d runs) on %s" % (800 // scale, repeat, machine()))
    print("  /A run vs the files alone:        %.2fx  (%.3f s vs %.3f s)"
          % (median["large"] / median["grouped"], median["large"], median["grouped"]))
    if reference:
        print("  this build vs the reference:      %.2fx  (%.3f s vs %.3f s)"
              % (median["large"] / median["reference"], median["large"], median["reference"]))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kaldero", default=os.path.join(HERE, "..", "build", "kaldero"))
    p.add_argument("--reference", help="another build of kaldero to time beside this one")
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--quick", action="store_true", help="smaller trees, for a smoke test")
    p.add_argument("--large-only", action="store_true",
                   help="only the 800 files: the whole run against the files alone (and the reference)")
    a = p.parse_args()
    kaldero = os.path.abspath(a.kaldero)
    reference = os.path.abspath(a.reference) if a.reference else None
    if not os.access(kaldero, os.X_OK):
        sys.exit("no kaldero binary at %s (build it, or name it with --kaldero)" % kaldero)
    if shutil.which("xgettext") is None:
        sys.exit("xgettext (GNU gettext) is needed as the peer")
    scale = 10 if a.quick else 1
    if a.large_only:
        large_only(kaldero, reference, a.repeat, scale)
        return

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
        po_times = po_runs(kaldero, store_trees[20000 // scale], work + "-po", a.repeat)

        tree = os.path.join(base, "whole")
        generate(tree, files=200 // scale, lines=500, records=5000 // scale)
        sources = sorted(glob.glob(os.path.join(tree, "SRC", "*.C")))
        mixed = mixed_copy(tree, os.path.join(base, "mixed"))
        mixed_sources = sorted(glob.glob(os.path.join(mixed, "SRC", "*.[Cc]")))
        large = os.path.join(base, "large")
        generate(large, files=800 // scale, lines=125, reuse=0.3, records=20000 // scale)
        large_sources = sorted(glob.glob(os.path.join(large, "SRC", "*.C")))

        def xgettext(files, cwd):
            return timed(["xgettext", "--extract-all", "--no-location", "-o", "/dev/null"] + files,
                         cwd)[0]

        # The cases take turns, so that a change in the machine's load meets all of them.
        results = {k: [] for k in ("plain", "drawn", "xgettext", "copy", "durable", "mixed",
                                   "mixed xgettext", "dirty", "large", "large xgettext",
                                   "reference", "reference dirty", "large reference", "grouped",
                                   "large grouped")}
        peaks = []
        large_peaks = []
        for _ in range(a.repeat):
            seconds, peak = kaldero_run(kaldero, tree, work)
            results["plain"].append(seconds)
            peaks.append(peak)
            results["xgettext"].append(xgettext(sources, tree))
            seconds, peak = kaldero_run(kaldero, tree, work, terminal=True)
            results["drawn"].append(seconds)
            peaks.append(peak)
            results["mixed"].append(kaldero_run(kaldero, mixed, work)[0])
            results["mixed xgettext"].append(xgettext(mixed_sources, mixed))
            results["dirty"].append(kaldero_run(kaldero, tree, work, dirty_beside=base)[0])
            if a.reference:
                results["reference"].append(kaldero_run(reference, tree, work)[0])
                results["reference dirty"].append(
                    kaldero_run(reference, tree, work, dirty_beside=base)[0])
            seconds, peak = kaldero_run(kaldero, large, work)
            results["large"].append(seconds)
            large_peaks.append(peak)
            results["large xgettext"].append(xgettext(large_sources, large))
            if a.reference:
                results["large reference"].append(kaldero_run(reference, large, work)[0])
            results["grouped"].append(grouped_rewrite(tree, work + "-grouped")[0])
            results["large grouped"].append(grouped_rewrite(large, work + "-large-grouped")[0])
            results["copy"].append(copy_run(tree, work + "-copy")[0])
            results["durable"].append(durable_rewrite(tree, work + "-durable")[0])
        median = {k: statistics.median(v) for k, v in results.items() if v}
    finally:
        shutil.rmtree(base, ignore_errors=True)

    small, large = store_times[200], store_times[20000 // scale]
    plain, drawn, xgettext = median["plain"], median["drawn"], median["xgettext"]
    print("KALDERO benchmark (medians of %d runs%s) on %s"
          % (a.repeat, ", quick trees" if a.quick else "", machine()))
    print("  store, %d vs 200 records:      %.2fx  (%.3f s vs %.3f s; target <= 1.5)"
          % (20000 // scale, large / small, large, small))
    print("  /E of %d records vs msgcat:     %.2fx  (%.3f s vs %.3f s; target <= 2.0)"
          % (20000 // scale, po_times["export"] / po_times["msgcat"], po_times["export"], po_times["msgcat"]))
    print("  /T of its translation vs msgcat:  %.2fx  (%.3f s; target <= 2.0)"
          % (po_times["import"] / po_times["msgcat"], po_times["import"]))
    print("  /A run vs xgettext, no terminal:  %.2fx  (%.3f s vs %.3f s; target <= 1.0)"
          % (plain / xgettext, plain, xgettext))
    print("  same, CR LF and LF, mixed case:   %.2fx  (%.3f s vs %.3f s; target <= 1.0)"
          % (median["mixed"] / median["mixed xgettext"], median["mixed"], median["mixed xgettext"]))
    print("  300 MB unwritten elsewhere:       %.2fx  the quiet run (%.3f s; target <= 1.3)"
          % (median["dirty"] / plain, median["dirty"]))
    print("  %d files, %d records vs xgettext: %.2fx  (%.3f s vs %.3f s; target <= the 200-file ratio)"
          % (800 // scale, 20000 // scale, median["large"] / median["large xgettext"],
             median["large"], median["large xgettext"]))
    if reference:
        print("  this build vs the reference:      %.2fx  quiet (%.3f s vs %.3f s), %.2fx with 300 MB"
              " unwritten elsewhere (%.3f s)"
              % (plain / median["reference"], plain, median["reference"],
                 median["dirty"] / median["reference dirty"], median["reference dirty"]))
        print("  same at %d files:                 %.2fx  (%.3f s vs %.3f s)"
              % (800 // scale, median["large"] / median["large reference"], median["large"],
                 median["large reference"]))
    print("  /A run vs xgettext, pty drawn:    %.2fx  (%.3f s)" % (drawn / xgettext, drawn))
    print("  pty drawn vs no terminal:         %.2fx  (target <= 1.1)" % (drawn / plain))
    print("  /A run vs plain copy of the tree: %.2fx  (copy %.3f s)" % (plain / median["copy"],
                                                                     median["copy"]))
    print("  /A run vs durable rewrite:        %.2fx  (rewrite %.3f s: fsync, backup link, rename,"
          " fsync dir per file)" % (plain / median["durable"], median["durable"]))
    print("  files alone, flushed as a run does: %.3f s at %d files, %.3f s at %d (%.2fx, %.2fx"
          " xgettext)" % (median["grouped"], 200 // scale, median["large grouped"], 800 // scale,
                          median["grouped"] / xgettext,
                          median["large grouped"] / median["large xgettext"]))
    print("  peak memory of the /A run:        %.1f MB, %.1f MB at %d files (target <= 32%s)"
          % (max(peaks) / 1024.0, max(large_peaks) / 1024.0, 800 // scale,
             "" if GNU_TIME else "; includes the forking Python"))


if __name__ == "__main__":
    main()
