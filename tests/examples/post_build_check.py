#!/usr/bin/env python3
"""Runs the build-script examples (examples/post-build) for real: builds
the small firmware program there with the native compiler as a 32-bit ELF
executable (gcc -m32), with the example's CMake project or its Makefile,
once making the list from the ELF file and once from a map file, and checks
the list that the build made.

    post_build_check.py --exe PATH --tool cmake|make [--cmake PATH]

The map comes from tests/examples/map_linker.py, which stands in for a
linker that writes a symbol list. The list must hold each global variable
of the program at its address (as readelf reports it) with the type code of
its size, in address order from the ELF file and in the map's order
(descending) from the map, and neither the variable that the example's remove.def leaves out
nor the static one. Exits 77 (skipped) when make or gcc -m32 is missing,
0 when both builds gave the right list, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "post-build")
MAP_LINKER = [sys.executable, os.path.join(HERE, "map_linker.py")]
# name: type code, with the default varloom.def (1:0, 2:2, 4:6, X:0).
LISTED = {b"counter": 2, b"flags": 0, b"total": 6, b"samples": 0}
LEFT_OUT = (b"scratch", b"hidden")


def addresses(elf):
    out = subprocess.run(["readelf", "--syms", "--wide", elf], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"\s*\d+:\s+([0-9a-f]+)\s.*\s(\S+)$", line)
        if m:
            found[m.group(2).encode()] = int(m.group(1), 16)
    return found


def problems_with(list_path, elf, descending):
    """What is wrong with the list that the build wrote beside |elf|, whose
    addresses descend when it was made from the map."""
    if not os.path.isfile(list_path):
        return ["no list %s" % list_path]
    with open(list_path, "rb") as f:
        data = f.read()
    if not data:
        return ["the list is empty"]
    lines = data.split(b"\r\n")
    if lines[-1] != b"":
        return ["the list does not end in CR LF: %r" % data[-40:]]
    names = {}
    order = []
    for line in lines[:-1]:
        m = re.match(rb"([0-9a-f]{8}),([^(]*)\((-?\d+)\),0$", line)
        if not m:
            return ["a line not in the list's format: %r" % line]
        names[m.group(2)] = (int(m.group(1), 16), int(m.group(3)))
        order.append(int(m.group(1), 16))
    problems = []
    if order != sorted(order, reverse=descending):
        problems.append("the list is not in %s address order" %
                        ("descending" if descending else "ascending"))
    where = addresses(elf)
    for name, code in LISTED.items():
        want = (where.get(name), code)
        if names.get(name) != want:
            problems.append("%s listed as %r, expected %r" % (name.decode(), names.get(name), want))
    for name in LEFT_OUT:
        if name in names:
            problems.append("%s is listed" % name.decode())
    return problems


def environment():
    env = dict(os.environ)
    for name in ("CC", "CFLAGS", "LDFLAGS", "VARLOOM", "VARLOOM_INPUT"):
        env.pop(name, None)
    return env


def build_with_cmake(cmake, exe, work, source, use_map):
    build = os.path.join(work, "build")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    configure = [cmake, "-S", source, "-B", build] + generator + [
        "-DCMAKE_C_COMPILER=gcc", "-DCMAKE_C_FLAGS=-m32", "-DCMAKE_EXE_LINKER_FLAGS=-m32 -no-pie",
        "-DVARLOOM=" + exe]
    if use_map:
        configure += ["-DVARLOOM_INPUT=map",
                      "-DCMAKE_C_LINKER_LAUNCHER=" + ";".join(
                          MAP_LINKER + ["--map", os.path.join(build, "firmware.map")])]
    for command in (configure, [cmake, "--build", build]):
        proc = subprocess.run(command, capture_output=True, text=True, env=environment())
        if proc.returncode != 0:
            return None, "%s failed:\n%s%s" % (" ".join(command[:2]), proc.stdout, proc.stderr)
    return build, None


def build_with_make(exe, work, source, use_map):
    compiler = ["gcc"]
    variables = ["VARLOOM=" + exe, "CFLAGS=-m32", "LDFLAGS=-m32 -no-pie"]
    if use_map:
        compiler = MAP_LINKER + ["--map", "firmware.map"] + compiler
        variables.append("VARLOOM_INPUT=firmware.map")
    command = ["make", "-C", source, "CC=" + " ".join(compiler)] + variables
    proc = subprocess.run(command, capture_output=True, text=True, env=environment())
    if proc.returncode != 0:
        return None, "make failed:\n%s%s" % (proc.stdout, proc.stderr)
    return source, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tool", choices=("cmake", "make"), required=True)
    parser.add_argument("--cmake", default="cmake")
    a = parser.parse_args()
    exe = os.path.abspath(a.exe)
    needed = ["gcc", "readelf"] + (["make"] if a.tool == "make" else [])
    missing = [tool for tool in needed if not shutil.which(tool)]
    if a.tool == "cmake" and not shutil.which("ninja") and not shutil.which("make"):
        missing.append("ninja or make")
    if missing:
        print("SKIP %s not found" % ", ".join(missing))
        return 77
    status = 0
    for use_map in (False, True):
        label = "%s, from the %s" % (a.tool, "map file" if use_map else "ELF file")
        work = tempfile.mkdtemp(prefix="varloom-example-")
        try:
            # A copy of the example, so that the build writes nothing into the sources.
            source = shutil.copytree(EXAMPLE, os.path.join(work, "example"))
            probe = subprocess.run(["gcc", "-m32", "-no-pie", "-x", "c", "-", "-o",
                                    os.path.join(work, "probe")],
                                   input="int main(void) { return 0; }\n", capture_output=True,
                                   text=True)
            if probe.returncode != 0:
                print("SKIP gcc -m32 cannot link here: %s" % probe.stderr[:200])
                return 77
            if a.tool == "cmake":
                out_dir, error = build_with_cmake(a.cmake, exe, work, source, use_map)
            else:
                out_dir, error = build_with_make(exe, work, source, use_map)
            if error:
                problems = [error]
            else:
                problems = problems_with(os.path.join(out_dir, "firmware.var"),
                                         os.path.join(out_dir, "firmware.elf"), use_map)
                if use_map and not os.path.isfile(os.path.join(out_dir, "firmware.map")):
                    problems.append("no map file was written")
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if problems:
            status = 1
            print("FAIL %s" % label)
            for problem in problems:
                print("  " + problem)
        else:
            print("PASS %s" % label)
    return status


if __name__ == "__main__":
    sys.exit(main())
