#!/usr/bin/env python3
"""Writes the seeds of the DWARF fuzz target (fuzz/corpus/dwarf_fuzzer/):
the C and C++ files of tests/dwarf, compiled and linked without a C library
by each toolchain below, cut into the target's input (see dwarf_fuzzer.cc):
flags, the M: count, the six debug sections and the file's defined global
and weak data symbols as candidates.

    make_dwarf_seeds.py [--out DIR] [ELF...]

With ELF files, cuts those instead (each seed named after its file). A
toolchain that is missing is skipped.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "..", "tests", "dwarf")
C_SOURCES = ["fixtures.c", "devices.c", "opaque.c"]
CXX_SOURCES = ["classes.cc"]
# C is linked without a C library, C++ with its own (for the vtables).
BARE = ["-nostdlib", "-Wl,-e,main"]

# Seed name, command, sources, flags byte, M: count.
TOOLCHAINS = [
    ("gcc_dwarf2", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-2"] + BARE, C_SOURCES, 0, 16),
    ("gcc_dwarf3", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-3"] + BARE, C_SOURCES, 0, 8),
    ("gcc_dwarf4", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-4"] + BARE, C_SOURCES, 2, 65535),
    ("gcc_dwarf5", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-5"] + BARE, C_SOURCES, 0, 16),
    ("gcc_dwarf4_types", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-4", "-fdebug-types-section"]
     + BARE, C_SOURCES, 0, 16),
    ("gcc_dwarf5_types", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-5", "-fdebug-types-section"]
     + BARE, C_SOURCES, 4, 16),
    ("clang_dwarf5", ["clang", "-m32", "-no-pie", "-gdwarf-5"] + BARE, C_SOURCES, 0, 16),
    ("clang_dwarf4", ["clang", "-m32", "-no-pie", "-gdwarf-4"] + BARE, C_SOURCES, 8 | 16, 16),
    ("arm_cortex_m4", ["arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb", "-g"] + BARE,
     C_SOURCES, 0, 16),
    ("arm_big_endian", ["arm-none-eabi-gcc", "-mbig-endian", "-g"] + BARE, C_SOURCES, 1, 16),
    ("gxx_classes", ["g++", "-m32", "-no-pie", "-g"], CXX_SOURCES, 0, 16),
    ("clangxx_classes", ["clang++", "-m32", "-no-pie", "-gdwarf-5"], CXX_SOURCES, 0, 16),
]

SECTIONS = [".debug_info", ".debug_abbrev", ".debug_str", ".debug_line_str",
            ".debug_str_offsets", ".debug_addr"]


def cut(elf, flags, max_elements):
    """The fuzz input for the ELF32 file's bytes |elf|."""
    if elf[:4] != b"\x7fELF" or elf[4] != 1:
        raise ValueError("not an ELF32 file")
    order = ">" if elf[5] == 2 else "<"
    shoff, = struct.unpack_from(order + "I", elf, 32)
    shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", elf, 46)
    headers = [struct.unpack_from(order + "IIIIIIIIII", elf, shoff + i * shentsize)
               for i in range(shnum)]
    names = headers[shstrndx]

    def name_at(table, offset):
        start = table[4] + offset
        return elf[start:elf.index(b"\0", start)]

    found = {}
    symbols = []
    for h in headers:
        name = name_at(names, h[0]).decode("latin-1")
        if name in SECTIONS and name not in found:
            found[name] = elf[h[4]:h[4] + h[5]]
        if h[1] == 2:  # SHT_SYMTAB
            strings = headers[h[6]]
            for k in range(1, h[5] // 16):
                st_name, value, size, info, _, shndx = struct.unpack_from(
                    order + "IIIBBH", elf, h[4] + 16 * k)
                if info & 15 == 1 and info >> 4 in (1, 2) and shndx not in (0, 0xFFF2):
                    symbols.append((value, size, name_at(strings, st_name)[:255]))
    out = bytes([flags]) + struct.pack("<H", max_elements)
    out += b"".join(struct.pack("<I", len(found.get(s, b""))) for s in SECTIONS)
    out += b"".join(found.get(s, b"") for s in SECTIONS)
    for value, size, name in symbols:
        out += struct.pack("<IIB", value, size, len(name)) + name
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(HERE, "corpus", "dwarf_fuzzer"))
    parser.add_argument("elf", nargs="*")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    if options.elf:
        for path in options.elf:
            with open(path, "rb") as f:
                seed = cut(f.read(), 0, 16)
            name = os.path.splitext(os.path.basename(path))[0]
            with open(os.path.join(options.out, name), "wb") as f:
                f.write(seed)
        return 0
    work = tempfile.mkdtemp()
    try:
        for name, command, sources, flags, max_elements in TOOLCHAINS:
            if not shutil.which(command[0]):
                print("skipped %s: no %s" % (name, command[0]))
                continue
            elf = os.path.join(work, name + ".elf")
            subprocess.run(command + [os.path.join(SOURCES, s) for s in sources] + ["-o", elf],
                           check=True, cwd=work)
            with open(elf, "rb") as f:
                seed = cut(f.read(), flags, max_elements)
            with open(os.path.join(options.out, name), "wb") as f:
                f.write(seed)
            print("%s: %d bytes" % (name, len(seed)))
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
