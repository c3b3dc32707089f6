#!/usr/bin/env python3
"""The member reader's figures (varloom.def M:), side by side with another
build of the converter (--base-exe, the code before a change) in one run.

Instructions of one run, counted by valgrind's callgrind:
- reading: a file that `gcc -m32 -g -no-pie` links from 100,000 scalar
  variables behind typedef chains (bench/whole_process.py's): the
  instructions with M:16 less those without, per byte of .debug_info; at
  most 25;
- lines: a file of 20,000 structures of 8 lines each, 160,000 lines: the
  instructions with M:16 less those without, per line listed; at most 250;
- the crafted files of tests/e2e/cases/members_linear.json (long names
  behind declarations, typedef chains, one-line windows and excluded
  prefixes over wide arrays, units of one abbreviation each): each against
  an ordinary gcc file of about the same size (with M:16, everything in the
  window), at most 3x; the base build
  on them by CPU seconds, stopped after --limit seconds (callgrind would
  take hours);
- without M:, an ELF file of 100,000 variables and the debug file: within
  1% of the base build;
- type codes by kind: M:16 with the F:, D: and I: lines against M:16
  alone on the first two files, at most 2% more; and M:16 alone against the
  base build, within 1%.

Peak resident memory with M: on the 100,000-variable file, against the
debug sections, the list and 64 bytes a unit and an abbreviation; and on
the file of one-abbreviation units.

    members.py --exe build/release/QBX_varloom_NOVRA
               --base-exe /work/base/build/release/QBX_varloom_NOVRA
               [--spawn build/release/bench/spawn_loop] [--limit SECONDS] [--quick]

Needs gcc -m32 and valgrind. Exits 0 whatever the figures: benchmarks
report, they do not assert.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import whole_process as wp  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "tests", "e2e", "cases", "members_hostile", "make_fixtures.py")
PLAIN = b"1:0\n2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n"
CRAFTED = [
    # name, varloom.def, remove.def
    ("long_names", PLAIN + b"M:16\n", None),
    ("typedef_chains", PLAIN + b"M:16\n", None),
    ("wide_arrays", b"1:0\n2:2\n4:6\nX:0\nS:1000\nE:1000\nM:65535\n", None),
    ("wide_arrays_members", PLAIN + b"M:65535\n", "wide_arrays_members.def"),
    ("one_abbreviation_units", PLAIN + b"M:16\n", None),
]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def gcc(path, source_text):
    write(os.path.join(path, "vars.c"), source_text.encode())
    subprocess.run(["gcc", "-m32", "-g", "-no-pie", "-nostdlib", "-o", "firmware.elf", "vars.c"],
                   cwd=path, check=True)


def structures_source(count):
    out = ["#include <stdint.h>"]
    for t in range(16):
        out.append("struct s%d { uint8_t a; uint16_t b; uint32_t c; float d; uint8_t e[2]; "
                   "uint16_t f; uint32_t g; };" % t)
    out += ["struct s%d v%d;" % (i % 16, i) for i in range(count)]
    out.append("void _start(void) {}")
    return "\n".join(out) + "\n"


def counts(exe, path, settings):
    write(os.path.join(path, "varloom.def"), settings)
    return wp.instructions([exe, "firmware.elf", "out.var"], path)


def cpu_seconds(exe, path, limit):
    """CPU seconds of one run, or None when it ran past |limit|."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        subprocess.run([exe, "firmware.elf", "out.var"], cwd=path, timeout=limit,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    except subprocess.TimeoutExpired:
        return None
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--base-exe", required=True)
    parser.add_argument("--spawn", help="bench/spawn_loop (default: next to --exe)")
    parser.add_argument("--limit", type=float, default=60,
                        help="seconds the base build may take on a crafted file")
    parser.add_argument("--quick", action="store_true", help="no base runs on crafted files")
    a = parser.parse_args()
    exe, base = os.path.abspath(a.exe), os.path.abspath(a.base_exe)
    spawn = os.path.abspath(a.spawn or os.path.join(os.path.dirname(exe), "bench", "spawn_loop"))
    root = tempfile.mkdtemp(prefix="varloom-members-")
    started = time.monotonic()
    try:
        if not wp.have_gcc_m32(root) or shutil.which("valgrind") is None:
            print("gcc -m32 or valgrind missing: no figures")
            return 0
        wp.section("Reading: 100,000 typedef'd scalars, M:16 less no M:, per .debug_info byte")
        scalars = os.path.join(root, "scalars")
        os.makedirs(scalars)
        wp.write_debug_source(os.path.join(scalars, "vars.c"), 100000)
        subprocess.run(["gcc", "-m32", "-g", "-no-pie", "-nostdlib", "-o", "firmware.elf",
                        "vars.c"], cwd=scalars, check=True)
        sizes = wp.elf_section_sizes(os.path.join(scalars, "firmware.elf"))
        info = sizes[".debug_info"]
        plain = {}
        for name, build in (("new", exe), ("base", base)):
            plain[name] = counts(build, scalars, PLAIN)
            members = counts(build, scalars, PLAIN + b"M:16\n")
            per_byte = (members - plain[name]) / info
            wp.row("  %s: %s / %s instructions" % (name, "{:,}".format(plain[name]),
                                                     "{:,}".format(members)),
                   "%.1f a byte" % per_byte, "<= 25", per_byte <= 25)
        change = plain["new"] / plain["base"] - 1
        wp.row("  without M:, against the base", "%+.2f%%" % (change * 100), "<= +1%",
               change <= 0.01)
        write(os.path.join(scalars, "varloom.def"), PLAIN + b"M:16\n")
        peak = wp.peak_memory(spawn, [exe, "firmware.elf", "out.var"], scalars)
        debug = sum(sizes.get(n, 0) for n in wp.DEBUG_SECTIONS)
        listed = os.path.getsize(os.path.join(scalars, "out.var"))
        bound = (debug + listed + 64 * 100) / 1024 + 1024
        wp.row("  peak resident memory with M:", "%d KiB" % peak, "<= %d KiB" % bound, peak <= bound)

        wp.section("Lines: 20,000 structures, 160,000 lines, M:16 less no M:, per line")
        structs = os.path.join(root, "structs")
        os.makedirs(structs)
        gcc(structs, structures_source(20000))
        for name, build in (("new", exe), ("base", base)):
            without = counts(build, structs, PLAIN)
            members = counts(build, structs, PLAIN + b"M:16\n")
            with open(os.path.join(structs, "out.var"), "rb") as f:
                lines = f.read().count(b"\n")
            per_line = (members - without) / max(lines, 1)
            wp.row("  %s: %s lines" % (name, "{:,}".format(lines)), "%.0f a line" % per_line,
                   "<= 250", per_line <= 250)

        wp.section("Type codes by kind (F:, D:, I:): M:16 with them against M:16 alone")
        kinds = PLAIN + b"M:16\nF:5\nD:6\nI:123\n"
        for what, path in (("100,000 scalars", scalars), ("160,000 lines", structs)):
            alone = counts(exe, path, PLAIN + b"M:16\n")
            with_kinds = counts(exe, path, kinds)
            change = with_kinds / alone - 1
            wp.row("  %s: {:,} / {:,}".format(with_kinds, alone) % what,
                   "%+.2f%%" % (change * 100), "<= +2%", change <= 0.02)
            base_alone = counts(base, path, PLAIN + b"M:16\n")
            change = alone / base_alone - 1
            wp.row("  %s, M:16 alone against the base" % what, "%+.2f%%" % (change * 100),
                   "<= +1%", change <= 0.01)

        wp.section("ELF path without M:, 100,000 variables without debug information")
        elf = os.path.join(root, "elf")
        os.makedirs(elf)
        wp.write_elf_file(os.path.join(elf, "firmware.elf"), 100000)
        got = {name: counts(build, elf, PLAIN) for name, build in (("new", exe), ("base", base))}
        change = got["new"] / got["base"] - 1
        wp.row("  new / base: {:,} / {:,}".format(got["new"], got["base"]),
               "%+.2f%%" % (change * 100), "<= +1%", change <= 0.01)

        wp.section("Crafted files against ordinary ones of their size (new build)")
        for name, settings, remove in CRAFTED:
            path = os.path.join(root, name)
            os.makedirs(path)
            data = subprocess.run([sys.executable, FIXTURES, name + ".elf"],
                                  stdout=subprocess.PIPE, check=True).stdout
            write(os.path.join(path, "firmware.elf"), data)
            if remove:
                write(os.path.join(path, "remove.def"),
                      subprocess.run([sys.executable, FIXTURES, remove], stdout=subprocess.PIPE,
                                     check=True).stdout)
            crafted = counts(exe, path, settings)
            ordinary_dir = os.path.join(root, name + "_ordinary")
            os.makedirs(ordinary_dir)
            wp.write_debug_source(os.path.join(ordinary_dir, "vars.c"), max(100, len(data) // 70))
            subprocess.run(["gcc", "-m32", "-g", "-no-pie", "-nostdlib", "-o", "firmware.elf",
                            "vars.c"], cwd=ordinary_dir, check=True)
            ordinary = counts(exe, ordinary_dir, PLAIN + b"M:16\n")
            ordinary_size = os.path.getsize(os.path.join(ordinary_dir, "firmware.elf"))
            ratio = crafted / ordinary
            wp.row("  %s, %d KB (ordinary %d KB)" % (name, len(data) // 1024, ordinary_size // 1024),
                   "{:,} / {:,}, {:.2f}x".format(crafted, ordinary, ratio), "<= 3x", ratio <= 3)
            peak = wp.peak_memory(spawn, [exe, "firmware.elf", "out.var"], path)
            wp.note("    peak resident memory", "%d KiB" % peak)
            if not a.quick:
                seconds = cpu_seconds(base, path, a.limit)
                wp.note("    base build", "%.2f s" % seconds if seconds is not None
                        else "stopped after %d s" % a.limit)
                wp.note("    new build", "%.3f s" % cpu_seconds(exe, path, a.limit))
            shutil.rmtree(ordinary_dir)
        wp.section()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("\nwhole run: %.0f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
