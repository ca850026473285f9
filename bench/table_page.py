#!/usr/bin/env python3
"""Writes a table-heavy HTML page of about MEGABYTES (default 2) to stdout:
tables of rows and cells, many of them holding tables two and three deep,
with spans, captions, alignments and running text, as listings and
reference pages lay them out."""
import random
import sys

WORDS = ("package version section maintainer priority depends suggests size "
         "the of and to in is for with on by an as at from this that which "
         "configuration documentation manual reference library interface").split()


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def cell_text(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return '<a href="#s%d">%s</a>' % (rng.randrange(1000), words(rng, rng.randint(1, 4)))
    if kind == 1:
        return "<b>%s</b> %s" % (words(rng, 2), words(rng, rng.randint(3, 12)))
    return words(rng, rng.randint(1, 18))


def table(rng, depth, out):
    border = " border" if rng.random() < 0.7 else ""
    out.append("<table%s>\n" % border)
    if rng.random() < 0.3:
        out.append("<caption>%s</caption>\n" % words(rng, 4))
    columns = rng.randint(2, 5)
    out.append("<tr>" + "".join("<th>%s" % words(rng, 1) for _ in range(columns)) + "\n")
    for _ in range(rng.randint(3, 8)):
        out.append("<tr%s>" % (' valign=top' if rng.random() < 0.2 else ""))
        column = 0
        while column < columns:
            span = 2 if column + 1 < columns and rng.random() < 0.1 else 1
            attrs = " colspan=2" if span == 2 else ""
            if rng.random() < 0.1:
                attrs += " align=right"
            out.append("<td%s>" % attrs)
            if depth < 3 and rng.random() < (0.25 if depth == 1 else 0.15):
                table(rng, depth + 1, out)
            else:
                out.append(cell_text(rng))
            column += span
        out.append("\n")
    out.append("</table>\n")


def main():
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    rng = random.Random(21)
    out = ["<html><head><title>Tables</title></head><body>\n"]
    size = 0
    section = 0
    while size < megabytes * 1024 * 1024:
        piece = ['<h2><a name="s%d">Section %d</a></h2>\n<p>%s\n' % (section, section, words(rng, 30))]
        table(rng, 1, piece)
        text = "".join(piece)
        out.append(text)
        size += len(text)
        section += 1
    out.append("</body></html>\n")
    sys.stdout.write("".join(out))


main()
