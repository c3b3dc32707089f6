#!/usr/bin/env python3
"""Checks that every place that names the version follows CHANGELOG.md.

    check_versions.py --changelog CHANGELOG.md --exe PATH [--emulator CMD]
        [--man PAGE] [--debian-changelog FILE] [--readme-txt FILE]
        [--version-case JSON] [--package FILE]... [--deb FILE] [--readme FILE]

The changelog's sections, newest first:

    ## [Unreleased]                 optional, on top
    ### Added | Changed | Deprecated | Removed | Fixed | Security
    ## [X.Y.Z] - YYYY-MM-DD

The banner (-V), the end-to-end case of the banner and the executable's
version are those of the newest numbered section, the last release. The
man page, the package names and the Windows README.txt carry the build's
version: the release's own when it is on top, else the next version with
"-dev" (a "Removed" subsection bumps the major number, "Added" or
"Deprecated" the minor one, anything else the patch); the Debian package
and its changelog the same with "~dev". The README's table of versions
(rows "| the `-V` banner...", "| the tar.gz...", "| the Debian
package...") names the same three. Exits 0 when each file given says
so, 1 otherwise, with each place that does not.
"""

import argparse
import gzip
import json
import os
import re
import shlex
import subprocess
import sys


def versions(changelog):
    """(release, version, debian version, unreleased) from the changelog."""
    with open(changelog, encoding="utf-8") as f:
        text = f.read()
    headings = re.findall(r"^(##+) (.*)$", text, re.M)
    unreleased = False
    kinds = set()
    for level, title in headings:
        if level == "##" and title.startswith("[Unreleased]"):
            unreleased = True
            continue
        if level == "##":
            m = re.fullmatch(r"\[(\d+)\.(\d+)\.(\d+)\] - \d{4}-\d{2}-\d{2}", title)
            if not m:
                raise ValueError("a section heading of another form: %r" % title)
            major, minor, patch = (int(g) for g in m.groups())
            release = "%d.%d.%d" % (major, minor, patch)
            if not unreleased:
                return release, release, release, False
            if "Removed" in kinds:
                major, minor, patch = major + 1, 0, 0
            elif kinds & {"Added", "Deprecated"}:
                minor, patch = minor + 1, 0
            else:
                patch += 1
            next_version = "%d.%d.%d" % (major, minor, patch)
            return release, next_version + "-dev", next_version + "~dev", True
        if level == "###" and unreleased:
            kinds.add(title.split()[0])
    raise ValueError("no numbered section")


def read_text(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], allow_abbrev=False)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--man")
    parser.add_argument("--debian-changelog")
    parser.add_argument("--readme-txt")
    parser.add_argument("--version-case")
    parser.add_argument("--package", action="append", default=[])
    parser.add_argument("--deb")
    parser.add_argument("--readme")
    a = parser.parse_args()
    release, version, debian, unreleased = versions(a.changelog)
    problems = []

    def expect(what, found, wanted):
        if found != wanted:
            problems.append("%s: %r, expected %r" % (what, found, wanted))

    banner = "Varloom Project  QBX_varloom_NOVRA.exe Version %s\n" % release
    proc = subprocess.run(shlex.split(a.emulator) + [a.exe, "-V"], capture_output=True)
    expect("the banner", proc.stderr.decode(errors="replace").replace("\r\n", "\n"), banner)
    if a.version_case:
        with open(a.version_case, encoding="utf-8") as f:
            expect("the banner in %s" % os.path.basename(a.version_case),
                   json.load(f)["base"]["stderr"], banner)
    if a.man:
        m = re.search(r'^\.TH \S+ 1 "[^"]*" "([^"]*)"', read_text(a.man), re.M)
        expect("the man page's .TH source", m and m.group(1), "Varloom Project " + version)
    if a.debian_changelog:
        first = read_text(a.debian_changelog).splitlines()[0]
        expect("the Debian changelog's first line", first,
               "qbx-varloom-novra (%s) %s; urgency=medium" %
               (debian, "UNRELEASED" if unreleased else "unstable"))
    if a.readme_txt:
        m = re.search(r"^Version (\d+\.\d+\.\d+(?:-\w+)?)[,.]", read_text(a.readme_txt), re.M)
        expect("README.txt's version", m and m.group(1), version)
    if a.readme:
        text = read_text(a.readme)
        for row, wanted in (("the `-V` banner", release), ("the tar.gz", version),
                            ("the Debian package", debian)):
            m = re.search(r"^\| %s[^|]*\| `([^`]*)`" % re.escape(row), text, re.M)
            expect("the README's version row %r" % row, m and m.group(1), wanted)
    for package in a.package:
        name = os.path.basename(package)
        m = re.fullmatch(r"QBX_varloom_NOVRA-(.+)-(linux-[a-z0-9]+|win32)\.(tar\.gz|zip)", name)
        expect("the version in the package name %s" % name, m and m.group(1), version)
        if not os.path.isfile(package):
            problems.append("no package %s" % package)
    if a.deb:
        name = os.path.basename(a.deb)
        m = re.fullmatch(r"qbx-varloom-novra_(.+)_[a-z0-9]+\.deb", name)
        expect("the version in the package name %s" % name, m and m.group(1), debian)
        if os.path.isfile(a.deb):
            field = subprocess.run(["dpkg-deb", "-f", a.deb, "Version"], capture_output=True,
                                   text=True)
            expect("the Debian package's Version", field.stdout.strip(), debian)
        else:
            problems.append("no package %s" % a.deb)

    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print("PASS release %s, version %s, Debian version %s" % (release, version, debian))
    return 0


if __name__ == "__main__":
    sys.exit(main())
