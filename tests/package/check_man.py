#!/usr/bin/env python3
"""Renders a manual page with groff, all warnings on, and fails on any
warning or error.

    check_man.py PAGE[.gz]
"""

import gzip
import subprocess
import sys


def main():
    path = sys.argv[1]
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        page = f.read()
    proc = subprocess.run(["groff", "-man", "-ww", "-Tutf8", "-z"], input=page,
                          capture_output=True)
    if proc.returncode != 0 or proc.stderr:
        print("FAIL %s: status %d\n%s" % (path, proc.returncode, proc.stderr.decode(errors="replace")))
        return 1
    print("PASS %s renders without a warning" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
