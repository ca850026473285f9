#!/usr/bin/env python3
"""A plain-text log for the text benchmarks: lines of 80 characters and a
few of 200,000, about MEGABYTES (default 20) megabytes in all, with the
word "needle" once near its end.  Written to standard output.

    text_log.py [MEGABYTES]
"""
import sys


def main():
    size = int(float(sys.argv[1] if len(sys.argv) > 1 else "20") * 1024 * 1024)
    out = sys.stdout.buffer
    written = 0
    n = 0
    while written < size:
        if n % 25000 == 12345:
            line = ("x" * 199999) + "\n"
        elif written > size - 4096 and n % 7 == 0:
            line = "%08d needle in the last lines of the log, line %d" % (n, n)
            line = line[:79].ljust(79) + "\n"
            size = written  # one needle, then the end
        else:
            line = ("%08d INFO request served in %d ms from the worker pool " % (n, n % 997))
            line = line[:79].ljust(79, ".") + "\n"
        out.write(line.encode("ascii"))
        written += len(line)
        n += 1


if __name__ == "__main__":
    main()
