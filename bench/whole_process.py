#!/usr/bin/env python3
"""Whole-process benchmark of the converter, as a user feels it.

Prints each figure next to its target, with "ok" or "MISSED", in five parts.
"The largest input" is bench/make_workdir.py's default: a map of 19,999
lines, 9,481 data lines, a remove.def of 10,000 entries, 4,481 listed.

With --base-exe (and --base-exe32), another build, such as today's main,
is measured beside the one given, in the same run: its figure stands in the
column "today".

Instructions of one run, counted by valgrind's callgrind (deterministic):
- the largest input, 64-bit build: at most 3,200,000; with --exe32, the
  32-bit build: at most 4,800,000;
- their growth (less those of start-up, `-V`) when the data lines or the
  exclusion entries are doubled from half the largest input: at most 2x;
- a linked ELF file of 100,000 variables (no debug information): per
  variable at most 1.5x the map path's per data line; its growth from 50,000
  variables at most 2.05x; and its count against the ELF path's before
  debug information was read (ELF_BEFORE_DEBUG), at most 2% more;
- a map of a million lines (10,000 exclusions) against the largest input:
  at most 55x.

CPU time against `cat varloom.def remove.def worst.map` over the same files,
from paired loops of runs, alternating, started by a small spawner
(bench/spawn_loop) so that the cost of starting a run from a big process
falls on neither side:
- the largest input: at most 1.35x, with the CPU time and minor page
  faults per run beside it, and the ratio with the list on /dev/null (cat
  writes nothing; the converter's list on a disk means filling new pages);
- a map of 1,000,000 lines (with L:), 100,000 exclusions and 450,000
  listed variables: at most 9x; the list on /dev/null too; and at most 12x
  with every other core busy, which the benchmark makes so itself: one
  process a core that walks 64 MiB of memory, as builds beside it would.
  Quiet figures want a quiet machine: the load average is printed first.

Cache misses of that map's run, from valgrind's cachegrind with a model of
this machine's caches (perf's counters are not there in a virtual machine):
L1d 48 KiB 12-way, L2 1 MiB 8-way as cachegrind's last level; the model's
L2 misses at most half of those of --base-exe.

Peak resident memory of one run, from the spawner too (a child's peak
counts its parent's pages at the start, and those of a big process such as
/usr/bin/time or Python would hide ours), for the largest input, 1,000,000
lines with nothing listed, with 425,000 listed and with 450,000 listed, and
a map of one line of 1 GiB. Each target is 1.5 MiB plus what remove.def
takes: its bytes and its index, counted, not measured, as the exclusion
table's bytes: the next power of two at least max(16, 2 x its entries)
slots of 9 bytes (an entry's place and length, and its tag).

remove.def files crafted against hash tables, 40,000 and 1,000,000 entries
each, for a map of 1,000 symbols: the CPU time of the whole run against
that with random keys of the same count and length (paired loops again),
at most 2x. The keys are those of bench/craft_keys, which also prints how
they fall under the hash they are aimed at (so a run shows that the attack
holds) and under the run's seeded one:
- inverted: every key has one full value of the exclusion index's earlier
  hash (unseeded, multiply-rotate per 8-byte word): its second word chosen
  from its first by inverting the word step;
- brute-force: keys that share one slot of the earlier index (the top bits
  of that hash, the table sized for the entry count); for a million keys,
  where one slot would take 2^21 trials a key, one run of 512 slots, which
  linear probing makes one chain all the same;
- top-bits: keys that differ only in the top 16 bits of their first word
  and in bits 16 to 31 of their second, where a multiply-rotate step
  carries the first change: in the earlier hash they cancel, and groups of
  about 62,000 keys share one value;
- seed-zero: keys of one full value of the current hash (text/hash.h)
  under a fixed seed, 0, as factor pairs of one 128-bit product: they must
  not meet under the seed that a run chooses;
- from make_workdir.py: weak-hash (16 bytes) and top-bytes (24 bytes),
  aimed at plain multiply hashes.
A kind whose first run of 40,000 entries takes more than 20x is shown by
that run and not run with a million (which would take many minutes).

ELF debug information (varloom.def with M:16), on a file that `gcc -m32 -g
-no-pie` links from a generated C file of 100,000 (and 50,000) scalar
variables behind typedef chains (skipped, with a note, without gcc -m32):
- that the list is the same bytes with M: and without;
- the instructions without and with M:, and their difference per byte of
  .debug_info: at most 25;
- the growth of that difference from 50,000 to 100,000 variables, against
  that of .debug_info: at most 1.05 times it (linear in .debug_info);
- peak memory with M: at most the debug sections it reads (.debug_info,
  _abbrev, _str, _line_str, _str_offsets, _addr) plus the list plus 1 MiB;
  the peak without M: beside it.

With --exe-windows and Wine, the Windows executable's wall time per run on
the largest input under Wine, against the native build's (a note, no
target; Wine's start-up is most of it).

    whole_process.py --exe build/release/QBX_varloom_NOVRA
                     [--exe32 build/linux-i686/QBX_varloom_NOVRA]
                     [--base-exe /work/base/build/release/QBX_varloom_NOVRA]
                     [--base-exe32 /work/base/build/linux-i686/QBX_varloom_NOVRA]
                     [--exe-windows build/windows-i686/QBX_varloom_NOVRA.exe]
                     [--spawn build/release/bench/spawn_loop]
                     [--craft-keys build/release/bench/craft_keys]
                     [--runs N] [--rounds N] [--quick] [--skip-large]

--quick takes fewer runs and leaves out the 1 GiB line, the crafted files
of a million entries and the 50,000-variable debug file; --skip-large
leaves out the ELF files without debug information, every input of a
million lines or entries, the 1 GiB line and the crafted files. Each part
ends with the seconds it took; the whole run takes about 1.5 minutes on two
cores, --quick about one. Exits 0 whatever the figures: benchmarks report,
they do not assert.
"""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTRUCTION_TARGET = 3_200_000
INSTRUCTION_TARGET_32 = 4_800_000
CPU_TARGET = 1.35
MILLION_CPU_TARGET = 9.0
MILLION_LOADED_TARGET = 12.0
L2_MISS_SHARE_TARGET = 0.5
# This machine's caches for cachegrind: L1i, L1d and, as the last level it
# models, L2 (size, ways, line).
CACHE_MODEL = ["--I1=32768,8,64", "--D1=49152,12,64", "--LL=1048576,8,64"]
BASE_MEMORY_KIB = 1536
CRAFTED_TARGET = 2.0
DEBUG_PER_BYTE_TARGET = 25
# The 64-bit release build's instructions on write_elf_file's 100,000
# variables before the ELF reader could read debug information.
ELF_BEFORE_DEBUG = 52_616_903
PLAIN_DEF = b"1:0\n2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n"
MEMBERS_DEF = PLAIN_DEF + b"M:16\n"
# What the ELF reader reads with an M: line.
DEBUG_SECTIONS = (".debug_info", ".debug_abbrev", ".debug_str", ".debug_line_str",
                  ".debug_str_offsets", ".debug_addr")


def make_workdir(root, name, *options):
    """The directory, and make_workdir.py's line about it without the path;
    bench/craft_keys' report, if any, is kept in |name|.report."""
    path = os.path.join(root, name)
    proc = subprocess.run([sys.executable, os.path.join(HERE, "make_workdir.py"), path] +
                          [str(o) for o in options], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=False)
    if proc.returncode != 0:
        sys.exit("make_workdir.py %s failed:\n%s" % (name, proc.stderr))
    with open(path + ".report", "w") as f:
        f.write(proc.stderr)
    return path, proc.stdout.strip().split(": ", 1)[-1]


def elf_symbols(count):
    """|count| data symbols, in no order."""
    rng = random.Random(1)
    words = "motor ctrl state speed temp adc buf rx tx uart spi can pwm timer tick cnt".split()
    symbols = []
    address = 0x20000000
    for i in range(count):
        name = "_g_" + "_".join(rng.choice(words) for _ in range(rng.randint(1, 3))) + "_%d" % i
        size = rng.choice([1, 2, 4, 8, 3, 16, 64])
        symbols.append({"name": name, "value": address, "size": size})
        address += size
    rng.shuffle(symbols)
    return symbols


def elf_bytes(symbols):
    """The file that tests/elf/elf_writer.py writes for |symbols| (global
    objects of section 1, little-endian), in linear time: that writer joins
    its bytes one symbol at a time, minutes for 100,000."""
    names = b"\0" + b"".join(s["name"].encode("latin-1") + b"\0" for s in symbols)
    entries = []
    offset = 1
    for s in symbols:
        entries.append(struct.pack("<IIIBBH", offset, s["value"], s["size"], 0x11, 0, 1))
        offset += len(s["name"]) + 1
    symbols_offset = 52 + 16 + len(names)
    symbols_size = 16 * (1 + len(symbols))
    header = b"\x7fELF\x01\x01\x01" + b"\0" * 9 + struct.pack(
        "<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, symbols_offset + symbols_size, 0, 52, 0, 0, 40, 4, 0)

    def section(kind, offset, size, link=0, entry=0):
        return struct.pack("<IIIIIIIIII", 0, kind, 0, 0, offset, size, link, 0, 1, entry)

    sections = (section(0, 0, 0) + section(1, 52, 16) + section(3, 68, len(names)) +
                section(2, symbols_offset, symbols_size, 2, 16))
    return header + b"d" * 16 + names + b"\0" * 16 + b"".join(entries) + sections


def write_elf_file(path, count):
    """A linked ELF file of |count| data symbols, in no order: that of
    tests/elf/elf_writer.py, which a small one checks."""
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "elf"))
    from elf_writer import write_elf
    few = elf_symbols(300)
    if elf_bytes(few) != write_elf({"symbols": few}):
        sys.exit("bench/whole_process.py writes ELF files unlike tests/elf/elf_writer.py")
    with open(path, "wb") as f:
        f.write(elf_bytes(elf_symbols(count)))


def write_debug_source(path, count):
    """A C file of |count| scalar variables, each of a type at the end of a
    typedef chain of up to 8 steps over one of 8 base types; half of them
    initialised."""
    bases = ("char", "short", "int", "long long", "unsigned char", "unsigned short",
             "unsigned int", "float")
    words = "motor ctrl state speed temp adc buf rx tx uart spi can pwm timer tick cnt".split()
    rng = random.Random(2)
    out = []
    for b, base in enumerate(bases):
        out.append("typedef %s t%d_0;" % (base, b))
        out += ["typedef t%d_%d t%d_%d;" % (b, k - 1, b, k) for k in range(1, 8)]
    for i in range(count):
        name = "g_%s_%s_%d" % (rng.choice(words), rng.choice(words), i)
        value = " = %d" % (i % 100 + 1) if i % 2 else ""
        out.append("t%d_%d %s%s;" % (rng.randrange(8), rng.randrange(8), name, value))
    out.append("void _start(void) {}")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def elf_section_sizes(path):
    """{name: size} of a little-endian ELF32 file's sections."""
    with open(path, "rb") as f:
        data = f.read()
    shoff, = struct.unpack_from("<I", data, 32)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 46)
    headers = [struct.unpack_from("<IIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]
    sizes = {}
    for name, _, _, _, _, size in headers:
        end = data.index(b"\0", names_at + name)
        sizes[data[names_at + name:end].decode()] = size
    return sizes


def instructions(command, cwd):
    proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                          command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=False)
    match = re.search(r"refs:\s+([\d,]+)", proc.stderr)
    if not match:
        sys.exit("callgrind gave no count:\n" + proc.stderr)
    return int(match.group(1).replace(",", ""))


def spawn_loop(spawn, runs, cwd, command):
    """(CPU seconds, minor faults, peak resident KiB) of |runs| runs of
    |command| in a row, started by bench/spawn_loop: a small static program,
    so that the peak that a child carries over from its parent is small."""
    out = subprocess.run([spawn, str(runs), cwd] + command, stdout=subprocess.PIPE, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[4])


def paired(spawn, runs, rounds, loops):
    """Alternating loops: |loops| maps a name to (directory, command); gives
    each name's (CPU seconds, minor faults) summed over |rounds| loops of
    |runs| runs."""
    sums = {name: [0.0, 0] for name in loops}
    for _ in range(rounds):
        for name, (cwd, command) in loops.items():
            seconds, faults, _ = spawn_loop(spawn, runs, cwd, command)
            sums[name][0] += seconds
            sums[name][1] += faults
    return sums


def peak_memory(spawn, command, cwd):
    """Peak resident KiB of one run."""
    return spawn_loop(spawn, 1, cwd, command)[2]


def exclusion_kib(workdir):
    """What remove.def takes in memory by the rule of the docstring: its
    bytes up to its first 1A and its index's table, in KiB."""
    path = os.path.join(workdir, "remove.def")
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        text = f.read().split(b"\x1a", 1)[0]
    lines = text.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    slots = 16
    while slots < 2 * len(lines):
        slots *= 2
    return (len(text) + 9 * slots) / 1024


def row(what, value, target, ok, today=None):
    print("%-52s %18s  today %-14s target %-24s %s" % (what, value, today or "-", target,
                                                       "ok" if ok else "MISSED"))


def note(what, value=""):
    print(("%-52s %18s" % (what, value)) if value else what)


SECTION_STARTED = [None]


def section(title=None):
    """Ends the part before, with the seconds it took, and starts one."""
    if SECTION_STARTED[0] is not None:
        print("  (%.0f s)" % (time.monotonic() - SECTION_STARTED[0]))
    SECTION_STARTED[0] = time.monotonic()
    if title:
        print("\n" + title)


def crafted_summary(report):
    """bench/craft_keys' report in one line: the hashes under which keys
    meet (more than 100 on one value: the attack holds), and the most keys
    on one slot under the run's seeded hash."""
    parts = []
    for line in report.splitlines():
        what, _, rest = line.strip().partition(": ")
        match = re.match(r"(\d+) distinct values, at most (\d+)", rest)
        if not match:
            continue
        if what.startswith("current index, random seed"):
            parts.append("current index, a random seed: at most %s a slot" % match.group(2))
        elif int(match.group(2)) > 100:
            parts.append("%s: %s values" % (what, match.group(1)))
    if len(parts) == 1:
        parts.insert(0, "the keys no longer meet under the hash they are aimed at")
    return "; ".join(parts)


def instruction_figures(a, exe, root, worst):
    startup = instructions([exe, "-V"], worst)
    convert = [exe, "worst.map", "out.var"]
    total = instructions(convert, worst)
    today = (instructions([a.base_exe, "worst.map", "out.var"], worst) if a.base_exe else None)
    row("instructions, largest input (64-bit)", "{:,}".format(total),
        "<= {:,}".format(INSTRUCTION_TARGET), total <= INSTRUCTION_TARGET,
        "{:,}".format(today) if today else None)
    if a.exe32:
        total32 = instructions([os.path.abspath(a.exe32), "worst.map", "out.var"], worst)
        today32 = (instructions([a.base_exe32, "worst.map", "out.var"], worst)
                   if a.base_exe32 else None)
        row("instructions, largest input (32-bit)", "{:,}".format(total32),
            "<= {:,}".format(INSTRUCTION_TARGET_32), total32 <= INSTRUCTION_TARGET_32,
            "{:,}".format(today32) if today32 else None)
    base, _ = make_workdir(root, "base", "--symbols", 4999, "--exclusions", 5000)
    more_map, _ = make_workdir(root, "more_map", "--symbols", 9999, "--exclusions", 5000)
    more_excl, _ = make_workdir(root, "more_excl", "--symbols", 4999, "--exclusions", 10000)
    work = instructions(convert, base) - startup
    map_growth = (instructions(convert, more_map) - startup) / work
    excl_growth = (instructions(convert, more_excl) - startup) / work
    row("growth, data lines doubled", "%.2fx" % map_growth, "<= 2.00x", map_growth <= 2)
    row("growth, exclusions doubled", "%.2fx" % excl_growth, "<= 2.00x", excl_growth <= 2)
    for path in (base, more_map, more_excl):
        shutil.rmtree(path)
    if a.skip_large:
        return
    # A linked ELF file of 50,000 and 100,000 variables, against the map
    # path's instructions per data line.
    per_map_line = total / 9999
    elf_counts = {}
    for n in (50000, 100000):
        path = os.path.join(root, "elf%d" % n)
        os.makedirs(path)
        write_elf_file(os.path.join(path, "firmware.elf"), n)
        elf_counts[n] = instructions([exe, "firmware.elf", "out.var"], path)
        shutil.rmtree(path)
    per_symbol = elf_counts[100000] / 100000
    row("ELF, 100,000 variables: per variable / map's", "%.0f / %.0f" % (per_symbol, per_map_line),
        "<= 1.5x", per_symbol <= 1.5 * per_map_line)
    elf_growth = (elf_counts[100000] - startup) / (elf_counts[50000] - startup)
    row("growth, ELF variables doubled", "%.2fx" % elf_growth, "<= 2.05x", elf_growth <= 2.05)
    change = elf_counts[100000] / ELF_BEFORE_DEBUG - 1
    row("ELF, 100,000 variables, no debug reading", "{:,}".format(elf_counts[100000]),
        "<= +2% of {:,}".format(ELF_BEFORE_DEBUG), change <= 0.02)
    note("  against the ELF path before debug information", "%+.2f%%" % (change * 100))
    million, summary = make_workdir(root, "million", "--symbols", 499999, "--exclusions", 10000,
                                    "--line-limit", 2000000)
    growth = (instructions(convert, million) - startup) / (total - startup)
    row("growth, 1,000,000 lines against 19,999", "%.1fx" % growth, "<= 55x", growth <= 55)
    note("  " + summary)
    shutil.rmtree(million)


class Load:
    """One process for each core but one, each walking 64 MiB of memory, as
    builds beside the converter would: while it is entered."""
    WALK = ("import itertools\nx = bytearray(64 << 20)\n"
            "for _ in itertools.count():\n    x[::4096] = bytes(len(x[::4096]))\n")

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", self.WALK])
                      for _ in range(max(1, (os.cpu_count() or 2) - 1))]
        time.sleep(1)
        return self

    def __exit__(self, *_):
        for proc in self.procs:
            proc.kill()
        for proc in self.procs:
            proc.wait()


def ratios(sums, against="cat"):
    """Each loop's CPU time against that of |against|."""
    return {name: sums[name][0] / max(sums[against][0], 1e-9) for name in sums if name != against}


def today_ratio(r):
    return "%.2fx" % r["today"] if "today" in r else None


def cpu_figures(a, exe, spawn, root, worst, million_listed):
    convert = [exe, "worst.map", "out.var"]
    to_null = [exe, "worst.map", "/dev/null"]
    cat = ["/bin/cat", "varloom.def", "remove.def", "worst.map"]
    note("load average now", "%.2f %.2f %.2f" % os.getloadavg())

    def loops(path, command):
        chosen = {"ours": (path, command), "cat": (path, cat)}
        if a.base_exe:
            chosen["today"] = (path, [a.base_exe] + command[1:])
        return chosen

    sums = paired(spawn, a.runs, a.rounds, loops(worst, convert))
    r = ratios(sums)
    ratio = r["ours"]
    runs = a.rounds * a.runs
    row("CPU time against cat (%d x %d runs, alternating)" % (a.rounds, a.runs), "%.2fx" % ratio,
        "<= %.2fx" % CPU_TARGET, ratio <= CPU_TARGET, today_ratio(r))
    note("  per run: converter / cat",
         "%.0f / %.0f us" % (sums["ours"][0] / runs * 1e6, sums["cat"][0] / runs * 1e6))
    note("  minor page faults per run: converter / cat",
         "%d / %d" % (sums["ours"][1] // runs, sums["cat"][1] // runs))
    # cat writes nothing; the converter writes its list, which on a disk
    # means cutting the old file and filling new pages. The same runs with
    # the list on /dev/null show the rest.
    sums = paired(spawn, a.runs, a.rounds, loops(worst, to_null))
    r = ratios(sums)
    note("  the same with the list on /dev/null",
         "%.2fx%s" % (r["ours"], " (today %.2fx)" % r["today"] if "today" in r else ""))
    if million_listed is None:
        return
    path, summary = million_listed
    runs = max(2, a.runs // 40)
    sums = paired(spawn, runs, a.rounds, loops(path, convert))
    r = ratios(sums)
    ratio = r["ours"]
    row("CPU time against cat, 1,000,000 lines (%d x %d)" % (a.rounds, runs), "%.2fx" % ratio,
        "<= %.2fx" % MILLION_CPU_TARGET, ratio <= MILLION_CPU_TARGET, today_ratio(r))
    note("  " + summary)
    count = a.rounds * runs
    note("  per run: converter / cat", "%.1f / %.1f ms" % (sums["ours"][0] / count * 1e3,
                                                            sums["cat"][0] / count * 1e3))
    sums = paired(spawn, runs, a.rounds, loops(path, to_null))
    r = ratios(sums)
    note("  the same with the list on /dev/null",
         "%.2fx%s" % (r["ours"], " (today %.2fx)" % r["today"] if "today" in r else ""))
    with Load() as load:
        sums = paired(spawn, runs, a.rounds, loops(path, convert))
        r = ratios(sums)
        row("  the same with every other core busy (%d walkers)" % len(load.procs),
            "%.2fx" % r["ours"], "<= %.2fx" % MILLION_LOADED_TARGET,
            r["ours"] <= MILLION_LOADED_TARGET, today_ratio(r))
    note("  per run: converter / cat", "%.1f / %.1f ms" % (sums["ours"][0] / count * 1e3,
                                                            sums["cat"][0] / count * 1e3))


def cache_misses(command, cwd):
    """The model's (data, last level) misses of one run under cachegrind."""
    proc = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=yes",
                           "--cachegrind-out-file=/dev/null"] + CACHE_MODEL + command, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          check=False)
    match = re.search(r"LL misses:\s+([\d,]+)", proc.stderr)
    if not match:
        sys.exit("cachegrind gave no count:\n" + proc.stderr)
    return int(match.group(1).replace(",", ""))


def cache_figures(a, exe, million_listed):
    path, summary = million_listed
    ours = cache_misses([exe, "worst.map", "out.var"], path)
    if not a.base_exe:
        note("L2 misses of the model, 1,000,000 lines", "{:,}".format(ours))
        return
    today = cache_misses([a.base_exe, "worst.map", "out.var"], path)
    share = ours / max(today, 1)
    row("L2 misses of the model, 1,000,000 lines", "{:,} ({:.2f}x)".format(ours, share),
        "<= %.2fx today's" % L2_MISS_SHARE_TARGET, share <= L2_MISS_SHARE_TARGET,
        "{:,}".format(today))
    note("  " + summary)


def windows_figures(a, exe, worst):
    """Wall time per run of the Windows executable under Wine and of the
    native build, on the same input, in alternating loops."""
    wine = shutil.which("wine")
    if not wine:
        note("Windows executable: wine not found, skipped")
        return
    windows = os.path.abspath(a.exe_windows)
    # One Wine server for all the runs, as a user's session would have.
    subprocess.run(["wineserver", "-p"], check=False)
    subprocess.run([wine, windows, "-V"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    runs = max(5, a.runs // 20)
    walls = {"native": 0.0, "wine": 0.0}
    commands = {"native": [exe, "worst.map", "out.var"],
                "wine": [wine, windows, "worst.map", "out.var"]}
    for _ in range(a.rounds):
        for name, command in commands.items():
            started = time.monotonic()
            for _ in range(runs):
                subprocess.run(command, cwd=worst, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
            walls[name] += time.monotonic() - started
    count = a.rounds * runs
    note("Windows executable under Wine, largest input: wall per run",
         "%.1f ms" % (walls["wine"] / count * 1e3))
    note("  the native build, the same input and loops", "%.1f ms" % (walls["native"] / count * 1e3))
    note("  Wine against native", "%.1fx" % (walls["wine"] / max(walls["native"], 1e-9)))
    started = time.monotonic()
    for _ in range(runs):
        subprocess.run([wine, windows, "-V"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
    note("  Wine starting the executable for -V alone",
         "%.1f ms" % ((time.monotonic() - started) / runs * 1e3))


def memory_row(spawn, exe, what, path):
    peak = peak_memory(spawn, [exe, "worst.map", "out.var"], path)
    target = BASE_MEMORY_KIB + exclusion_kib(path)
    row(what, "%d KiB" % peak, "<= %d KiB" % target, peak <= target)


def memory_figures(a, exe, spawn, root, worst, million_listed):
    memory_row(spawn, exe, "peak resident memory, largest input", worst)
    if a.skip_large:
        return
    silent, _ = make_workdir(root, "silent", "--symbols", 499999, "--lines", 1000000,
                             "--exclusions", 10000, "--data-share", 0, "--line-limit", 2000000)
    memory_row(spawn, exe, "  1,000,000 lines, nothing listed", silent)
    shutil.rmtree(silent)
    # 475,000 data lines less the 50,000 that half of the entries name.
    listed, summary = make_workdir(root, "listed", "--symbols", 499999, "--lines", 1000000,
                                   "--data-lines", 475000, "--exclusions", 100000,
                                   "--line-limit", 2000000)
    memory_row(spawn, exe, "  1,000,000 lines, 425,000 listed", listed)
    note("    " + summary)
    shutil.rmtree(listed)
    memory_row(spawn, exe, "  1,000,000 lines, 450,000 listed", million_listed[0])
    if a.quick:
        return
    long_line = os.path.join(root, "long_line")
    os.makedirs(long_line)
    with open(os.path.join(long_line, "worst.map"), "wb") as f:
        f.write(b"  _")
        block = b"n" * (64 << 20)
        for _ in range(16):
            f.write(block)
        f.write(b"\r\n")
    for name in ("varloom.def", "remove.def"):
        shutil.copy(os.path.join(worst, name), long_line)
    memory_row(spawn, exe, "  one line of 1 GiB", long_line)
    shutil.rmtree(long_line)


def crafted_figures(a, exe, spawn, craft_keys, root):
    convert = [exe, "worst.map", "out.var"]
    # Each kind with the length of its keys.
    kinds = [("inverted", 16), ("brute-force", 16), ("top-bits", 16), ("seed-zero", 16),
             ("weak-hash", 16), ("top-bytes", 24)]
    # A kind that a first run finds this much slower than random keys is
    # timed by that run alone, and not with a million entries: against an
    # index it defeats, those would take many minutes.
    slow_ratio = 20
    slow = {}
    for count in (40000,) if a.quick else (40000, 1000000):
        loops = {}
        reports = {}
        for kind, length in [("random", 16), ("random", 24)] + kinds:
            if kind in slow:
                continue
            name = "%s-%d" % (kind, length) if kind == "random" else kind
            path, _ = make_workdir(root, "%s-%d" % (name, count), "--symbols", 1000,
                                   "--exclusions", count, "--exclusion-kind", kind,
                                   "--key-length", length, "--craft-keys", craft_keys)
            loops[name] = (path, convert)
            with open(path + ".report") as f:
                reports[name] = f.read()
        first = {name: spawn_loop(spawn, 1, cwd, command)[0]
                 for name, (cwd, command) in loops.items()}
        for kind, length in kinds:
            if kind in loops and first[kind] > slow_ratio * first["random-%d" % length]:
                slow[kind] = (first[kind], first[kind] / max(first["random-%d" % length], 1e-9))
                shutil.rmtree(loops.pop(kind)[0])
        runs = max(1, a.runs // 40) if count <= 40000 else 1
        sums = paired(spawn, runs, a.rounds, loops)
        per_run = a.rounds * runs
        for length in (16, 24):
            note("remove.def of {:,} random keys of {} bytes".format(count, length),
                 "%.2f ms" % (sums["random-%d" % length][0] / per_run * 1e3))
        for kind, length in kinds:
            what = "  crafted: %s, %d bytes" % (kind, length)
            if kind in slow:
                seconds, ratio = slow[kind]
                if count == 40000:
                    row(what, "%.2f ms, %.0fx" % (seconds * 1e3, ratio),
                        "<= %.2fx" % CRAFTED_TARGET, False)
                else:
                    row(what, "not run", "<= %.2fx" % CRAFTED_TARGET, False)
            else:
                ratio = sums[kind][0] / max(sums["random-%d" % length][0], 1e-9)
                row(what, "%.2f ms, %.2fx" % (sums[kind][0] / per_run * 1e3, ratio),
                    "<= %.2fx" % CRAFTED_TARGET, ratio <= CRAFTED_TARGET)
            summary = crafted_summary(reports.get(kind, ""))
            if summary:
                note("    " + summary)
        for path, _ in loops.values():
            shutil.rmtree(path)


def have_gcc_m32(root):
    if shutil.which("gcc") is None:
        return False
    source = os.path.join(root, "probe.c")
    with open(source, "w") as f:
        f.write("int probe = 1;\nvoid _start(void) {}\n")
    proc = subprocess.run(["gcc", "-m32", "-g", "-no-pie", "-nostdlib", "-o",
                           os.path.join(root, "probe.elf"), source],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return proc.returncode == 0


def debug_figures(a, exe, spawn, root):
    if not have_gcc_m32(root):
        note("debug information: gcc -m32 cannot link here, skipped")
        return
    counts = (100000,) if a.quick else (50000, 100000)
    figures = {}
    for n in counts:
        path = os.path.join(root, "debug%d" % n)
        os.makedirs(path)
        write_debug_source(os.path.join(path, "vars.c"), n)
        subprocess.run(["gcc", "-m32", "-g", "-no-pie", "-nostdlib", "-o", "firmware.elf",
                        "vars.c"], cwd=path, check=True)
        sizes = elf_section_sizes(os.path.join(path, "firmware.elf"))
        command = [exe, "firmware.elf", "out.var"]
        lists = {}
        counted = {}
        peak = {}
        for name, text in (("plain", PLAIN_DEF), ("members", MEMBERS_DEF)):
            with open(os.path.join(path, "varloom.def"), "wb") as f:
                f.write(text)
            counted[name] = instructions(command, path)
            with open(os.path.join(path, "out.var"), "rb") as f:
                lists[name] = f.read()
            peak[name] = peak_memory(spawn, command, path)
        figures[n] = (sizes, counted, lists, peak)
        shutil.rmtree(path)
    sizes, counted, lists, peak = figures[100000]
    info = sizes.get(".debug_info", 0)
    same = lists["plain"] == lists["members"]
    row("M:16, 100,000 typedef'd scalars: list", "same" if same else "DIFFERS",
        "the same bytes as without M:", same)
    note("  variables listed; .debug_info bytes",
         "{:,}; {:,}".format(lists["plain"].count(b"\n"), info))
    note("  instructions without M: / with M:",
         "{:,} / {:,}".format(counted["plain"], counted["members"]))
    per_byte = (counted["members"] - counted["plain"]) / max(info, 1)
    row("  reading debug information, per .debug_info byte", "%.1f" % per_byte,
        "<= %d" % DEBUG_PER_BYTE_TARGET, per_byte <= DEBUG_PER_BYTE_TARGET)
    if 50000 in figures:
        small_sizes, small_counted, _, _ = figures[50000]
        growth = ((counted["members"] - counted["plain"]) /
                  max(small_counted["members"] - small_counted["plain"], 1))
        info_growth = info / max(small_sizes.get(".debug_info", 0), 1)
        row("  growth, variables doubled (the M: cost)",
            "%.2fx" % growth, "<= 1.05 x .debug_info's %.2fx" % info_growth,
            growth <= 1.05 * info_growth)
    read = sum(sizes.get(name, 0) for name in DEBUG_SECTIONS)
    target = (read + len(lists["members"])) / 1024 + 1024
    row("  peak resident memory with M:", "%d KiB" % peak["members"], "<= %d KiB" % target,
        peak["members"] <= target)
    note("    debug sections read + list", "%d + %d KiB" % (read // 1024,
                                                           len(lists["members"]) // 1024))
    note("    without M:", "%d KiB" % peak["plain"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--exe32", help="a 32-bit build of the same sources")
    parser.add_argument("--base-exe", help="another build to measure beside, such as today's")
    parser.add_argument("--base-exe32", help="the 32-bit build of --base-exe")
    parser.add_argument("--exe-windows", help="the Windows executable, run under Wine")
    parser.add_argument("--spawn", help="bench/spawn_loop (default: next to --exe)")
    parser.add_argument("--craft-keys", help="bench/craft_keys (default: next to --exe)")
    parser.add_argument("--runs", type=int, help="runs per loop (default 400, --quick 100)")
    parser.add_argument("--rounds", type=int, help="pairs of loops (default 5, --quick 3)")
    parser.add_argument("--quick", action="store_true",
                        help="fewer runs; no 1 GiB line, no crafted files of a million entries")
    parser.add_argument("--skip-large", action="store_true",
                        help="leave out the million-line, 1 GB and crafted remove.def inputs")
    a = parser.parse_args()
    a.runs = a.runs or (100 if a.quick else 400)
    a.rounds = a.rounds or (3 if a.quick else 5)
    exe = os.path.abspath(a.exe)
    a.base_exe = os.path.abspath(a.base_exe) if a.base_exe else None
    a.base_exe32 = os.path.abspath(a.base_exe32) if a.base_exe32 else None
    bench_dir = os.path.join(os.path.dirname(exe), "bench")
    spawn = os.path.abspath(a.spawn or os.path.join(bench_dir, "spawn_loop"))
    craft_keys = os.path.abspath(a.craft_keys or os.path.join(bench_dir, "craft_keys"))
    started = time.monotonic()
    root = tempfile.mkdtemp(prefix="varloom-bench-")
    try:
        worst, summary = make_workdir(root, "worst", "--symbols", 9999, "--exclusions", 10000)
        print("largest input: " + summary)
        million_listed = None
        if not a.skip_large:
            # 499,999 data lines less 49,999 named by remove.def.
            million_listed = make_workdir(root, "million_listed", "--symbols", 499999, "--lines",
                                          1000000, "--data-lines", 499999, "--matching", 49999,
                                          "--exclusions", 100000, "--line-limit", 2000000)
        have_valgrind = shutil.which("valgrind") is not None
        section("Instructions (callgrind)")
        if have_valgrind:
            instruction_figures(a, exe, root, worst)
        else:
            note("valgrind not found: no instruction counts")
        section("CPU time against cat")
        cpu_figures(a, exe, spawn, root, worst, million_listed)
        if million_listed is not None and have_valgrind:
            section("Cache misses (cachegrind, a model of this machine's caches)")
            cache_figures(a, exe, million_listed)
        if a.exe_windows:
            section("The Windows executable under Wine")
            windows_figures(a, exe, worst)
        section("Peak resident memory (1.5 MiB + remove.def's bytes + its index's table)")
        memory_figures(a, exe, spawn, root, worst, million_listed)
        if not a.skip_large:
            section("Crafted remove.def files, against random keys of the same count and length")
            crafted_figures(a, exe, spawn, craft_keys, root)
        section("ELF debug information (M:16)")
        if have_valgrind:
            debug_figures(a, exe, spawn, root)
        else:
            note("valgrind not found: no instruction counts")
        section()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("\nwhole run: %.0f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
