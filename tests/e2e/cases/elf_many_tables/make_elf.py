#!/usr/bin/env python3
"""Writes a linked ELF32 file (ET_EXEC, little-endian) of many symbol
tables, each linked to a string table of its own, to standard output.

    make_elf.py TABLES [one | GAP]

Table i holds one global symbol: an object "v<i>" of 4 bytes at 1000 + 4i
(hexadecimal) in the first, the middle and the last table, a function "f<i>"
in every other one. Its string table is "\\0" and the name, right after the
symbol. The file: the ELF header, then for each table its 16-byte symbol
and its string table, then the section headers: null, .data (SHT_NOBITS),
and a symbol table and its string table for each table. The section count
is more than e_shnum holds: it is in section 0's sh_size.

With a number GAP, GAP bytes of padding follow each symbol table and each
string table, as a linker's 4-byte alignment of sections leaves 1 to 3; 0
gives the file without it.

With "one", the ordinary file of the same symbols, of nearly the same size
and the same count of section headers, that the first is measured against:
the symbols in one table, their names in one string table after it, and
SHT_NULL headers in place of the other tables' headers.

The same bytes on every run, with any Python 3.
"""

import struct
import sys

HEADER_SIZE = 52


def section(kind, offset=0, size=0, link=0, entry=0, flags=0):
    return struct.pack("<IIIIIIIIII", 0, kind, flags, 0, offset, size, link, 0, 1, entry)


def main():
    tables = int(sys.argv[1])
    one = sys.argv[2:] == ["one"]
    gap = int(sys.argv[2]) if len(sys.argv) > 2 and not one else 0
    objects = {0, tables // 2, tables - 1}
    symbols = []
    for i in range(tables):
        name = (b"v%d" if i in objects else b"f%d") % i
        kind = 1 if i in objects else 2  # STT_OBJECT, STT_FUNC
        symbols.append((name, 0x1000 + 4 * i, 1 << 4 | kind))
    count = 2 + 2 * tables
    body = bytearray()
    headers = bytearray(section(0, size=count))
    headers += section(8, flags=3)  # .data: SHT_NOBITS, writable and allocated
    if one:
        strings = bytearray(b"\0")
        for name, address, info in symbols:
            body += struct.pack("<IIIBBH", len(strings), address, 4, info, 0, 1)
            strings += name + b"\0"
        headers += section(2, HEADER_SIZE, len(body), 3, 16)  # SHT_SYMTAB
        headers += section(3, HEADER_SIZE + len(body), len(strings))  # SHT_STRTAB
        body += strings
        headers += section(0) * (count - 4)
    else:
        for i, (name, address, info) in enumerate(symbols):
            symbol = HEADER_SIZE + len(body)
            body += struct.pack("<IIIBBH", 1, address, 4, info, 0, 1) + b"\0" * gap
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


if __name__ == "__main__":
    main()
