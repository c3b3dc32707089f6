#!/usr/bin/env python3
"""Writes a linked ELF32 file (ET_EXEC, little-endian) of one symbol table
that holds one entry as large as the table: sh_entsize = sh_size = BYTES.
The entry's first 16 bytes are a global object "v", 4 bytes at 1000 (hex);
the rest of it is zeros. To standard output:

    make_elf.py BYTES          the entry between the header and the tables
    make_elf.py BYTES tail     the entry last, and only its first 16 bytes
                               written: the file is to be extended with
                               zeros to its full size (a sparse file)

readelf refuses the entry size but reads the symbol.
"""
import struct
import sys


def section(kind, offset=0, size=0, link=0, entry=0):
    return struct.pack("<IIIIIIIIII", 0, kind, 0, 0, offset, size, link, 0, 1, entry)


def header(headers_offset, count):
    ident = b"\x7fELF\x01\x01\x01" + b"\0" * 9
    return ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, headers_offset, 0, 52, 0, 0,
                               40, count, 0)


def main():
    size = int(sys.argv[1])
    tail = sys.argv[2:] == ["tail"]
    strings = b"\0v\0\0"
    symbol = struct.pack("<IIIBBH", 1, 0x1000, 4, 0x11, 0, 1)
    out = sys.stdout.buffer
    if tail:
        strings_offset = 64
        headers_offset = strings_offset + len(strings)
        symbols = headers_offset + 4 * 40
        headers = [section(0), section(1, 52, 0), section(2, symbols, size, 3, size),
                   section(3, strings_offset, 3)]
        out.write(header(headers_offset, len(headers)).ljust(64, b"\0"))
        out.write(strings + b"".join(headers) + symbol)
        return
    symbols = 64
    strings_offset = symbols + size
    headers_offset = strings_offset + len(strings)
    headers = [section(0), section(1, 52, 0), section(2, symbols, size, 3, size),
               section(3, strings_offset, 3)]
    out.write(header(headers_offset, len(headers)).ljust(symbols, b"\0"))
    out.write(symbol)
    zeros = b"\0" * (1 << 20)
    left = size - 16
    while left > 0:
        out.write(zeros[:min(left, len(zeros))])
        left -= min(left, len(zeros))
    out.write(strings + b"".join(headers))


main()
