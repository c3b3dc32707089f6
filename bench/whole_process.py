#!/usr/bin/env python3
"""Whole-process benchmark of the converter on its largest input.

Prints, each next to its target:
- instructions of one run, counted by valgrind's callgrind (deterministic);
- CPU time of one run against that of `cat` over the same map and exclusion
  file, medians of many runs timed side by side;
- peak resident memory of one run;
- growth: instructions (less those of start-up) when the map's data lines or
  the exclusion entries are doubled.

    whole_process.py --exe build/release/QBX_varloom_NOVRA [--runs N]

Exits 0 whatever the figures: benchmarks report, they do not assert.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def make_workdir(root, name, symbols, exclusions):
    path = os.path.join(root, name)
    subprocess.run([sys.executable, os.path.join(HERE, "make_workdir.py"), path,
                    "--symbols", str(symbols), "--exclusions", str(exclusions)], check=True)
    return path


def instructions(command, cwd):
    proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                          command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=False)
    match = re.search(r"refs:\s+([\d,]+)", proc.stderr)
    if not match:
        sys.exit("callgrind gave no count:\n" + proc.stderr)
    return int(match.group(1).replace(",", ""))


def peak_memory(command, cwd):
    """Peak resident KiB of one run, as /usr/bin/time tells it. (A fork from
    this interpreter would count the interpreter's own pages too.)"""
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(proc.stderr.strip().splitlines()[-1])


def cpu_seconds(command, cwd, stdout):
    """CPU seconds (user + system) of one run."""
    pid = os.fork()
    if pid == 0:
        os.chdir(cwd)
        fd = os.open(stdout, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execvp(command[0], command)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % command)
    return usage.ru_utime + usage.ru_stime


def row(what, value, target, ok):
    print("%-44s %14s   target %-14s %s" % (what, value, target, "ok" if ok else "MISSED"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--runs", type=int, default=300)
    a = parser.parse_args()
    exe = os.path.abspath(a.exe)
    convert = [exe, "worst.map", "out.var"]
    root = tempfile.mkdtemp(prefix="varloom-bench-")
    try:
        worst = make_workdir(root, "worst", 9999, 10000)
        base = make_workdir(root, "base", 4999, 5000)
        more_map = make_workdir(root, "more_map", 9999, 5000)
        more_excl = make_workdir(root, "more_exclusions", 4999, 10000)

        have_valgrind = shutil.which("valgrind") is not None
        if have_valgrind:
            startup = instructions([exe, "-V"], worst)
            total = instructions(convert, worst)
            row("instructions, worst case", "{:,}".format(total), "<= 5,000,000",
                total <= 5_000_000)
            work = instructions(convert, base) - startup
            map_growth = (instructions(convert, more_map) - startup) / work
            excl_growth = (instructions(convert, more_excl) - startup) / work
            row("growth, data lines doubled", "%.2fx" % map_growth, "<= 2.00x", map_growth <= 2)
            row("growth, exclusions doubled", "%.2fx" % excl_growth, "<= 2.00x", excl_growth <= 2)
        else:
            print("valgrind not found: no instruction counts")

        cat = ["cat", "worst.map", "remove.def"]
        ours, theirs = [], []
        for _ in range(a.runs):
            ours.append(cpu_seconds(convert, worst, os.devnull))
            theirs.append(cpu_seconds(cat, worst, os.devnull))
        ratio = statistics.median(ours) / max(statistics.median(theirs), 1e-9)
        row("CPU time against cat (medians of %d)" % a.runs, "%.2fx" % ratio, "<= 2.00x",
            ratio <= 2)
        if os.path.exists("/usr/bin/time"):
            peak = peak_memory(convert, worst)
            row("peak resident memory", "%d KiB" % peak, "<= 4096 KiB", peak <= 4096)
        else:
            print("/usr/bin/time not found: no memory figure")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
