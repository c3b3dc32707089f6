#!/usr/bin/env python3
"""Writes the ELF files of the member_parts cases to standard output: linked
ELF32 files with debug information (../members_hostile/make_fixtures.py's
layout), in which one structure s (s.a, s.b, s.c[0..2]) is described and
the other symbols are not, so that they are listed whole.

    make_elf.py shared COUNT LENGTH   s, COUNT symbols that share one name of
                                      LENGTH bytes, "a.a.a...", held once in
                                      the string table, and "counter"
    make_elf.py names NAME...         s and one symbol of each NAME, 4 bytes
                                      apart from 2000 (hex) on

The same arguments give the same bytes, with any Python 3.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "members_hostile"))
import make_fixtures as f  # noqa: E402


def with_symbols(symbols):
    return f.one_unit(f.plain_types() + [f.variable("s", "s", 0x1000)], "<",
                      f.PLAIN + symbols)


def main():
    kind = sys.argv[1]
    if kind == "shared":
        count, length = int(sys.argv[2]), int(sys.argv[3])
        name = ("a." * length)[:length]
        # The shared name, then symbols of an empty name, each of which is
        # then pointed at the shared one: the file holds it once.
        symbols = [(name, 0x2000, 4)] + [("", 0x2000 + 4 * i, 4) for i in range(1, count)]
        data = bytearray(with_symbols(symbols + [("counter", 0xFE00, 2)]))
        # The symbol table comes first, at 52; its entry 1 is s, entry 2 the
        # shared name, whose string is at 3 ("\0s\0" before it).
        for i in range(3, count + 2):
            struct.pack_into("<I", data, 52 + 16 * i, 3)
        sys.stdout.buffer.write(bytes(data))
    elif kind == "names":
        names = sys.argv[2:]
        sys.stdout.buffer.write(with_symbols([(n, 0x2000 + 4 * i, 4) for i, n in enumerate(names)]))
    else:
        sys.exit("make_elf.py: unknown kind " + kind)


if __name__ == "__main__":
    main()
