#!/usr/bin/env python3
"""Writes a synthetic, deterministic BBS tree for benchmarks and for comparing two builds.

The tree has the layout of a real one: KALDERO.CFG naming GFILES\\ and SRC\\, a BBSUTL.C with the
set_strings_fn statement, C files in SRC, the pick list, the three exclusion lists and a string
file in GFILES (fetched by the first converting run). CR LF line ends throughout. The same
options and seed always give the same bytes.

The defaults are the whole-run benchmark tree: 200 files of 500 lines, about 20,000 literals of
which a third repeat an earlier one, a 5,000-record string file and three exclusion lists of 50
lines that never match (so every search reads the whole list). The options for colour codes,
case variants, list hits and awkward lines make trees that reach the rarer paths.
"""
import argparse
import os
import random

WORDS = ("the user message board file sysop chat mail post read write upload download area "
         "menu option enter select quit help system access level validate name password phone "
         "city time date limit ratio credit door game list search new old scan forward reply "
         "delete edit view number account feedback network").split()

# Literals that must stay in the source: a format, an escape sequence, a short text.
KEPT = ("%d items, %s", "Line\\r\\n", "ab")

# Lines the scanner must take apart with care: comments around and inside literals, escaped
# quotes, character constants, a literal that already is a call, include and define lines, a
# comment that stays open over the next lines, and a line longer than the scanner takes.
AWKWARD = (
    '  pl("Read the rules at http://bbs.example//rules first.");',
    '  pl("Message posted.");  // pl("a comment, not code")',
    '  outstr("She said \\"hello\\" twice");',
    "  if (c == '\"') outstr(\"Quote typed by the user\");",
    '  /* outstr("inside a comment"); */ outstr("After the closed comment");',
    '  outstr(get_stringx(4,1)); outstr("Behind a call");',
    '#define PROMPT "Enter your choice"',
    '#include "fcns.h"',
    '  x("No", "Abort posting?");',
    '  strcpy(s, "Copied text for the sysop");',
    '  printf("%s", "Printed through a format");',
    '  outstr(L"Wide literal stays");',
    '  outstr("Unclosed literal at the end of the line',
    '/* A comment that stays open',
    '   outstr("Not moved: the comment is still open");',
    '*/',
    '  outstr("' + "Long " * 40 + '");',
)


def sentence(rng, min_words=2, max_words=8):
    n = rng.randint(min_words, max_words)
    text = " ".join(rng.choice(WORDS) for _ in range(n))
    return text[0].upper() + text[1:]


def with_colours(rng, text):
    """The text with a colour code (byte 3 and a digit) at a word boundary or two."""
    words = text.split(" ")
    for _ in range(rng.randint(1, 2)):
        i = rng.randrange(len(words))
        words[i] = "\x03" + str(rng.randint(0, 9)) + words[i]
    return " ".join(words)


def case_variant(rng, text):
    return "".join(c.swapcase() if c.isalpha() and rng.random() < 0.3 else c for c in text)


def write_crlf(path, lines):
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode("latin-1") + b"\r\n")


def string_file(path, records, blank_share, rng, record_length=100):
    """Returns the texts written (None for a blank record)."""
    texts = []
    with open(path, "wb") as f:
        f.write(b"\xff\xff" + bytes([record_length]))
        for i in range(records):
            if rng.random() < blank_share:
                f.write(bytes(record_length))
                texts.append(None)
            else:
                text = ("Stored %d: " % i + sentence(rng)).encode("latin-1")[: record_length - 1]
                f.write(text + bytes(record_length - len(text)))
                texts.append(text.decode("latin-1"))
    return texts


def exclusion_lists(root, lines, hits, hit_share, rng):
    """Lists of `lines` lines; a share of them names texts and callers the sources hold."""
    def pick(entries, hit_entries):
        out = []
        for i in range(lines):
            if hit_entries and rng.random() < hit_share:
                out.append(rng.choice(hit_entries))
            else:
                out.append(entries(i))
        return out

    texts = [t for t in hits if "\x03" not in t]
    write_crlf(os.path.join(root, "STR_STRS.EXC"),
               pick(lambda i: "Never matching text %d" % i, texts))
    write_crlf(os.path.join(root, "STR_CHRS.EXC"),
               pick(lambda i: "~never%d~" % i, [w for w in WORDS if len(w) > 5]))
    write_crlf(os.path.join(root, "STR_FUNC.EXC"),
               pick(lambda i: "nomatchfn%s" % chr(97 + i % 26) * (1 + i // 26),
                    ["pl", "strcpy", "sysoplog"]))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--files", type=int, default=200)
    p.add_argument("--lines", type=int, default=500)
    p.add_argument("--literal-lines", type=float, default=0.2,
                   help="share of lines that hold literals")
    p.add_argument("--literals-per-line", type=int, default=1)
    p.add_argument("--duplicates", type=float, default=0.33,
                   help="share of literals equal to an earlier one")
    p.add_argument("--keep", type=float, default=0.15,
                   help="share of literals that must stay (formats, escapes, short)")
    p.add_argument("--reuse", type=float, default=0.0,
                   help="share of literals equal to a record the string file already holds")
    p.add_argument("--colours", type=float, default=0.0,
                   help="share of new literals with colour codes (for /C)")
    p.add_argument("--case-variants", type=float, default=0.0,
                   help="share of duplicates that differ in case only (for /U)")
    p.add_argument("--awkward", type=float, default=0.0,
                   help="share of lines taken from a table of awkward lines")
    p.add_argument("--records", type=int, default=5000)
    p.add_argument("--blank-records", type=float, default=0.02)
    p.add_argument("--exclusion-lines", type=int, default=50)
    p.add_argument("--exclusion-hits", type=float, default=0.0,
                   help="share of exclusion lines that match something in the sources")
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()

    rng = random.Random(a.seed)
    root = a.dir
    os.makedirs(os.path.join(root, "SRC"), exist_ok=True)
    os.makedirs(os.path.join(root, "GFILES"), exist_ok=True)
    write_crlf(os.path.join(root, "KALDERO.CFG"), ["GFILES\\", "SRC\\"])
    write_crlf(os.path.join(root, "SRC", "BBSUTL.C"),
               ["#include \"vars.h\"", "void init_strings(void)", "{",
                "  set_strings_fn(4,languagedir,\"MODS.STR\",0);", "}"])

    # The string file comes first so that sources can reuse its texts; its own generator keeps
    # the bytes of the default tree independent of the options that draw from it.
    stored = string_file(os.path.join(root, "GFILES", "MODS.STR"), a.records, a.blank_records,
                         random.Random(a.seed + 1))
    stored = [t for t in stored if t]

    seen = []
    names = []
    for n in range(a.files):
        name = "F%04d.C" % n
        names.append(name)
        # Literals move only from inside a function body.
        lines = ["#include \"vardec.h\"", "#include \"fcns.h\"", "", "void part_%04d(void)" % n, "{"]
        while len(lines) < a.lines - 1:
            if a.awkward and rng.random() < a.awkward:
                lines.append(rng.choice(AWKWARD))
                continue
            if rng.random() >= a.literal_lines:
                lines.append("  x%d = y + %d;  /* plain code */" % (len(lines), len(lines)))
                continue
            parts = []
            for _ in range(a.literals_per_line):
                r = rng.random()
                if r < a.keep:
                    lit = rng.choice(KEPT)
                elif seen and r < a.keep + a.duplicates:
                    lit = rng.choice(seen)
                    if a.case_variants and rng.random() < a.case_variants:
                        lit = case_variant(rng, lit)
                elif stored and a.reuse and r < a.keep + a.duplicates + a.reuse:
                    lit = rng.choice(stored)
                else:
                    lit = sentence(rng) + " %d" % len(seen)
                    if a.colours and rng.random() < a.colours:
                        lit = with_colours(rng, lit)
                    seen.append(lit)
                parts.append('"%s"' % lit)
            # One call a literal: literals in two arguments of one call do not both move.
            lines.append("  " + " ".join("outstr(%s);" % p for p in parts))
        lines.append("}")
        write_crlf(os.path.join(root, "SRC", name), lines)
    write_crlf(os.path.join(root, "STR_FILE.LST"), names)
    if a.exclusion_lines > 0:
        exclusion_lists(root, a.exclusion_lines, seen, a.exclusion_hits, rng)


if __name__ == "__main__":
    main()
