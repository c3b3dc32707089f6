#!/usr/bin/env python3
"""Writes a linked ELF32 file (ET_EXEC, little-endian) of one symbol table
whose SYMBOLS symbols all name offset 1 of its string table, whose only NUL
after its first byte is its last: they share one name of BYTES - 2 bytes of
"x". Beside them one global object "v", 4 bytes at 1000 (hex), named after
that NUL. To standard output:

    make_elf.py functions SYMBOLS BYTES   the symbols are global functions
    make_elf.py objects SYMBOLS BYTES     global objects of 4 bytes at 2000
    make_elf.py tails SYMBOLS BYTES       the same objects, symbol i naming
                                          offset 1 + i: each a tail of the
                                          one before
"""
import struct
import sys


def section(kind, offset=0, size=0, link=0, entry=0):
    return struct.pack("<IIIIIIIIII", 0, kind, 0, 0, offset, size, link, 0, 1, entry)


def main():
    kind = {"functions": 2, "objects": 1, "tails": 1}[sys.argv[1]]
    spread = sys.argv[1] == "tails"
    count, size = int(sys.argv[2]), int(sys.argv[3])
    strings = b"\0" + b"x" * (size - 2) + b"\0" + b"v\0"
    symbols = bytearray(b"\0" * 16 + struct.pack("<IIIBBH", size, 0x1000, 4, 0x11, 0, 1))
    for i in range(count):
        symbols += struct.pack("<IIIBBH", 1 + (i if spread else 0), 0x2000, 4, 0x10 | kind, 0, 1)
    body = bytearray(b"\0" * 52)
    strings_offset = len(body)
    body += strings
    while len(body) % 4:
        body += b"\0"
    symbols_offset = len(body)
    body += symbols
    headers = [section(0), section(1, 52, 0), section(3, strings_offset, len(strings)),
               section(2, symbols_offset, len(symbols), 2, 16)]
    ident = b"\x7fELF\x01\x01\x01" + b"\0" * 9
    header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, len(body), 0, 52, 0, 0, 40,
                                 len(headers), 0)
    sys.stdout.buffer.write(header + bytes(body[52:]) + b"".join(headers))


main()
