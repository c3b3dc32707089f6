#!/usr/bin/env python3
"""Cross-checks the ELF reader with readelf on real files: a C file of
globals of every kind, linked by the native compiler for 32-bit x86
(gcc -m32 -static, without and with optimisation) and by the firmware
cross compiler for Cortex-M in both byte orders. The list without
definition files must equal what `readelf --syms --wide` reports for the
OBJECT symbols of binding GLOBAL or WEAK that are defined, in address and
then name order; each name loses one "_" only where every defined global
or weak object and function has one, which none of these compilers does.
An object file, whose symbols have no addresses yet, is refused.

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
sys.path.insert(0, os.path.dirname(HERE))
from default_list import list_line  # noqa: E402


def expected_list(path):
    """The list readelf's symbol tables give."""
    out = subprocess.run(["readelf", "--syms", "--wide", path], capture_output=True, text=True,
                         check=True, errors="surrogateescape").stdout
    variables = []
    underscores = True
    in_symtab = False
    for line in out.splitlines():
        if line.startswith("Symbol table"):
            in_symtab = "'.symtab'" in line
            continue
        m = re.match(r"\s*\d+:\s+([0-9a-f]+)\s+(\S+)\s+(\w+)\s+(\w+)\s+\w+\s+(\S+)\s*(.*)$", line)
        if not m or not in_symtab:
            continue
        value, size, kind, bind, section, name = m.groups()
        if kind not in ("OBJECT", "FUNC") or bind not in ("GLOBAL", "WEAK") \
                or section in ("UND", "COM"):
            continue
        name = name.encode("utf-8", "surrogateescape")
        underscores = underscores and name.startswith(b"_")
        if kind == "OBJECT":
            size = int(size, 16) if size.startswith("0x") else int(size)
            variables.append((int(value, 16), name, size))
    if underscores:
        variables = [(address, name[1:], size) for address, name, size in variables]
    variables.sort(key=lambda v: (v[0], v[1]))
    lines = [list_line(address, name, size) for address, name, size in variables]
    return b"".join(lines), len(variables)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    a = parser.parse_args()
    work = tempfile.mkdtemp(prefix="varloom-elf-")
    sources = [os.path.join(HERE, "globals.c"), os.path.join(HERE, "main.c")]
    builds = [
        ("gcc -m32 -static", ["gcc", "-m32", "-fcommon", "-static"], "program.elf"),
        ("gcc -m32 -O2 -static", ["gcc", "-m32", "-O2", "-static"], "program_o2.elf"),
        ("arm-none-eabi-gcc, Cortex-M4", ["arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb",
                                          "--specs=nosys.specs"], "cortex_m4.elf"),
        ("arm-none-eabi-gcc, big-endian", ["arm-none-eabi-gcc", "-mbig-endian", "-nostdlib",
                                           "-Wl,-e,0"], "big_endian.elf"),
    ]
    try:
        files = []
        for what, compiler, name in builds:
            proc = subprocess.run(compiler + sources + ["-o", name], cwd=work, capture_output=True)
            if proc.returncode != 0:
                print("note: %s cannot build here: %s" % (what, proc.stderr.decode()[:200]))
                continue
            files.append(name)
        if not files:
            print("SKIP no compiler here builds 32-bit ELF files")
            return 77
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
        # An object file is refused: its symbols are offsets, not addresses.
        compiler = builds[0][1] if "program.elf" in files else builds[2][1]
        proc = subprocess.run(compiler + ["-c", sources[0], "-o", "globals.o"], cwd=work,
                              capture_output=True)
        if proc.returncode == 0:
            run = subprocess.run(command + ["globals.o", "globals.var"], cwd=work,
                                 capture_output=True)
            refused = run.stderr.replace(b"\r\n", b"\n") == b"Bad ELF file globals.o.\n"
            if run.returncode != 1 or not refused:
                print("FAIL globals.o: status %d, stderr %r" % (run.returncode, run.stderr))
                status = 1
            else:
                print("PASS globals.o: refused")
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
