#!/usr/bin/env python3
"""Runs end-to-end cases against a build of the converter.

Each case is one JSON file. It runs the executable once in a fresh temporary
directory and compares the exit status, standard error, standard output
(always empty) and every file in that directory afterwards.

    {
      "args":   ["a.map", "a.var"],           arguments after the program name
      "files":  {"a.map": CONTENT, ...},      files made before the run
      "setup":  [ACTION, ...],                optional, after the files
      "status": 0,
      "stderr": "text",
      "expect": {"a.var": CONTENT, ...},      files created or changed by the run;
                                              every other file must stay as it was
      "requires": ["posix", ...]              optional: skipped where not met
    }

CONTENT is a string, a list of strings (joined), {"repeat": STRING, "count": N},
{"source": PATH} (a file's bytes, PATH relative to the case file),
{"elf": LAYOUT} (an ELF file, as tests/elf/elf_writer.py writes it) or
{"dir": true}. "stdin": CONTENT is what the executable reads on standard
input (otherwise /dev/null). Strings stand for bytes: each character is one byte (its
code point, 0 to 255). "{tmp}" in args and stderr is the temporary directory.
File names and arguments are text: on Linux their UTF-8 bytes, which Wine
shows a Windows program as those characters. A Windows executable (.exe)
writes its messages in text mode: each expected line feed of "stderr" is
then CR LF.

ACTION is {"symlink": [target, link]}, {"hardlink": [existing, new]},
{"chmod": [path, mode]}, {"mkfifo": path}, {"truncate": [path, size]} (a
sparse file of that size) or {"fifo_reader": path} (once the run has
started, opens the FIFO for reading and closes it at once: a reader that
went away).

"limits": {"as": BYTES, "fsize": BYTES} runs the executable under those
resource limits (address space, file size); such cases need "rlimits".
"timeout": SECONDS overrides the runner's time limit for the case.
"closed": [FD, ...] starts the executable without those of standard input
(0), output (1) and error (2); such cases need "posix" and "native" (Wine
hands those descriptor numbers to its own files, so a Windows program under
it would write to them), and expect "stderr" empty for a closed 2.

Requirements: "posix" (links, /dev/full, /proc), "native" (not under an
emulator), "windows" (a Windows executable, run natively or under an emulator
such as Wine), "unprivileged" (permission bits are honoured: when the
runner is root, the executable runs as the user nobody), "rlimits" (resource
limits apply: posix and native) and "unsanitized" (not a sanitizer build,
which reserves a huge address space and so cannot run under an
address-space limit).

A case that runs past its time limit is killed and fails as TIMEOUT; the
other cases still run. Exits 0 when every case passed, 77 when every case was
skipped, 1 otherwise.
"""

import argparse
import json
import os
import shutil
import stat
import resource
import subprocess
import sys
import tempfile
import threading


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "elf"))
from elf_writer import write_elf  # noqa: E402


def to_bytes(content, base="."):
    if isinstance(content, dict) and "elf" in content:
        return write_elf(content["elf"])
    if isinstance(content, str):
        return content.encode("latin-1")
    if isinstance(content, list):
        return b"".join(to_bytes(part, base) for part in content)
    if isinstance(content, dict) and "repeat" in content:
        return to_bytes(content["repeat"], base) * content["count"]
    if isinstance(content, dict) and "source" in content:
        with open(os.path.join(base, content["source"]), "rb") as f:
            return f.read()
    raise ValueError("bad content: %r" % (content,))


def make(path, content, base):
    if isinstance(content, dict) and content.get("dir"):
        os.makedirs(path, exist_ok=True)
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(to_bytes(content, base))


# Files above this size are compared by size and modification time, not read.
BIG = 64 << 20


def snapshot(root):
    """Maps each path below root to its bytes, "<dir>", "<fifo>", "-> target"
    or, for a big file, "<N bytes, mtime T>"."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                tree[rel] = "-> " + os.readlink(full)
            elif stat.S_ISDIR(st.st_mode):
                tree[rel] = "<dir>"
            elif stat.S_ISFIFO(st.st_mode):
                tree[rel] = "<fifo>"
            elif st.st_size > BIG:
                tree[rel] = "<%d bytes, mtime %d>" % (st.st_size, st.st_mtime_ns)
            else:
                with open(full, "rb") as f:
                    tree[rel] = f.read()
    return tree


NOBODY = 65534
SKIPPED = "skipped"


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def unmet(requires, emulated, sanitized):
    for r in requires:
        if r in ("posix", "unprivileged", "rlimits") and os.name != "posix":
            return r
        if r in ("native", "unprivileged", "rlimits") and emulated:
            return r
        if r == "unsanitized" and sanitized:
            return r
        if r == "windows" and not (emulated or os.name == "nt"):
            return r
    return None


LIMITS = {"as": "RLIMIT_AS", "fsize": "RLIMIT_FSIZE"}


def child_setup(drop, limits, closed):
    """What the child does before it runs the executable."""
    def setup():
        for fd in closed:
            os.close(fd)
        for key, value in limits.items():
            resource.setrlimit(getattr(resource, LIMITS[key]), (value, value))
        if drop:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    return setup if drop or limits or closed else None


def open_and_close(path):
    """A FIFO reader that goes away as soon as a writer has come."""
    try:
        os.close(os.open(path, os.O_RDONLY))
    except OSError:
        pass


def show(value):
    if isinstance(value, bytes):
        text = repr(value)
        return text if len(text) < 400 else text[:400] + "..."
    return repr(value)


def run_case(path, command, emulated, sanitized, timeout):
    windows_exe = command[-1].lower().endswith(".exe")
    with open(path, encoding="utf-8") as f:
        case = json.load(f)
    name = os.path.splitext(os.path.basename(path))[0]
    base = os.path.dirname(os.path.abspath(path))
    missing = unmet(case.get("requires", []), emulated, sanitized)
    if missing:
        print("SKIP %s (requires %s)" % (name, missing))
        return SKIPPED
    drop = "unprivileged" in case.get("requires", []) and is_root()

    tmp = tempfile.mkdtemp(prefix="varloom-e2e-")
    exe_dir = None
    readers = []
    try:
        for rel, content in case.get("files", {}).items():
            make(os.path.join(tmp, rel), content, base)
        for action in case.get("setup", []):
            (verb, params), = action.items()
            if verb == "symlink":
                os.symlink(params[0], os.path.join(tmp, params[1]))
            elif verb == "hardlink":
                os.link(os.path.join(tmp, params[0]), os.path.join(tmp, params[1]))
            elif verb == "chmod":
                os.chmod(os.path.join(tmp, params[0]), int(params[1], 8))
            elif verb == "mkfifo":
                os.mkfifo(os.path.join(tmp, params))
            elif verb == "truncate":
                with open(os.path.join(tmp, params[0]), "ab") as f:
                    f.truncate(params[1])
            elif verb == "fifo_reader":
                readers.append(threading.Thread(target=open_and_close,
                                                args=(os.path.join(tmp, params),), daemon=True))
            else:
                raise ValueError("bad action: %r" % (action,))
        before = snapshot(tmp)
        if drop:
            # nobody may be unable to reach the build tree: run a copy.
            os.chmod(tmp, 0o777)
            exe_dir = tempfile.mkdtemp(prefix="varloom-exe-")
            os.chmod(exe_dir, 0o755)
            command = command[:-1] + [shutil.copy(command[-1], exe_dir)]

        args = [a.replace("{tmp}", tmp) for a in case["args"]]
        for reader in readers:
            reader.start()
        env = None
        if emulated:
            # One ANSI code page under Wine, whatever the runner's locale:
            # Western (1252), as a C locale gives it.
            env = dict(os.environ, LC_ALL="C.UTF-8")
        stdin = to_bytes(case["stdin"], base) if "stdin" in case else None
        try:
            proc = subprocess.run(command + args, cwd=tmp, env=env, input=stdin,
                                  stdin=None if stdin is not None else subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=case.get("timeout", timeout),
                                  preexec_fn=child_setup(drop, case.get("limits", {}),
                                                         case.get("closed", [])))
        except subprocess.TimeoutExpired:
            print("TIMEOUT %s (killed after %s s)" % (name, case.get("timeout", timeout)))
            return False

        expected = dict(before)
        for rel, content in case.get("expect", {}).items():
            expected[rel] = to_bytes(content, base)
        after = snapshot(tmp)

        problems = []
        if proc.returncode != case["status"]:
            problems.append("exit status %d, expected %d" % (proc.returncode, case["status"]))
        want_err = to_bytes(case["stderr"].replace("{tmp}", tmp))
        if windows_exe:
            # A console program's standard error is in text mode there.
            want_err = want_err.replace(b"\n", b"\r\n")
        if proc.stderr != want_err:
            problems.append("stderr %s, expected %s" % (show(proc.stderr), show(want_err)))
        if proc.stdout:
            problems.append("stdout %s, expected nothing" % show(proc.stdout))
        for rel in sorted(set(expected) | set(after)):
            if rel not in after:
                problems.append("%s is missing" % rel)
            elif rel not in expected:
                problems.append("%s was created: %s" % (rel, show(after[rel])))
            elif after[rel] != expected[rel]:
                problems.append("%s holds %s, expected %s"
                                % (rel, show(after[rel]), show(expected[rel])))
    finally:
        for dirpath, dirnames, filenames in os.walk(tmp):
            for n in dirnames + filenames:
                p = os.path.join(dirpath, n)
                if not os.path.islink(p):
                    os.chmod(p, 0o700)
        shutil.rmtree(tmp, ignore_errors=True)
        if exe_dir:
            shutil.rmtree(exe_dir, ignore_errors=True)

    if problems:
        print("FAIL %s" % name)
        for p in problems:
            print("  " + p)
        return False
    print("PASS %s" % name)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the converter executable")
    parser.add_argument("--emulator", default="", help="command that runs it, e.g. wine")
    parser.add_argument("--sanitized", action="store_true",
                        help="the executable is a sanitizer build: skip the cases that need "
                             "resource limits or a small address space")
    parser.add_argument("--timeout", type=float, default=120,
                        help="seconds a case may run before it is killed")
    parser.add_argument("cases", nargs="+", help="case files or directories of them")
    options = parser.parse_args()

    command = options.emulator.split() + [os.path.abspath(options.exe)]
    paths = []
    for c in options.cases:
        if os.path.isdir(c):
            paths += sorted(os.path.join(c, n) for n in os.listdir(c) if n.endswith(".json"))
        else:
            paths.append(c)
    results = [run_case(p, command, bool(options.emulator), options.sanitized, options.timeout)
               for p in paths]
    passed = results.count(True)
    failed = results.count(False)
    skipped = results.count(SKIPPED)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed:
        return 1
    return 77 if skipped == len(paths) else 0


if __name__ == "__main__":
    sys.exit(main())
