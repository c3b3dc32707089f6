#!/usr/bin/env python3
"""Cross-checks the ELF reader with readelf on real files: a C file of
globals of every kind, compiled for 32-bit x86 by the native compiler
(gcc -m32), as an object file and linked statically. The list without
definition files must equal what `readelf --syms --wide` reports for the
OBJECT symbols of binding GLOBAL or WEAK that are defined, with one "_"
taken off each name, in address and then name order.

    readelf_check.py --exe PATH [--emulator CMD]

Exits 77 (skipped) when gcc cannot build 32-bit files here, 0 when every
file agrees, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def expected_list(path):
    """The list readelf's symbol tables give."""
    out = subprocess.run(["readelf", "--syms", "--wide", path], capture_output=True, text=True,
                         check=True, errors="surrogateescape").stdout
    variables = []
    in_symtab = False
    for line in out.splitlines():
        if line.startswith("Symbol table"):
            in_symtab = "'.symtab'" in line
            continue
        m = re.match(r"\s*\d+:\s+([0-9a-f]+)\s+(\S+)\s+(\w+)\s+(\w+)\s+\w+\s+(\S+)\s*(.*)$", line)
        if not m or not in_symtab:
            continue
        value, size, kind, bind, section, name = m.groups()
        if kind != "OBJECT" or bind not in ("GLOBAL", "WEAK") or section in ("UND", "COM"):
            continue
        size = int(size, 16) if size.startswith("0x") else int(size)
        name = name.encode("utf-8", "surrogateescape")
        if name.startswith(b"_"):
            name = name[1:]
        variables.append((int(value, 16), name, size))
    variables.sort(key=lambda v: (v[0], v[1]))
    codes = {1: 0, 2: 2, 4: 6}
    lines = []
    for address, name, size in variables:
        shown = bytearray()
        for b in name:
            if b < 0x20 or b > 0x7F:
                break
            shown.append(b)
        lines.append(b"%08x,%s(%d),0\r\n" % (address, bytes(shown), codes.get(size, 0)))
    return b"".join(lines), len(variables)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    a = parser.parse_args()
    work = tempfile.mkdtemp(prefix="varloom-elf-")
    try:
        files = []
        for flags, name in ((["-c"], "globals.o"), (["-O2", "-c"], "globals_o2.o")):
            proc = subprocess.run(["gcc", "-m32", "-fcommon"] + flags +
                                  [os.path.join(HERE, "globals.c"), "-o", name], cwd=work,
                                  capture_output=True)
            if proc.returncode != 0:
                print("SKIP gcc -m32 cannot build here: %s" % proc.stderr.decode()[:200])
                return 77
            files.append(name)
        proc = subprocess.run(["gcc", "-m32", "-fcommon", "-static",
                               os.path.join(HERE, "globals.c"), os.path.join(HERE, "main.c"),
                               "-o", "program.elf"], cwd=work, capture_output=True)
        if proc.returncode == 0:
            files.append("program.elf")
        else:
            print("note: no static 32-bit link here: %s" % proc.stderr.decode()[:200])
        status = 0
        command = a.emulator.split() + [os.path.abspath(a.exe)]
        for name in files:
            expected, count = expected_list(os.path.join(work, name))
            run = subprocess.run(command + [name, name + ".var"], cwd=work, capture_output=True)
            got = open(os.path.join(work, name + ".var"), "rb").read()
            if run.returncode != 0 or run.stderr or got != expected:
                print("FAIL %s: status %d, stderr %r" % (name, run.returncode, run.stderr))
                print("  got      %r" % got[:600])
                print("  expected %r" % expected[:600])
                status = 1
            else:
                print("PASS %s: %d variables, as readelf tells" % (name, count))
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
