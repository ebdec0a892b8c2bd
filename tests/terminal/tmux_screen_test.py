#!/usr/bin/env python3
"""The program on a real terminal: tmux runs /A over a copy of the sample tree.

What tmux shows after the run (characters and colours, read back with capture-pane -e) must be
what the program's own screen dump says it drew, and the terminal must be handed back with the
cursor visible on the line below the 25th row: on a terminal of 25 rows a new line scrolled in
(the frame's first row then stands in the history), on a taller one row 26, so that the shell's
prompt stands below the frame. Without colour, on a small window and on a dumb terminal the program
must fall back as documented. Under an interactive shell: a read held on a slow disk still shows
the whole screen so far, Ctrl-Z hands the terminal back and fg draws it all again, and closing
the terminal ends the run the orderly way.

Usage: tmux_screen_test.py KALDERO_BINARY SAMPLE_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

KALDERO = None
SAMPLE = None

COLUMNS, ROWS = 80, 25
SMALL_NOTE = "kaldero: terminal smaller than 80x25, writing plain lines\n"

# PC colour order is blue-green-red, ANSI order red-green-blue; the map is its own inverse.
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "blink")

    def __init__(self, ch, fg, bg, bold, blink):
        self.ch, self.fg, self.bg, self.bold, self.blink = ch, fg, bg, bold, blink

    def coloured(self):
        return self.fg is not None or self.bg is not None or self.bold or self.blink

    def attribute(self):
        """The PC attribute byte this cell shows; the terminal's default colours count as 07."""
        fg = 7 if self.fg is None else self.fg
        if self.bold and fg < 8:
            fg += 8  # eight-colour terminals show bright foregrounds as bold
        bg = 0 if self.bg is None else self.bg
        return fg | (bg & 7) << 4 | (0x80 if self.blink else 0)


def apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in re.split(r"[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            state.update(fg=None, bg=None, bold=False, blink=False)
        elif code == 1:
            state["bold"] = True
        elif code == 22:
            state["bold"] = False
        elif code in (5, 6):
            state["blink"] = True
        elif code == 25:
            state["blink"] = False
        elif 30 <= code <= 37:
            state["fg"] = PC_OF_ANSI[code - 30]
        elif 90 <= code <= 97:
            state["fg"] = PC_OF_ANSI[code - 90] + 8
        elif code == 39:
            state["fg"] = None
        elif 40 <= code <= 47:
            state["bg"] = PC_OF_ANSI[code - 40]
        elif 100 <= code <= 107:
            state["bg"] = PC_OF_ANSI[code - 100] + 8
        elif code == 49:
            state["bg"] = None
        elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            colour = PC_OF_ANSI[n & 7] + (n & 8) if n < 16 else None
            state["fg" if code == 38 else "bg"] = colour
            i += 2
        i += 1


def parse_capture(text):
    """capture-pane -p -e -N output as rows of cells; the colour state runs on across lines."""
    state = dict(fg=None, bg=None, bold=False, blink=False)
    grid = []
    for line in text.split("\n")[:ROWS]:
        row = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                apply_sgr(m.group(1), state)
                pos = m.end()
                continue
            row.append(Cell(line[pos], **state))
            pos += 1
        grid.append(row)
    return grid


def parse_dump(text):
    lines = text.split("\n")
    chars = lines[:ROWS]
    attrs = [[int(line[i:i + 2], 16) for i in range(0, 2 * COLUMNS, 2)]
             for line in lines[ROWS + 1:2 * ROWS + 1]]
    return chars, attrs


class Tmux:
    """A private tmux server with one window of the given size, killed at the end."""

    def __init__(self, workdir, width, height):
        self.socket = "kaldero-test-%d-%d" % (os.getpid(), int(time.monotonic() * 1000))
        self.conf = os.path.join(workdir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\n"
                    "set -g status off\n"
                    "set -g history-limit 100\n")
        self.width, self.height = width, height

    def __call__(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", self.conf, *args],
                              check=True, capture_output=True, text=True).stdout

    def start(self, command):
        self("new-session", "-d", "-s", "run", "-x", str(self.width), "-y", str(self.height),
             command)

    def cursor(self):
        """[column, row, visible], counted from 0."""
        return self("display", "-p", "-t", "run", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()

    def capture(self, history=0):
        """The pane as capture-pane -e shows it, behind the last `history` lines of its history."""
        return self("capture-pane", "-p", "-e", "-N", "-S", str(-history), "-t", "run")

    def settled(self, history=1):
        """The pane capture and the cursor once they stay the same for a while: tmux may not
        have taken in the last bytes yet (a loaded CI machine). A run's end on a pane of 25
        rows scrolls the frame's first row into the history: the capture starts with it."""
        seen = None
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.25)
            now = (self.capture(history), self.cursor())
            if now == seen or time.monotonic() > deadline:
                return now
            seen = now

    def kill(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class TreeCase(unittest.TestCase):
    """A fresh copy of the sample tree, its first run done, and the program's screen dump."""

    def fresh_tree(self):
        self.work = tempfile.mkdtemp(prefix="kaldero-tmux-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.tree = os.path.join(self.work, "tree")
        shutil.copytree(SAMPLE, self.tree)
        # The first run records the dates; only then does /A convert.
        first = subprocess.run([KALDERO, "/I"], cwd=self.tree, capture_output=True)
        self.assertEqual(first.returncode, 0, first.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.tree, "CFILES.DAT")))

    def read_dump(self):
        with open(os.path.join(self.work, "dump.txt"), encoding="utf-8") as f:
            return parse_dump(f.read())

    def assert_characters_match(self, grid, chars):
        self.assertEqual(len(grid), ROWS)
        for r in range(ROWS):
            shown = "".join(c.ch for c in grid[r])
            self.assertEqual(shown.ljust(COLUMNS), chars[r], "row %d" % (r + 1))

    def assert_cells_match(self, grid, chars, attrs, rows=range(1, ROWS + 1)):
        """Every cell of the rows has the character and the colours of the dump (capture -N
        keeps trailing blanks)."""
        self.assertEqual(len(grid), ROWS)
        for row in rows:
            r = row - 1
            shown = "".join(c.ch for c in grid[r])
            self.assertEqual(shown, chars[r], "row %d" % row)
            for c in range(COLUMNS):
                self.assertEqual("%02X" % grid[r][c].attribute(), "%02X" % attrs[r][c],
                                 "cell (%d,%d) %r" % (c + 1, row, chars[r][c]))


class TerminalRun(TreeCase):
    def run_under_tmux(self, width=COLUMNS, height=ROWS, env=None):
        """Runs /A in a tmux window over a fresh copy of the sample tree; returns (pane capture,
        cursor as [x, y, visible], standard error, exit code)."""
        self.fresh_tree()
        tmux = Tmux(self.work, width, height)
        self.addCleanup(tmux.kill)
        settings = {"KALDERO_SCREEN_DUMP": os.path.join(self.work, "dump.txt")}
        settings.update(env or {})
        assignments = " ".join(shlex.quote("%s=%s" % kv) for kv in settings.items())
        rc_file = os.path.join(self.work, "rc")
        # The pane stays open (sleeping, drawing nothing) so that its last picture can be read.
        # A hung run is killed after 60 s (SIGKILL: it may not be in a state to take a signal).
        command = ("cd %s && env -u NO_COLOR %s timeout --foreground -s KILL 60 %s /A 2>%s; "
                   "echo $? >%s.part && mv %s.part %s; "
                   "exec sleep 120") % (
            shlex.quote(self.tree), assignments, shlex.quote(KALDERO),
            shlex.quote(os.path.join(self.work, "stderr")),
            shlex.quote(rc_file), shlex.quote(rc_file), shlex.quote(rc_file))
        tmux.start(command)
        self.assertEqual(tmux("display", "-p", "-t", "run", "#{pane_width}x#{pane_height}").strip(),
                         "%dx%d" % (width, height))
        deadline = time.monotonic() + 90
        while not os.path.exists(rc_file):
            self.assertLess(time.monotonic(), deadline, "the run did not end")
            time.sleep(0.05)
        capture, cursor = tmux.settled()
        with open(os.path.join(self.work, "stderr"), encoding="utf-8") as f:
            errors = f.read()
        with open(rc_file) as f:
            code = int(f.read())
        return capture, cursor, errors, code

    def test_colour_screen_matches_the_dump_and_the_terminal_is_given_back(self):
        capture, cursor, errors, code = self.run_under_tmux()
        self.assertEqual(code, 0)
        self.assertEqual(errors, "")
        grid = parse_capture(capture)
        chars, attrs = self.read_dump()
        self.assert_cells_match(grid, chars, attrs)

        # And the dump itself shows the layout: this guards against both sides going wrong alike.
        def text(column, row, length):
            return chars[row - 1][column - 1:column - 1 + length]

        known = [
            # (column, row, text, attribute)
            (1, 1, "╔", 0x03), (79, 24, "╝", 0x03), (1, 12, "║", 0x03),       # frame, cyan
            (6, 2, "┌", 0x0E), (74, 7, "┘", 0x0E),                              # banner box
            (12, 3, "KALDERO v5.15b", 0x0B),                                    # banner line
            (6, 8, "get_stringx(4,XXXX)", 0x1E),                                # status fields
            (45, 8, "Operational Mode: All Files", 0x1E),
            (6, 10, "Processing C File  : CHAT.C", 0x1E),
            (6, 12, "Processing STR File: MODS.STR", 0x1E),
            (45, 12, "          WAITING!", 0x1E),
            (45, 10, "Reading Line", 0x1A),
            (25, 13, "Comments", 0x02),                                         # indicators
            (2, 14, "┌", 0x09), (78, 23, "┘", 0x09),                            # window box
            (3, 21, "GFILES\\ so the changes will take affect.", 0x84),        # reminder, blinking
        ]
        for column, row, expected, attribute in known:
            self.assertEqual(text(column, row, len(expected)), expected, (column, row))
            for c in range(column, column + len(expected)):
                self.assertEqual(grid[row - 1][c - 1].attribute(), attribute, (c, row, expected))
        # Message window lines: the progress messages are yellow on black.
        window = [text(3, row, 75).rstrip() for row in range(15, 23)]
        self.assertIn("Writing Database...", window)
        row = 15 + window.index("Writing Database...")
        self.assertEqual(grid[row - 1][2].attribute(), 0x0E)

        # Given back: cursor shown at column 1 of the line below the frame (tmux counts from 0).
        self.assertEqual(cursor, ["0", "24", "1"])

    def test_no_color_and_monochrome_terminals_get_the_same_characters_without_colour(self):
        for name, env in [("NO_COLOR", {"NO_COLOR": "1"}), ("TERM=xterm-mono", {"TERM": "xterm-mono"})]:
            with self.subTest(name):
                capture, cursor, errors, code = self.run_under_tmux(env=env)
                self.assertEqual(code, 0)
                self.assertEqual(errors, "")
                grid = parse_capture(capture)
                chars, _ = self.read_dump()
                self.assert_characters_match(grid, chars)
                coloured = [(c + 1, r + 1) for r in range(ROWS) for c in range(len(grid[r]))
                            if grid[r][c].coloured()]
                self.assertEqual(coloured, [], "cells drawn with colour, bold or blink")
                self.assertEqual(cursor, ["0", "24", "1"])

    def test_small_window_and_dumb_terminal_get_plain_lines(self):
        cases = [
            # (name, width, height, env, note on standard error)
            ("79x25", 79, 25, {}, SMALL_NOTE),
            ("80x24", 80, 24, {}, SMALL_NOTE),
            ("TERM=dumb", 80, 25, {"TERM": "dumb"}, ""),
        ]
        for name, width, height, env, note in cases:
            with self.subTest(name):
                capture, _, errors, code = self.run_under_tmux(width, height, env)
                self.assertEqual(code, 0)
                self.assertEqual(errors, note)
                self.assertNotIn("\x1b", capture.replace("\x1b[m", ""),
                                 "no colour may reach a plain terminal")
                lines = [line.rstrip() for line in SGR.sub("", capture).split("\n")]
                # Messages arrive as plain lines, one per message; nothing of the frame is drawn.
                self.assertIn("Finished processing CHAT.C.", lines)
                self.assertIn("Writing Database...", lines)
                self.assertFalse(any("║" in line or "╔" in line for line in lines))
                # The dump still holds the full screen.
                chars, _ = self.read_dump()
                self.assertEqual(chars[0][0], "╔")


def tree_files(root):
    """Every file of a tree after a run, as bytes, with what depends on the clock masked: the
    time in the header comment of a converted source, and the dates in CFILES.DAT. The log is
    left out."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative == "KALDERO.LOG":
                continue
            with open(path, "rb") as f:
                data = f.read()
            if relative == "CFILES.DAT":
                data = b"\n".join(line.split(b" ")[-1] for line in data.splitlines())
            else:
                data = re.sub(rb"on [0-9/]+ [ 0-9:]+\*\*\*/", b"on <clock> ***/", data, count=1)
            files[relative] = data
    return files


class InteractiveShell(TreeCase):
    """Runs /A from an interactive bash in a tmux window, the way an operator does, with the
    first read of SYSOPF.C held (the program's test hook for a slow disk). Before the hold the
    run has converted BBSUTL.C, NEWUSER.C and MSGBASE.C and logged their messages."""

    HELD = "SYSOPF.C"

    @classmethod
    def setUpClass(cls):
        # The same run without a terminal and without the hold: its files are what every run
        # here must end with, its plain lines what the message window shows, in order.
        cls.reference = tempfile.mkdtemp(prefix="kaldero-tmux-reference-")
        tree = os.path.join(cls.reference, "tree")
        shutil.copytree(SAMPLE, tree)
        subprocess.run([KALDERO, "/I"], cwd=tree, capture_output=True, check=True)
        run = subprocess.run([KALDERO, "/A"], cwd=tree, capture_output=True, check=True)
        cls.reference_files = tree_files(tree)
        cls.window_lines = run.stdout.decode("utf-8").splitlines()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.reference, True)

    def start_shell(self, hold_ms):
        self.fresh_tree()
        os.remove(os.path.join(self.tree, "KALDERO.LOG"))
        self.rc_file = os.path.join(self.work, "rc")
        self.log_file = os.path.join(self.tree, "KALDERO.LOG")
        script = os.path.join(self.work, "run.sh")
        with open(script, "w") as f:
            f.write("cd %s && env -u NO_COLOR KALDERO_SCREEN_DUMP=%s KALDERO_TEST_HOLD_READ=%s:%d "
                    "timeout --foreground -s KILL 60 %s /A 2>%s\n"
                    "echo $? >%s.part && mv %s.part %s\n"
                    "exec sleep 120\n" % (
                        shlex.quote(self.tree), shlex.quote(os.path.join(self.work, "dump.txt")),
                        self.HELD, hold_ms, shlex.quote(KALDERO),
                        shlex.quote(os.path.join(self.work, "stderr")),
                        shlex.quote(self.rc_file), shlex.quote(self.rc_file),
                        shlex.quote(self.rc_file)))
        self.tmux = Tmux(self.work, COLUMNS, ROWS)
        self.addCleanup(self.tmux.kill)
        self.tmux.start("env PS1='$ ' bash --norc --noprofile -i")
        self.tmux("send-keys", "-t", "run", "sh " + shlex.quote(script), "Enter")
        self.started = time.monotonic()

    def log_lines(self):
        try:
            with open(self.log_file, "rb") as f:
                return f.read().decode("cp437").replace("\r\n", "\n").splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, what, condition, seconds=20):
        deadline = time.monotonic() + seconds
        while not condition():
            self.assertLess(time.monotonic(), deadline, "waited in vain for " + what)
            time.sleep(0.02)

    def run_stopped(self):
        """Whether the program working in this test's tree is stopped (state T)."""
        tree = os.path.realpath(self.tree)
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if (os.readlink("/proc/%s/cwd" % pid) != tree or
                        os.path.realpath(os.readlink("/proc/%s/exe" % pid)) != os.path.realpath(KALDERO)):
                    continue
                with open("/proc/%s/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] == "T"
            except OSError:
                continue
        return False

    def window_rows(self, grid):
        return ["".join(c.ch for c in grid[row - 1][2:77]).rstrip() for row in range(15, 23)]

    def wait_for_the_hold(self):
        """Until the run is in the held read: MSGBASE.C is done and the window shows its
        separator last (the log gathers the lines of files not yet in place)."""
        before_wait = self.window_lines[:self.window_lines.index("Processing " + self.HELD + ".")]
        shown = [line[:75] for line in before_wait[-8:]]
        self.wait_for("the held read", lambda: self.window_rows(self.capture()) == shown)
        time.sleep(0.3)  # drawing a frame the limit held back takes a thirtieth of that

    def capture(self):
        return parse_capture(self.tmux.capture())

    def wait_for_the_end(self):
        self.wait_for("the end of the run", lambda: os.path.exists(self.rc_file), 60)
        with open(self.rc_file) as f:
            code = int(f.read())
        capture, cursor = self.tmux.settled()
        return code, parse_capture(capture), cursor

    def test_a_held_read_shows_the_whole_frame_and_every_message_before_it(self):
        # Long enough that a machine busy with other tests still captures during the hold.
        self.start_shell(hold_ms=6000)
        self.wait_for_the_hold()
        grid = self.capture()
        # Still waiting: SYSOPF.C has not been opened for its conversion yet.
        self.assertNotIn("Processing SYSOPF.C.", self.log_lines())
        self.assertFalse(os.path.exists(self.rc_file))

        code, _, _ = self.wait_for_the_end()
        self.assertEqual(code, 0)
        chars, attrs = self.read_dump()
        # The frame, the banner and the window's box are what the run ends with.
        self.assert_cells_match(grid, chars, attrs, rows=[1, 2, 3, 4, 5, 6, 7, 14, 23, 24])
        # The window holds the eight messages before the wait, oldest first.
        before_wait = self.window_lines[:self.window_lines.index("Processing SYSOPF.C.")]
        window = self.window_rows(grid)
        self.assertEqual(window, [line[:75] for line in before_wait[-8:]])
        # MSGBASE.C's block ends the window: its summary, then the separator.
        self.assertTrue(window[-1].startswith("-----"), window)
        self.assertTrue(window[-2].startswith("  > NEW MODS.STR"), window)

    def test_ctrl_z_hands_the_terminal_back_and_fg_draws_the_whole_screen_again(self):
        self.start_shell(hold_ms=6000)
        self.wait_for_the_hold()
        self.tmux("send-keys", "-t", "run", "C-z")
        self.wait_for("the shell's report of the stop",
                      lambda: any("Stopped" in "".join(c.ch for c in row) for row in self.capture()))
        # The shell reports the stop of the script that started the run, which stops at once,
        # and may print its prompt before the run has handed the terminal back (cursor to row
        # 24): a fresh prompt once the run itself is stopped.
        self.wait_for("the run's own stop", self.run_stopped)
        self.tmux("send-keys", "-t", "run", "Enter")
        # The shell has a visible cursor, and what is typed at its prompt shows without colour:
        # the attributes were reset (the ^Z the terminal echoed came before they could be).
        self.tmux("send-keys", "-t", "run", "-l", "typed")
        row_text = lambda row: "".join(c.ch for c in row)
        self.wait_for("the typed text", lambda: any("$ typed" in row_text(row) for row in self.capture()))
        self.assertEqual(self.tmux.cursor()[2], "1")
        for row in self.capture():
            at = row_text(row).find("$ typed")
            if at >= 0:
                self.assertFalse(any(c.coloured() for c in row[at:at + 7]), "attributes left set")
        self.tmux("send-keys", "-t", "run", "C-u")

        # A resize during the stop: tmux reflows what the window shows.
        self.tmux("resize-window", "-t", "run", "-x", "60", "-y", "20")
        time.sleep(0.2)
        self.tmux("resize-window", "-t", "run", "-x", str(COLUMNS), "-y", str(ROWS))
        time.sleep(0.2)
        self.tmux("send-keys", "-t", "run", "fg", "Enter")

        code, grid, cursor = self.wait_for_the_end()
        self.assertEqual(code, 0)
        with open(os.path.join(self.work, "stderr"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "")
        chars, attrs = self.read_dump()
        self.assert_cells_match(grid, chars, attrs)
        self.assertEqual(cursor, ["0", "24", "1"])
        self.assertEqual(tree_files(self.tree), self.reference_files)

    def test_closing_the_terminal_ends_the_run_the_orderly_way(self):
        self.start_shell(hold_ms=6000)
        before = tree_files(self.tree)
        with open(os.path.join(self.tree, "CFILES.DAT"), "rb") as f:
            database = f.read()
        self.wait_for_the_hold()
        # tmux and the shell each send the run a SIGHUP.
        self.tmux("kill-session", "-t", "run")
        separator = "=" * 74
        self.wait_for("the end of the log",
                      lambda: self.log_lines() and self.log_lines()[-1] == separator, 15)
        time.sleep(0.3)
        log = self.log_lines()
        self.assertEqual(log.count("Run interrupted by signal 1."), 1)
        self.assertEqual(log[-3], "Run interrupted by signal 1.")
        self.assertTrue(log[-2].startswith("Time to run: "), log[-2])
        self.assertEqual(log.count(separator), 1)

        # The database is not written; each source is whole: the one it was, or the one the
        # uninterrupted run made of it; no work file is left.
        with open(os.path.join(self.tree, "CFILES.DAT"), "rb") as f:
            self.assertEqual(f.read(), database)
        after = tree_files(self.tree)
        for name, data in after.items():
            self.assertFalse(name.upper().endswith(".TMP"), name)
            if name.upper().endswith(".C"):
                self.assertIn(data, (before[name], self.reference_files[name]), name)
        self.assertEqual(after["SRC/MSGBASE.C"], self.reference_files["SRC/MSGBASE.C"])
        self.assertEqual(after["SRC/SYSOPF.C"], before["SRC/SYSOPF.C"])


class PromptAfterTheRun(TreeCase):
    """The operator's shell after a run: its prompt stands below the frame, which it leaves
    whole, on a terminal of exactly 25 rows and on a bigger one."""

    def test_the_prompt_stands_below_the_frame(self):
        for width, height in [(COLUMNS, ROWS), (120, 40)]:
            with self.subTest("%dx%d" % (width, height)):
                self.fresh_tree()
                tmux = Tmux(self.work, width, height)
                self.addCleanup(tmux.kill)
                tmux.start("env PS1='$ ' bash --norc --noprofile -i")
                rc_file = os.path.join(self.work, "rc")
                command = "cd %s && env -u NO_COLOR KALDERO_SCREEN_DUMP=%s %s /A 2>%s; echo $? >%s" % (
                    shlex.quote(self.tree), shlex.quote(os.path.join(self.work, "dump.txt")),
                    shlex.quote(KALDERO), shlex.quote(os.path.join(self.work, "stderr")),
                    shlex.quote(rc_file))
                tmux("send-keys", "-t", "run", command, "Enter")
                deadline = time.monotonic() + 60
                while not os.path.exists(rc_file):
                    self.assertLess(time.monotonic(), deadline, "the run did not end")
                    time.sleep(0.05)
                # Only a pane of 25 rows scrolls: its frame begins with the last history line.
                scrolled = 1 if height == ROWS else 0
                capture, cursor = tmux.settled(history=scrolled)
                with open(rc_file) as f:
                    self.assertEqual(f.read().strip(), "0")
                lines = [SGR.sub("", line) for line in capture.split("\n")]
                chars, _ = self.read_dump()
                # Every row of the frame as drawn, nothing beside it.
                for r in range(ROWS):
                    self.assertEqual(lines[r][:COLUMNS], chars[r], "row %d" % (r + 1))
                    self.assertEqual(lines[r][COLUMNS:].strip(), "", "row %d" % (r + 1))
                self.assertEqual(chars[23][0], "╚")
                # The prompt on the line below the 25th row, the cursor behind it.
                self.assertEqual(lines[ROWS].rstrip(), "$", capture)
                self.assertEqual(cursor, ["2", str(ROWS - scrolled), "1"])


def main():
    global KALDERO, SAMPLE
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    KALDERO, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("tmux") is None:
        sys.exit("tmux is not installed (scripts/install-deps.sh installs it)")
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
