#!/usr/bin/env python3
"""Runs the build-script examples (examples/post-build) for real, as they
stand in the repository: builds the small firmware program there with the
example's CMake project or its Makefile and checks the list that the build
made.

    post_build_check.py --exe PATH --tool cmake|make [--cmake PATH]

The builds, each in a copy of the example: with gcc -m32 -no-pie from the
ELF file and from a map file; with arm-none-eabi-gcc (the CMake toolchain
file, or the Makefile's own compiler); for CMake also with Ninja Multi-Config,
a list per configuration. After the first build: a build without changes
leaves the list alone; touching varloom.def remakes it; an entry added to
remove.def takes its variable out; removing remove.def brings it back. A
converter path that names nothing stops the build with a message that
says so.

The map comes from tests/examples/map_linker.py, which stands in for a
linker that writes a symbol list. The list must hold each global variable
of the program at its address (as readelf reports it) with the type code of
its size, in address order from the ELF file and in the map's order
(descending) from the map, and neither the variable that the example's
remove.def leaves out nor the static one. Exits 77 (skipped) when make, gcc
-m32 or readelf is missing (a build with arm-none-eabi-gcc or Ninja Multi-Config
is skipped without it), 0 when every build gave the right list, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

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


def problems_with(list_path, elf, descending, left_out=LEFT_OUT, listed=None):
    """What is wrong with the list that the build wrote beside |elf|, whose
    addresses descend when it was made from the map: each of |listed| (name:
    type code; LISTED by default) must be there, none of |left_out|."""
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
    for name, code in (LISTED if listed is None else listed).items():
        want = (where.get(name), code)
        if names.get(name) != want:
            problems.append("%s listed as %r, expected %r" % (name.decode(), names.get(name), want))
    for name in left_out:
        if name in names:
            problems.append("%s is listed" % name.decode())
    return problems


def environment():
    env = dict(os.environ)
    for name in ("CC", "CFLAGS", "LDFLAGS", "VARLOOM", "VARLOOM_INPUT", "MAKEFLAGS", "MFLAGS"):
        env.pop(name, None)
    return env


def run(command, cwd=None):
    """None when |command| succeeded, else what it printed."""
    proc = subprocess.run(command, capture_output=True, text=True, env=environment(), cwd=cwd)
    if proc.returncode == 0:
        return None
    return "%s failed:\n%s%s" % (" ".join(command[:3]), proc.stdout, proc.stderr)


class Build:
    """One way of building the example: |kind| is "m32", "map", "arm" or
    "multi" (CMake's Ninja Multi-Config, a list per configuration)."""

    def __init__(self, tool, kind, cmake, exe, source):
        self.tool, self.kind, self.cmake, self.exe, self.source = tool, kind, cmake, exe, source
        self.build_dir = os.path.join(source, "build") if tool == "cmake" else source
        self.configs = ["Debug", "Release"] if kind == "multi" else [None]

    def configure_command(self, exe):
        generator = "Ninja Multi-Config" if self.kind == "multi" else "Ninja"
        command = [self.cmake, "-S", self.source, "-B", self.build_dir, "-G", generator,
                   "-DVARLOOM=" + exe]
        if self.kind == "arm":
            command.append("-DCMAKE_TOOLCHAIN_FILE=arm-none-eabi.cmake")
        else:
            command += ["-DCMAKE_C_COMPILER=gcc", "-DCMAKE_C_FLAGS=-m32",
                        "-DCMAKE_EXE_LINKER_FLAGS=-m32 -no-pie"]
        if self.kind == "map":
            command += ["-DVARLOOM_INPUT=map", "-DCMAKE_C_LINKER_LAUNCHER=" + ";".join(
                MAP_LINKER + ["--map", os.path.join(self.build_dir, "firmware.map")])]
        return command

    def make_command(self, exe):
        command = ["make", "-C", self.source, "VARLOOM=" + exe]
        if self.kind == "arm":
            return command  # the Makefile's own compiler
        compiler = ["gcc"]
        if self.kind == "map":
            compiler = MAP_LINKER + ["--map", "firmware.map"] + compiler
            command.append("VARLOOM_INPUT=firmware.map")
        return command + ["CC=" + " ".join(compiler), "CFLAGS=-m32", "LDFLAGS=-m32 -no-pie"]

    def build(self):
        """None when the build succeeded, else what went wrong."""
        if self.tool == "make":
            return run(self.make_command(self.exe))
        if not os.path.isfile(os.path.join(self.build_dir, "CMakeCache.txt")):
            error = run(self.configure_command(self.exe))
            if error:
                return error
        for config in self.configs:
            command = [self.cmake, "--build", self.build_dir]
            error = run(command + (["--config", config] if config else []))
            if error:
                return error
        return None

    def out_dirs(self):
        return [os.path.join(self.build_dir, c) if c else self.build_dir for c in self.configs]

    def lists(self):
        return [os.path.join(d, "firmware.var") for d in self.out_dirs()]

    def problems(self, left_out=LEFT_OUT, listed=None):
        problems = []
        for out_dir in self.out_dirs():
            problems += problems_with(os.path.join(out_dir, "firmware.var"),
                                      os.path.join(out_dir, "firmware.elf"), self.kind == "map",
                                      left_out, listed)
            if self.kind == "map" and not os.path.isfile(os.path.join(out_dir, "firmware.map")):
                problems.append("no map file was written")
        return problems

    def missing_converter(self, work):
        """What is wrong with the failure when the converter is not there."""
        missing = os.path.join(work, "no-such-dir", "QBX_varloom_NOVRA")
        if self.tool == "make":
            command = self.make_command(missing)
        else:
            command = self.configure_command(missing)
            command[command.index("-B") + 1] = os.path.join(work, "build-missing")
        error = run(command)
        wanted = "QBX_varloom_NOVRA not found at " + missing
        if error is None:
            return ["a build with a missing converter succeeded"]
        if wanted not in " ".join(error.split()):
            return ["a missing converter does not say %r:\n%s" % (wanted, error)]
        return []


def mtimes(paths):
    return [os.stat(p).st_mtime_ns for p in paths]


def settle(paths):
    """Waits until the clock is past the files' times, so that a file
    changed next is newer than them even on a coarse file system clock."""
    newest = max(mtimes(paths)) / 1e9
    while time.time() < newest + 0.05:
        time.sleep(0.05)


def changes(build, work):
    """Builds again after each change of the definition files, and checks
    that exactly the changes remake the list."""
    source = build.source
    lists = build.lists()
    before = mtimes(lists)
    error = build.build()
    if error:
        return [error]
    if mtimes(lists) != before:
        return ["a build without changes made the list again"]
    settle(lists)
    os.utime(os.path.join(source, "varloom.def"))
    error = build.build()
    if error:
        return [error]
    if any(a == b for a, b in zip(mtimes(lists), before)):
        return ["touching varloom.def did not remake the list"]
    settle(lists)
    with open(os.path.join(source, "remove.def"), "ab") as f:
        f.write(b"flags\n")
    error = build.build()
    if error:
        return [error]
    listed = dict(LISTED)
    del listed[b"flags"]
    problems = ["with flags in remove.def: " + p
                for p in build.problems(LEFT_OUT + (b"flags",), listed)]
    settle(lists)
    os.remove(os.path.join(source, "remove.def"))
    error = build.build()
    if error:
        return [error]
    listed = dict(LISTED)
    listed[b"scratch"] = 0
    problems += ["without remove.def: " + p for p in build.problems((b"hidden",), listed)]
    return problems + build.missing_converter(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tool", choices=("cmake", "make"), required=True)
    parser.add_argument("--cmake", default="cmake")
    a = parser.parse_args()
    exe = os.path.abspath(a.exe)
    needed = ["gcc", "readelf", "make" if a.tool == "make" else "ninja"]
    missing = [tool for tool in needed if not shutil.which(tool)]
    if missing:
        print("SKIP %s not found" % ", ".join(missing))
        return 77
    work = tempfile.mkdtemp(prefix="varloom-example-")
    try:
        probe = subprocess.run(["gcc", "-m32", "-no-pie", "-x", "c", "-", "-o",
                                os.path.join(work, "probe")],
                               input="int main(void) { return 0; }\n", capture_output=True,
                               text=True)
        if probe.returncode != 0:
            print("SKIP gcc -m32 cannot link here: %s" % probe.stderr[:200])
            return 77
    finally:
        shutil.rmtree(work, ignore_errors=True)
    kinds = ["m32", "map", "arm"] + (["multi"] if a.tool == "cmake" else [])
    labels = {"m32": "gcc -m32 -no-pie, from the ELF file",
              "map": "gcc -m32 -no-pie, from the map file",
              "arm": "arm-none-eabi-gcc, from the ELF file",
              "multi": "Ninja Multi-Config, Debug and Release"}
    status = 0
    for kind in kinds:
        label = "%s, %s" % (a.tool, labels[kind])
        if kind == "arm" and not shutil.which("arm-none-eabi-gcc"):
            print("SKIP %s: arm-none-eabi-gcc not found" % label)
            continue
        work = tempfile.mkdtemp(prefix="varloom-example-")
        try:
            # A copy of the example, so that the build writes nothing into the sources.
            source = shutil.copytree(EXAMPLE, os.path.join(work, "example"))
            build = Build(a.tool, kind, a.cmake, exe, source)
            error = build.build()
            problems = [error] if error else build.problems()
            if not problems and kind == "m32":
                label += "; then no change, varloom.def touched, remove.def changed and removed"
                problems = changes(build, work)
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
