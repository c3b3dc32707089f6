#!/usr/bin/env python3
"""Runs the commands that sections of README.md quote and compares what
they show with what the README says they show.

    check_readme.py --readme README.md --exe PATH --fixture FILE...
        --section TITLE... [--show]

In each section (a heading with that title, up to the next heading of its
level or above), an indented code block whose lines start with "$ " holds
commands: each "$ " line is one, run by bash, and the lines under it, up to
the next "$ " line or the block's end, are what it shows, standard output
and standard error together, its CR LF read as LF. Other code blocks are
not run. Each section's commands run in order in a fresh directory that
holds a copy of each fixture, with the converter on PATH as
QBX_varloom_NOVRA; an exit status other than 0 is no failure, only what a
command shows counts. --show prints what each command showed instead of
comparing.

Exits 77 (skipped) when arm-none-eabi-gcc, gcc -m32 or readelf, which the
commands use, is missing; 0 when every command showed what the README says
and every section has a command; 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def section(text, title):
    """The lines of the section headed |title|, or None."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        m = re.match(r"(#+) (.*)$", line)
        if m and m.group(2).strip() == title:
            level = len(m.group(1))
            body = []
            for rest in lines[i + 1:]:
                n = re.match(r"(#+) ", rest)
                if n and len(n.group(1)) <= level:
                    break
                body.append(rest)
            return body
    return None


def commands(lines):
    """(command, expected lines) of each "$ " line in the indented code
    blocks of |lines|; a blank line ends a block."""
    found = []
    block = []
    for line in lines + [""]:
        if line.startswith("    "):
            block.append(line[4:])
            continue
        if block and block[0].startswith("$ "):
            for entry in block:
                if entry.startswith("$ "):
                    found.append((entry[2:], []))
                else:
                    found[-1][1].append(entry.rstrip())
        block = []
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readme", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--fixture", nargs="+", default=[])
    parser.add_argument("--section", nargs="+", required=True)
    parser.add_argument("--show", action="store_true")
    a = parser.parse_args()
    missing = [tool for tool in ("arm-none-eabi-gcc", "gcc", "readelf", "bash")
               if not shutil.which(tool)]
    if missing:
        print("SKIP %s not found" % ", ".join(missing))
        return 77
    with open(a.readme, encoding="utf-8") as f:
        text = f.read()
    status = 0
    for title in a.section:
        lines = section(text, title)
        if lines is None:
            print("FAIL no section %r" % title)
            status = 1
            continue
        found = commands(lines)
        if not found:
            print("FAIL no command in the section %r" % title)
            status = 1
            continue
        work = tempfile.mkdtemp(prefix="varloom-readme-")
        try:
            bin_dir = os.path.join(work, ".bin")
            os.mkdir(bin_dir)
            os.symlink(os.path.abspath(a.exe), os.path.join(bin_dir, "QBX_varloom_NOVRA"))
            for fixture in a.fixture:
                shutil.copy(fixture, work)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], LC_ALL="C")
            failed = 0
            for command, expected in found:
                proc = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                shown = proc.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
                shown = [line.rstrip() for line in shown.split("\n")]
                if shown and shown[-1] == "":
                    shown.pop()
                if a.show:
                    print("$ " + command)
                    print("\n".join(shown))
                    continue
                if shown != expected:
                    failed += 1
                    print("FAIL %s: $ %s" % (title, command))
                    print("  the README shows:")
                    print("".join("    %s\n" % line for line in expected), end="")
                    print("  it shows:")
                    print("".join("    %s\n" % line for line in shown), end="")
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if failed:
            status = 1
        elif not a.show:
            print("PASS %s: %d commands" % (title, len(found)))
    return status


if __name__ == "__main__":
    sys.exit(main())
