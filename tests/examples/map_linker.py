#!/usr/bin/env python3
"""Stands in for a linker that writes a map file with a symbol list, which
the GNU tools do not: runs the compiler command given, and when it linked
an executable (`-o FILE` without `-c`), writes MAP with FILE's global data
symbols as readelf reports them, in the symbol list's columns.

    map_linker.py --map MAP COMMAND...

Exits with the command's status, or 1 when the map cannot be written.

The symbol list as written, in descending address order (a list made from
it keeps that order, one made from the ELF file is in address order): a
name line (blanks, then the name with the
"_" that such compilers put in front of it) above each data line, whose
columns, counted from 0, are 34-41 the address and 48-51 the size in
hexadecimal and 55-61 the marker "data ,g".
"""

import re
import subprocess
import sys


def data_symbols(path):
    """(address, size, name) of each defined global or weak OBJECT symbol."""
    out = subprocess.run(["readelf", "--syms", "--wide", path], capture_output=True, text=True,
                         check=True).stdout
    symbols = []
    for line in out.splitlines():
        m = re.match(r"\s*\d+:\s+([0-9a-f]+)\s+(\S+)\s+OBJECT\s+(GLOBAL|WEAK)\s+\w+\s+(\S+)\s+(\S+)$",
                     line)
        if m and m.group(4) not in ("UND", "COM"):
            size = m.group(2)
            size = int(size, 16) if size.startswith("0x") else int(size)
            symbols.append((int(m.group(1), 16), size, m.group(5)))
    return sorted(set(symbols), reverse=True)


def main():
    if len(sys.argv) < 4 or sys.argv[1] != "--map":
        sys.exit(__doc__)
    map_path, command = sys.argv[2], sys.argv[3:]
    status = subprocess.run(command).returncode
    if status != 0 or "-c" in command or "-o" not in command:
        return status
    output = command[command.index("-o") + 1]
    lines = ["*** Symbol List ***", "", "SECTION=B", "FILE=firmware.o"]
    for address, size, name in data_symbols(output):
        lines.append("  _" + name)
        lines.append(" " * 34 + "%08x" % address + " " * 6 + "%4x" % min(size, 0xFFFF) +
                     "   data ,g         0")
    with open(map_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
