#!/usr/bin/env python3
"""Checks a package as its users get it: unpacks it into a temporary
directory, converts the shipped example with the executable from there and
compares the list byte for byte, then runs every end-to-end case against
that executable.

    check_package.py --package FILE (.zip, .tar.gz or .deb) --expected-list FILE
                     [--emulator CMD] --cases DIR

Exits 0 when everything passed, 1 otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ("QBX_varloom_NOVRA", "QBX_varloom_NOVRA.exe")


def unpack(package, into):
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as z:
            z.extractall(into)
            # zip keeps no Unix modes for CPack's members: the exe runs
            # under an emulator anyway.
    elif package.endswith(".tar.gz"):
        with tarfile.open(package) as t:
            t.extractall(into)
    elif package.endswith(".deb"):
        subprocess.run(["dpkg-deb", "-x", package, into], check=True)
    else:
        sys.exit("unknown package kind: %s" % package)


def find(root, names):
    for dirpath, _, filenames in os.walk(root):
        for n in filenames:
            if n in names:
                return os.path.join(dirpath, n)
    return None


def check_windows_readme(root):
    """The problems with the Windows package's README.txt: it must be at the
    top of the package, and every line must end in CR LF."""
    tops = os.listdir(root)
    path = os.path.join(root, tops[0], "README.txt") if len(tops) == 1 else None
    if not path or not os.path.isfile(path):
        return ["no README.txt at the top of the package"]
    with open(path, "rb") as f:
        text = f.read()
    problems = []
    if not text.endswith(b"\r\n"):
        problems.append("README.txt does not end in CR LF")
    if text.count(b"\n") != text.count(b"\r\n") or text.count(b"\r") != text.count(b"\r\n"):
        problems.append("README.txt has a line end other than CR LF")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True)
    parser.add_argument("--expected-list", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--cases", required=True)
    a = parser.parse_args()
    root = tempfile.mkdtemp(prefix="varloom-package-")
    try:
        unpack(a.package, root)
        exe = find(root, NAMES)
        if not exe:
            print("FAIL no executable in %s" % a.package)
            return 1
        print("unpacked %s: %s" % (os.path.basename(a.package), os.path.relpath(exe, root)))
        command = a.emulator.split() + [exe]
        status = 0
        if a.package.endswith(".zip"):
            problems = check_windows_readme(root)
            for problem in problems:
                print("FAIL %s" % problem)
            if problems:
                status = 1
            else:
                print("PASS README.txt, in CR LF")
        # The shipped example, where the package puts it, or where it is in
        # the source tree for a package without one (the Debian package).
        examples = os.path.dirname(find(root, ("demo.map",)) or
                                   os.path.join(HERE, "..", "..", "examples", "demo.map"))
        work = tempfile.mkdtemp(prefix="varloom-example-")
        for name in ("demo.map", "varloom.def", "remove.def"):
            shutil.copy(os.path.join(examples, name), work)
        proc = subprocess.run(command + ["demo.map", "demo.var"], cwd=work,
                              capture_output=True)
        with open(a.expected_list, "rb") as f:
            expected = f.read()
        got = open(os.path.join(work, "demo.var"), "rb").read() if os.path.exists(
            os.path.join(work, "demo.var")) else None
        shutil.rmtree(work, ignore_errors=True)
        if proc.returncode != 0 or proc.stderr or got != expected:
            print("FAIL the example: status %d, stderr %r, list %r" %
                  (proc.returncode, proc.stderr, got))
            status = 1
        else:
            print("PASS the example, %d bytes of list" % len(got))
        cases = subprocess.run([sys.executable, os.path.join(HERE, "..", "e2e", "run_cases.py"),
                                "--exe", exe, "--emulator", a.emulator, a.cases])
        if cases.returncode not in (0, 77):
            status = 1
        return status
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
