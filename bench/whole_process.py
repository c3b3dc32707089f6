#!/usr/bin/env python3
"""Whole-process benchmark of the converter, as a user feels it.

Prints, each next to its target:
- instructions of one run on the largest ordinary input, counted by
  valgrind's callgrind (deterministic), for the 64-bit build and, with
  --exe32, the 32-bit one;
- growth of the instructions (less those of start-up) when the map's data
  lines or the exclusion entries are doubled, and for a map of a million
  lines;
- CPU time and minor page faults against `cat` over the same files, from
  paired loops of many runs each, alternating, started by a small spawner
  (bench/spawn_loop) so that the cost of starting a run from a big process
  falls on neither side;
- peak resident memory on the largest input, on a map of a million lines
  that lists nothing, and on a map of one line of 1 GiB (from the spawner
  too: a child's peak counts its parent's pages at the start, and those of
  a big process such as /usr/bin/time or Python would hide ours);
- CPU time on remove.def files of a million entries crafted against weak
  hashes, against a million ordinary ones;
- instructions per variable of a linked ELF file of 100,000 variables,
  against those per data line of the largest map, and their growth.

    whole_process.py --exe build/release/QBX_varloom_NOVRA
                     [--exe32 build/linux-i686/QBX_varloom_NOVRA]
                     [--spawn build/release/bench/spawn_loop] [--runs N] [--rounds N]
                     [--skip-large]

Exits 0 whatever the figures: benchmarks report, they do not assert.
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The instruction count of the largest input before the streaming pass, and
# what it may grow to.
BASELINE_INSTRUCTIONS = 4_726_359
INSTRUCTION_TARGET = int(BASELINE_INSTRUCTIONS * 1.05)
INSTRUCTION_TARGET_32 = 6_000_000


def make_workdir(root, name, *options):
    path = os.path.join(root, name)
    subprocess.run([sys.executable, os.path.join(HERE, "make_workdir.py"), path] +
                   [str(o) for o in options], check=True)
    return path


def write_elf_file(path, count):
    """A linked ELF file of |count| data symbols, in no order."""
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "elf"))
    from elf_writer import write_elf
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
    with open(path, "wb") as f:
        f.write(write_elf({"symbols": symbols}))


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


def peak_memory(spawn, command, cwd):
    """Peak resident KiB of one run."""
    return spawn_loop(spawn, 1, cwd, command)[2]


def row(what, value, target, ok):
    print("%-52s %16s   target %-22s %s" % (what, value, target, "ok" if ok else "MISSED"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--exe32", help="a 32-bit build of the same sources")
    parser.add_argument("--spawn", help="bench/spawn_loop (default: next to --exe)")
    parser.add_argument("--runs", type=int, default=400, help="runs per loop")
    parser.add_argument("--rounds", type=int, default=5, help="pairs of loops")
    parser.add_argument("--skip-large", action="store_true",
                        help="leave out the million-line, 1 GB and crafted remove.def inputs")
    a = parser.parse_args()
    exe = os.path.abspath(a.exe)
    spawn = os.path.abspath(a.spawn or os.path.join(os.path.dirname(exe), "bench", "spawn_loop"))
    convert = [exe, "worst.map", "out.var"]
    root = tempfile.mkdtemp(prefix="varloom-bench-")
    try:
        worst = make_workdir(root, "worst", "--symbols", 9999, "--exclusions", 10000)
        have_valgrind = shutil.which("valgrind") is not None
        if have_valgrind:
            startup = instructions([exe, "-V"], worst)
            total = instructions(convert, worst)
            row("instructions, largest input (64-bit)", "{:,}".format(total),
                "<= {:,}".format(INSTRUCTION_TARGET), total <= INSTRUCTION_TARGET)
            if a.exe32:
                total32 = instructions([os.path.abspath(a.exe32), "worst.map", "out.var"], worst)
                row("instructions, largest input (32-bit)", "{:,}".format(total32),
                    "<= {:,}".format(INSTRUCTION_TARGET_32), total32 <= INSTRUCTION_TARGET_32)
            base = make_workdir(root, "base", "--symbols", 4999, "--exclusions", 5000)
            more_map = make_workdir(root, "more_map", "--symbols", 9999, "--exclusions", 5000)
            more_excl = make_workdir(root, "more_excl", "--symbols", 4999, "--exclusions", 10000)
            work = instructions(convert, base) - startup
            map_growth = (instructions(convert, more_map) - startup) / work
            excl_growth = (instructions(convert, more_excl) - startup) / work
            row("growth, data lines doubled", "%.2fx" % map_growth, "<= 2.00x", map_growth <= 2)
            row("growth, exclusions doubled", "%.2fx" % excl_growth, "<= 2.00x", excl_growth <= 2)
            if not a.skip_large:
                # A linked ELF file of 50,000 and 100,000 variables, against
                # the map path's instructions per data line.
                per_map_line = total / 9999
                elf_counts = {}
                for n in (50000, 100000):
                    path = os.path.join(root, "elf%d" % n)
                    os.makedirs(path)
                    write_elf_file(os.path.join(path, "firmware.elf"), n)
                    elf_counts[n] = instructions([exe, "firmware.elf", "out.var"], path)
                per_symbol = elf_counts[100000] / 100000
                row("ELF, 100,000 variables: per variable / map's",
                    "%.0f / %.0f" % (per_symbol, per_map_line), "<= 1.5x",
                    per_symbol <= 1.5 * per_map_line)
                elf_growth = (elf_counts[100000] - startup) / (elf_counts[50000] - startup)
                row("growth, ELF variables doubled", "%.2fx" % elf_growth, "<= 2.05x",
                    elf_growth <= 2.05)
                million = make_workdir(root, "million", "--symbols", 499999, "--exclusions", 10000,
                                       "--line-limit", 2000000)
                growth = (instructions(convert, million) - startup) / (total - startup)
                row("growth, 1,000,000 lines against 19,999", "%.1fx" % growth, "<= 55x",
                    growth <= 55)
        else:
            print("valgrind not found: no instruction counts")

        cat = ["/bin/cat", "varloom.def", "remove.def", "worst.map"]
        ours, theirs, our_faults, their_faults = [], [], 0, 0
        for _ in range(a.rounds):
            seconds, faults, _ = spawn_loop(spawn, a.runs, worst, convert)
            ours.append(seconds)
            our_faults += faults
            seconds, faults, _ = spawn_loop(spawn, a.runs, worst, cat)
            theirs.append(seconds)
            their_faults += faults
        ratio = sum(ours) / max(sum(theirs), 1e-9)
        runs = a.rounds * a.runs
        row("CPU time against cat (%d x %d runs, alternating)" % (a.rounds, a.runs),
            "%.2fx" % ratio, "<= 1.50x", ratio <= 1.5)
        print("%-52s %16s" % ("  per run: converter / cat",
                               "%.0f / %.0f us" % (sum(ours) / runs * 1e6, sum(theirs) / runs * 1e6)))
        print("%-52s %16s" % ("  minor page faults per run: converter / cat",
                               "%d / %d" % (our_faults // runs, their_faults // runs)))
        # cat writes nothing; the converter writes its list, which on a disk
        # means cutting the old file and filling new pages. The same runs
        # with the list on /dev/null show the rest.
        to_null = [exe, "worst.map", "/dev/null"]
        ours, theirs = [], []
        for _ in range(a.rounds):
            ours.append(spawn_loop(spawn, a.runs, worst, to_null)[0])
            theirs.append(spawn_loop(spawn, a.runs, worst, cat)[0])
        print("%-52s %16s" % ("  the same with the list on /dev/null",
                               "%.2fx" % (sum(ours) / max(sum(theirs), 1e-9))))

        peak = peak_memory(spawn, convert, worst)
        row("peak resident memory, largest input", "%d KiB" % peak, "<= 1536 KiB",
            peak <= 1536)
        if not a.skip_large:
            silent = make_workdir(root, "silent", "--symbols", 499999, "--exclusions", 10000,
                                  "--data-share", 0, "--line-limit", 2000000)
            quiet = peak_memory(spawn, convert, silent)
            row("  1,000,000 lines, nothing listed", "%d KiB" % quiet,
                "<= %d KiB (+10%%)" % (peak * 1.1), quiet <= peak * 1.1)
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
            longest = peak_memory(spawn, convert, long_line)
            row("  one line of 1 GiB", "%d KiB" % longest,
                "<= %d KiB (+10%%)" % (peak * 1.1), longest <= peak * 1.1)
            shutil.rmtree(long_line)

        if not a.skip_large:
            times = {}
            for kind in ("ordinary", "top-bytes", "weak-hash"):
                path = make_workdir(root, "excl-" + kind, "--symbols", 1000, "--exclusions",
                                    1000000, "--exclusion-kind", kind)
                times[kind] = statistics.median(
                    spawn_loop(spawn, 1, path, convert)[0] for _ in range(5))
            print("%-52s %16s" % ("remove.def of 1,000,000 ordinary entries",
                                   "%.3f s" % times["ordinary"]))
            for kind in ("top-bytes", "weak-hash"):
                r = times[kind] / max(times["ordinary"], 1e-9)
                row("  crafted: %s" % kind, "%.3f s, %.2fx" % (times[kind], r), "<= 3.00x", r <= 3)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
