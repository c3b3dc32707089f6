#!/usr/bin/env python3
"""Writes a linked ELF32 file (ET_EXEC, little-endian) of many symbol
tables, each linked to a string table of its own, with GAP bytes of padding
after each symbol table and after each string table (as a linker's 4-byte
alignment of sections leaves 1 to 3), to standard output.

    make_elf.py TABLES GAP

The layout of tests/e2e/cases/elf_many_tables/make_elf.py otherwise: table i
holds one global symbol, an object "v<i>" of 4 bytes at 1000 + 4i (hex) in
the first, the middle and the last table, a function "f<i>" in the others;
its string table is "\\0" and the name. The section count is in section 0's
sh_size. GAP 0 gives that file's bytes.
"""
import struct
import sys

HEADER_SIZE = 52


def section(kind, offset=0, size=0, link=0, entry=0, flags=0):
    return struct.pack("<IIIIIIIIII", 0, kind, flags, 0, offset, size, link, 0, 1, entry)


def main():
    tables, gap = int(sys.argv[1]), int(sys.argv[2])
    objects = {0, tables // 2, tables - 1}
    count = 2 + 2 * tables
    body = bytearray()
    headers = bytearray(section(0, size=count))
    headers += section(8, flags=3)  # .data: SHT_NOBITS
    for i in range(tables):
        name = (b"v%d" if i in objects else b"f%d") % i
        info = 1 << 4 | (1 if i in objects else 2)
        symbol = HEADER_SIZE + len(body)
        body += struct.pack("<IIIBBH", 1, 0x1000 + 4 * i, 4, info, 0, 1) + b"\0" * gap
        strings = HEADER_SIZE + len(body)
        body += b"\0" + name + b"\0" + b"\0" * gap
        headers += section(2, symbol, 16, 2 + 2 * i + 1, 16)  # SHT_SYMTAB
        headers += section(3, strings, len(name) + 2)  # SHT_STRTAB
    while len(body) % 4:
        body += b"\0"
    ident = b"\x7fELF" + bytes([1, 1, 1]) + b"\0" * 9
    header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, HEADER_SIZE + len(body), 0,
                                 HEADER_SIZE, 0, 0, 40, 0, 0)
    sys.stdout.buffer.write(header + bytes(body) + bytes(headers))


main()
