"""Writes small ELF32 files for the tests, in either byte order, with
malformations on request.

    write_elf({"big_endian": False, "type": "exec",
               "symbols": [{"name": "_counter", "value": 0xFE00, "size": 2,
                            "bind": "global", "type": "object", "section": 1}, ...],
               "break": "elf64" | "truncated" | "section_outside" | "symbol_entry_size"
                        | "link_not_strings" | "name_outside" | "stripped" | None})

The layout: ELF header, 16 bytes of .data, .strtab, .symtab, and the section
headers null, .data, .strtab, .symtab. "section" may be an index or "undef",
"abs", "common".
"""

import struct

BINDS = {"local": 0, "global": 1, "weak": 2}
TYPES = {"notype": 0, "object": 1, "func": 2}
SECTIONS = {"undef": 0, "abs": 0xFFF1, "common": 0xFFF2}
FILE_TYPES = {"rel": 1, "exec": 2, "dyn": 3}


def write_elf(layout):
    order = ">" if layout.get("big_endian") else "<"
    broken = layout.get("break")
    symbols = layout.get("symbols", [])
    strings = b"\0"
    offsets = []
    for s in symbols:
        offsets.append(len(strings))
        strings += s["name"].encode("latin-1") + b"\0"
    data_offset = 52
    strings_offset = data_offset + 16
    symbols_offset = strings_offset + len(strings)
    symbols_size = 16 * (1 + len(symbols))
    table_offset = symbols_offset + symbols_size
    elf_class = 2 if broken == "elf64" else 1
    ident = b"\x7fELF" + bytes([elf_class, 2 if layout.get("big_endian") else 1, 1]) + b"\0" * 9
    shoff = table_offset + (100000 if broken == "section_outside" else 0)
    header = ident + struct.pack(order + "HHIIIIIHHHHHH", FILE_TYPES[layout.get("type", "exec")], 3,
                                 1, 0, 0, shoff, 0, 52, 0, 0, 40, 4, 0)
    body = b"d" * 16 + strings + b"\0" * 16
    for s, offset in zip(symbols, offsets):
        section = s.get("section", 1)
        section = SECTIONS.get(section, section)
        if broken == "name_outside":
            offset += 100000
        body += struct.pack(order + "IIIBBH", offset, s["value"], s["size"],
                            BINDS[s.get("bind", "global")] << 4 | TYPES[s.get("type", "object")],
                            0, section)

    def section(kind, offset, size, link=0, entry=0):
        return struct.pack(order + "IIIIIIIIII", 0, kind, 0, 0, offset, size, link, 0, 1, entry)

    sections = (section(0, 0, 0) + section(1, data_offset, 16) +
                section(1 if broken == "link_not_strings" else 3, strings_offset, len(strings)) +
                section(1 if broken == "stripped" else 2, symbols_offset, symbols_size, 2,
                        8 if broken == "symbol_entry_size" else 16))
    out = header + body + sections
    if broken == "truncated":
        out = out[:40]
    return out
