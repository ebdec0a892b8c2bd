#!/usr/bin/env python3
"""The program on a real terminal: tmux runs /A over a copy of the sample tree.

What tmux shows after the run (characters and colours, read back with capture-pane -e) must be
what the program's own screen dump says it drew, and the terminal must be handed back with the
cursor visible on row 24. Without colour, on a small window and on a dumb terminal the program
must fall back as documented.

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
                    "set -g history-limit 0\n")
        self.width, self.height = width, height

    def __call__(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", self.conf, *args],
                              check=True, capture_output=True, text=True).stdout

    def start(self, command):
        self("new-session", "-d", "-s", "run", "-x", str(self.width), "-y", str(self.height),
             command)

    def kill(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class TerminalRun(unittest.TestCase):
    def fresh_tree(self):
        self.work = tempfile.mkdtemp(prefix="kaldero-tmux-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.tree = os.path.join(self.work, "tree")
        shutil.copytree(SAMPLE, self.tree)
        # The first run records the dates; only then does /A convert.
        first = subprocess.run([KALDERO, "/I"], cwd=self.tree, capture_output=True)
        self.assertEqual(first.returncode, 0, first.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.tree, "CFILES.DAT")))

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
        # tmux may not have taken in the last bytes yet (a loaded CI machine): read the pane
        # until it stays the same for a while.
        seen = None
        settle_deadline = time.monotonic() + 10
        while True:
            time.sleep(0.25)
            capture = tmux("capture-pane", "-p", "-e", "-N", "-t", "run")
            cursor = tmux("display", "-p", "-t", "run", "#{cursor_x} #{cursor_y} #{cursor_flag}")
            if (capture, cursor) == seen or time.monotonic() > settle_deadline:
                break
            seen = (capture, cursor)
        with open(os.path.join(self.work, "stderr"), encoding="utf-8") as f:
            errors = f.read()
        with open(rc_file) as f:
            code = int(f.read())
        return capture, cursor.split(), errors, code

    def read_dump(self):
        with open(os.path.join(self.work, "dump.txt"), encoding="utf-8") as f:
            return parse_dump(f.read())

    def assert_characters_match(self, grid, chars):
        self.assertEqual(len(grid), ROWS)
        for r in range(ROWS):
            shown = "".join(c.ch for c in grid[r])
            self.assertEqual(shown.ljust(COLUMNS), chars[r], "row %d" % (r + 1))

    def test_colour_screen_matches_the_dump_and_the_terminal_is_given_back(self):
        capture, cursor, errors, code = self.run_under_tmux()
        self.assertEqual(code, 0)
        self.assertEqual(errors, "")
        grid = parse_capture(capture)
        chars, attrs = self.read_dump()
        self.assert_characters_match(grid, chars)

        # Every cell tmux holds has the colours of the dump (capture -N keeps trailing blanks).
        for r in range(ROWS):
            self.assertEqual(len(grid[r]), COLUMNS, "row %d" % (r + 1))
            for c in range(COLUMNS):
                self.assertEqual("%02X" % grid[r][c].attribute(), "%02X" % attrs[r][c],
                                 "cell (%d,%d) %r" % (c + 1, r + 1, chars[r][c]))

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

        # Given back: cursor shown at column 1, row 24 (tmux counts from 0).
        self.assertEqual(cursor, ["0", "23", "1"])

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
                self.assertEqual(cursor, ["0", "23", "1"])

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
