#!/usr/bin/env python3
"""Writes a synthetic, deterministic BBS tree for benchmarks.

The tree has the layout of a real one: KALDERO.CFG naming GFILES\\ and SRC\\, a BBSUTL.C with the
set_strings_fn statement, C files in SRC, the pick list, the three exclusion lists and a string
file in GFILES (fetched by the first converting run). CR LF line ends throughout.
"""
import argparse
import os
import random
import struct

WORDS = ("the user message board file sysop chat mail post read write upload download area "
         "menu option enter select quit help system access level validate name password phone "
         "city time date limit ratio credit door game list search new old scan forward reply "
         "delete edit view number account feedback network").split()


# Literals that must stay in the source: a format, an escape sequence, a short text.
KEPT = ("%d items, %s", "Line\\r\\n", "ab")


def sentence(rng, min_words=2, max_words=8):
    n = rng.randint(min_words, max_words)
    text = " ".join(rng.choice(WORDS) for _ in range(n))
    return text[0].upper() + text[1:]


def write_crlf(path, lines):
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode("latin-1") + b"\r\n")


def string_file(path, records, blank_share, rng, record_length=100):
    with open(path, "wb") as f:
        f.write(b"\xff\xff" + bytes([record_length]))
        for i in range(records):
            if rng.random() < blank_share:
                f.write(bytes(record_length))
            else:
                text = ("Stored %d: " % i + sentence(rng)).encode("latin-1")[: record_length - 1]
                f.write(text + bytes(record_length - len(text)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--files", type=int, default=200)
    p.add_argument("--lines", type=int, default=500)
    p.add_argument("--literal-lines", type=float, default=0.2,
                   help="share of lines that hold literals")
    p.add_argument("--literals-per-line", type=int, default=1)
    p.add_argument("--duplicates", type=float, default=0.33)
    p.add_argument("--keep", type=float, default=0.15,
                   help="share of literals that must stay (formats, escapes, short)")
    p.add_argument("--records", type=int, default=5000)
    p.add_argument("--blank-records", type=float, default=0.02)
    p.add_argument("--exclusion-lines", type=int, default=50)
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

    seen = []
    names = []
    for n in range(a.files):
        name = "F%04d.C" % n
        names.append(name)
        lines = ["#include \"vardec.h\"", "#include \"fcns.h\"", ""]
        while len(lines) < a.lines:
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
                else:
                    lit = sentence(rng) + " %d" % len(seen)
                    seen.append(lit)
                parts.append('"%s"' % lit)
            lines.append("  outstr(%s);" % ", ".join(parts))
        write_crlf(os.path.join(root, "SRC", name), lines)
    write_crlf(os.path.join(root, "STR_FILE.LST"), names)

    write_crlf(os.path.join(root, "STR_STRS.EXC"),
               ["Never matching text %d" % i for i in range(a.exclusion_lines)])
    write_crlf(os.path.join(root, "STR_CHRS.EXC"),
               ["~never%d~" % i for i in range(a.exclusion_lines)])
    write_crlf(os.path.join(root, "STR_FUNC.EXC"),
               ["nomatchfn%s" % chr(97 + i % 26) * (1 + i // 26) for i in range(a.exclusion_lines)])
    string_file(os.path.join(root, "GFILES", "MODS.STR"), a.records, a.blank_records, rng)


if __name__ == "__main__":
    main()
