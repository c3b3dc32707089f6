#!/usr/bin/env python3
"""Writes a linked ELF32 file (ET_EXEC, little-endian) of SECTIONS section
headers whose names all start at offset 1 of a section-name table
(e_shstrndx 1) of BYTES bytes, whose only NUL after its first byte is its
last: every name is BYTES - 2 bytes of "x". Beside them, one symbol table
of one global object "v", 4 bytes at 1000 (hex). To standard output:

    make_elf.py SECTIONS BYTES
"""
import struct
import sys


def section(kind, offset=0, size=0, link=0, entry=0, name=0):
    return struct.pack("<IIIIIIIIII", name, kind, 0, 0, offset, size, link, 0, 1, entry)


def main():
    count, size = int(sys.argv[1]), int(sys.argv[2])
    names = b"\0" + b"x" * (size - 2) + b"\0"
    strings = b"\0v\0"
    symbols = b"\0" * 16 + struct.pack("<IIIBBH", 1, 0x1000, 4, 0x11, 0, 1)
    body = bytearray(b"\0" * 52)
    names_offset = len(body)
    body += names
    strings_offset = len(body)
    body += strings
    symbols_offset = len(body)
    body += symbols
    while len(body) % 4:
        body += b"\0"
    headers = [section(0), section(3, names_offset, len(names)),
               section(3, strings_offset, len(strings)),
               section(2, symbols_offset, len(symbols), 2, 16)]
    headers += [section(1, name=1)] * count
    shnum = len(headers)
    if shnum >= 0xFF00:
        headers[0] = section(0, 0, shnum)  # the count in section 0's sh_size
    ident = b"\x7fELF\x01\x01\x01" + b"\0" * 9
    header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, len(body), 0, 52, 0, 0, 40,
                                 shnum if shnum < 0xFF00 else 0, 1)
    sys.stdout.buffer.write(header + bytes(body[52:]) + b"".join(headers))


main()
