#!/usr/bin/env python3
"""Writes a linked ELF32 file (ET_EXEC, little-endian) whose many symbol
tables, or string tables, are section headers over the same bytes.

    make_elf.py strings TABLES BYTES
        one string table's bytes (BYTES NULs) named by TABLES section headers
        of type SHT_STRTAB, each linked by a symbol table of its own that
        holds only the null symbol: the file has no variable at all
    make_elf.py tails TABLES BYTES
        the same with header i over the table's bytes from its i-th on: each
        a tail of the one before
    make_elf.py symbols TABLES SYMBOLS
        SYMBOLS global objects v0, v1, ... (4 bytes at 1000 + 4i) in one
        place of the file, named by TABLES section headers of type
        SHT_SYMTAB, all linked to the one string table
    make_elf.py wide TABLES BYTES
        TABLES section headers of type SHT_SYMTAB over one place of BYTES
        bytes (a null symbol, then zeros; sparse where the file system
        allows), each of one entry as large as the place (sh_entsize =
        sh_size = BYTES): no variable at all
    make_elf.py ... one
        (as the last argument) the same bytes with a single such header

The same bytes on every run.
"""
import struct
import sys


def section(kind, offset=0, size=0, link=0, entry=0):
    return struct.pack("<IIIIIIIIII", 0, kind, 0, 0, offset, size, link, 0, 1, entry)


def main():
    mode, tables, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if sys.argv[4:] == ["one"]:
        tables = 1
    data_offset = 52
    if mode in ("strings", "tails"):
        strings = b"\0" * count
        symbols = b"\0" * 16
    elif mode == "wide":
        strings = b"\0"
        symbols = b"\0" * count
    else:
        strings = b"\0" + b"".join(b"v%d\0" % i for i in range(count))
        entries = [b"\0" * 16]
        name = 1
        for i in range(count):
            entries.append(struct.pack("<IIIBBH", name, 0x1000 + 4 * i, 4, 0x11, 0, 1))
            name += len(b"v%d\0" % i)
        symbols = b"".join(entries)
    strings_offset = data_offset + 16
    symbols_offset = strings_offset + len(strings)
    headers_offset = symbols_offset + len(symbols)
    headers = [section(0), section(1, data_offset, 16)]
    if mode in ("strings", "tails"):
        for i in range(tables):
            shift = i if mode == "tails" else 0
            headers.append(section(3, strings_offset + shift, len(strings) - shift))
            headers.append(section(2, symbols_offset, len(symbols), 2 + 2 * i, 16))
    else:
        entry = len(symbols) if mode == "wide" else 16
        headers.append(section(3, strings_offset, len(strings)))
        headers += [section(2, symbols_offset, len(symbols), 2, entry)] * tables
    shnum = len(headers)
    if shnum >= 0xFF00:
        headers[0] = section(0, 0, shnum)  # the count in section 0's sh_size
    ident = b"\x7fELF\x01\x01\x01" + b"\0" * 9
    header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, headers_offset, 0, 52, 0, 0,
                                 40, shnum if shnum < 0xFF00 else 0, 0)
    sys.stdout.buffer.write(header + b"d" * 16 + strings + symbols + b"".join(headers))


main()
