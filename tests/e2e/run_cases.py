#!/usr/bin/env python3
r"""Runs end-to-end cases against a build of the converter.

Each case runs the executable once in a fresh temporary directory and
compares the exit status, standard error, standard output (always empty) and
every file in that directory afterwards. A JSON file holds one case, or a
family of cases: a base and a row per variant.

    {
      "description": "what the case shows",   one short line, never empty
      "args":   ["a.map", "a.var"],           arguments after the program name
      "files":  {"a.map": CONTENT, ...},      files made before the run
      "setup":  [ACTION, ...],                optional, after the files
      "status": 0,
      "stderr": "text",
      "expect": {"a.var": CONTENT, ...},      files created or changed by the run;
                                              every other file must stay as it was
      "requires": ["posix", ...]              optional: skipped where not met
    }

A family:

    {
      "description": "what the family shows",
      "base": {CASE without its description},
      "variants": [
        {"name": "line_2", "description": "a wrong key on line 2",
         "files": {"varloom.def": "1:0\n?:2\n..."},
         "stderr": "varloom.def line 2 format error.\n"},
        ...
      ]
    }

Each variant runs as the base with the variant's keys laid over it, as a JSON
merge patch (RFC 7386) lays them: a mapping merges key by key, so "files",
"expect" and "limits" change path by path and an ELF layout field by field;
a null removes the key or path; anything else, a list included ("args",
"setup", "requires", a CONTENT list), replaces the base's value. The base is
not run by itself. A variant's name (lower-case letters, digits and _) is
unique in its file; its result is reported as FILE/NAME, a plain case's as
FILE. Unknown keys, requirements and CONTENT forms are refused, so that a
misspelt one cannot turn into a quietly different case.

CONTENT is a string, a list of strings (joined), {"repeat": STRING, "count": N},
{"source": PATH} (a file's bytes, PATH relative to the case file),
{"elf": LAYOUT} (an ELF file, as tests/elf/elf_writer.py writes it),
{"generate": [SCRIPT, ARG, ...]} (what the Python script SCRIPT, relative to
the case file, writes to standard output when run with these arguments by
the runner's own Python; it must give the same bytes on every run, and runs
once per runner for each list of arguments) or {"dir": true}. "stdin": CONTENT is what the executable reads on standard
input (otherwise /dev/null). Strings stand for bytes: each character is one byte (its
code point, 0 to 255). "{tmp}" in args and stderr is the temporary directory.
File names and arguments are text: on Linux their UTF-8 bytes, which Wine
shows a Windows program as those characters. A Windows executable (.exe)
writes its messages in text mode: each expected line feed of "stderr" is
then CR LF.

ACTION is {"symlink": [target, link]}, {"hardlink": [existing, new]},
{"chmod": [path, mode]}, {"mkfifo": path}, {"truncate": [path, size]} (a
sparse file of that size), {"fifo_reader": path} (once the run has
started, opens the FIFO for reading and closes it at once: a reader that
went away) or {"fifo_writer": [path, CONTENT]} (a writer that stays: the
FIFO is opened before the run, for reading and writing as Linux allows, so
that neither side waits for the other and the executable finds a writer
from its first read; CONTENT is written as the executable reads it, and
the FIFO is closed only once the process has ended, so that an executable
that reads past what it needs waits until it is killed).

"limits": {"as": BYTES, "fsize": BYTES} runs the executable under those
resource limits (address space, file size); such cases need "rlimits".
"timeout": SECONDS overrides the runner's time limit for the case.
"closed": [FD, ...] starts the executable without those of standard input
(0), output (1) and error (2); such cases need "posix" and "native" (Wine
hands those descriptor numbers to its own files, so a Windows program under
it would write to them), and expect "stderr" empty for a closed 2.
"stderr_to": "closed_pipe" | "file" gives the executable, as its standard
error, a pipe whose reader has gone, or an empty file outside the
directory (which "limits": {"fsize": 0} keeps from growing). Its messages
are then lost: such a case has no "stderr", only the exit status and the
files are compared, and it needs "native" (Wine writes to the same
descriptor).

An exit status is the executable's own: a process ended by a signal fails
with the signal's name, whatever status was expected.

Requirements: "posix" (links, /dev/full, /proc), "native" (not under an
emulator), "windows" (a Windows executable, run natively or under an emulator
such as Wine), "unprivileged" (permission bits are honoured: when the
runner is root, the executable runs as the user nobody), "rlimits" (resource
limits apply: posix and native) and "unsanitized" (not a sanitizer build,
which reserves a huge address space and so cannot run under an
address-space limit).

A case that runs past its time limit is killed and fails as TIMEOUT; the
other cases still run. A file that cannot be read as cases fails as a whole.
Exits 0 when every case passed, 77 when every case was skipped, 1 otherwise.
--expand prints each case as it would run, one JSON object per line with its
"name", and runs nothing.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import stat
import resource
import subprocess
import sys
import tempfile
import threading


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "elf"))
from elf_writer import write_elf  # noqa: E402


class BadCase(Exception):
    """A case file that cannot be read as cases."""


CASE_KEYS = {"description", "args", "files", "setup", "status", "stderr", "expect", "requires",
             "limits", "timeout", "closed", "stdin", "stderr_to"}
REQUIRED_KEYS = {"description", "args", "status"}
STDERR_TO = ("closed_pipe", "file")
REQUIREMENTS = {"posix", "native", "windows", "unprivileged", "rlimits", "unsanitized"}
VARIANT_NAME = re.compile(r"[a-z0-9_]+\Z")


def merge(base, patch):
    """base with patch laid over it, as a JSON merge patch (RFC 7386)."""
    if not isinstance(patch, dict):
        return patch
    merged = dict(base) if isinstance(base, dict) else {}
    for key, value in patch.items():
        if value is None:
            merged.pop(key, None)
        else:
            merged[key] = merge(merged.get(key), value)
    return merged


def check_case(case):
    if not isinstance(case, dict):
        raise BadCase("a case is a JSON object")
    unknown = sorted(set(case) - CASE_KEYS)
    if unknown:
        raise BadCase("unknown keys %s" % ", ".join(unknown))
    missing = sorted(REQUIRED_KEYS - set(case))
    if missing:
        raise BadCase("no %s" % ", ".join(missing))
    if not isinstance(case["description"], str) or not case["description"].strip():
        raise BadCase("an empty description")
    unknown = sorted(set(case.get("requires", [])) - REQUIREMENTS)
    if unknown:
        raise BadCase("unknown requirements %s" % ", ".join(unknown))
    unknown = sorted(set(case.get("limits", {})) - set(LIMITS))
    if unknown:
        raise BadCase("unknown limits %s" % ", ".join(unknown))
    if not set(case.get("closed", [])) <= {0, 1, 2}:
        raise BadCase("only 0, 1 and 2 can be closed")
    if "stderr_to" in case:
        if case["stderr_to"] not in STDERR_TO:
            raise BadCase("stderr_to is one of %s" % ", ".join(STDERR_TO))
        if "stderr" in case:
            raise BadCase("a lost standard error has no stderr to compare")
        if "native" not in case.get("requires", []):
            raise BadCase("stderr_to needs native")
    elif "stderr" not in case:
        raise BadCase("no stderr")


def load_cases(path):
    """The (name, case) pairs of a case file: one, or a row per variant."""
    name = os.path.splitext(os.path.basename(path))[0]
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        raise BadCase(str(e))
    if not (isinstance(data, dict) and "variants" in data):
        check_case(data)
        return [(name, data)]
    unknown = sorted(set(data) - {"description", "base", "variants"})
    if unknown:
        raise BadCase("unknown family keys %s" % ", ".join(unknown))
    if not isinstance(data.get("description"), str) or not data["description"].strip():
        raise BadCase("a family without a description")
    base = data.get("base", {})
    if not isinstance(base, dict) or "description" in base:
        raise BadCase("the base is a case without a description")
    variants = data["variants"]
    if not isinstance(variants, list) or not variants:
        raise BadCase("no variants")
    cases = []
    for variant in variants:
        if not isinstance(variant, dict):
            raise BadCase("a variant is a JSON object")
        patch = dict(variant)
        label = patch.pop("name", None)
        if not isinstance(label, str) or not VARIANT_NAME.match(label):
            raise BadCase("bad variant name %r" % (label,))
        full = "%s/%s" % (name, label)
        if full in dict(cases):
            raise BadCase("two variants named %s" % label)
        case = merge(base, patch)
        try:
            check_case(case)
        except BadCase as e:
            raise BadCase("%s: %s" % (label, e))
        cases.append((full, case))
    return cases


def to_bytes(content, base="."):
    if isinstance(content, str):
        return content.encode("latin-1")
    if isinstance(content, list):
        return b"".join(to_bytes(part, base) for part in content)
    keys = set(content) if isinstance(content, dict) else None
    if keys == {"elf"}:
        return write_elf(content["elf"])
    if keys == {"repeat", "count"}:
        return to_bytes(content["repeat"], base) * content["count"]
    if keys == {"source"}:
        with open(os.path.join(base, content["source"]), "rb") as f:
            return f.read()
    if keys == {"generate"}:
        return generated(base, content["generate"])
    raise BadCase("bad content: %r" % (content,))


GENERATED = {}


def generated(base, command):
    """The standard output of a generating script, made once per runner."""
    if not (isinstance(command, list) and command and all(isinstance(a, str) for a in command)):
        raise BadCase("generate is a list of a script and its arguments")
    key = (base,) + tuple(command)
    if key not in GENERATED:
        script = os.path.join(base, command[0])
        proc = subprocess.run([sys.executable, script] + command[1:], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        if proc.returncode != 0:
            raise BadCase("%s failed: %s" % (" ".join(command),
                                             proc.stderr.decode("utf-8", "replace").strip()))
        GENERATED[key] = proc.stdout
    return GENERATED[key]


def make(path, content, base):
    if content == {"dir": True}:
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


class FifoWriter:
    """A writer of a FIFO that stays until stop(): opened at once, it
    writes |data| as the FIFO is read."""

    def __init__(self, path, data):
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.data = data
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.write, daemon=True)

    def start(self):
        self.thread.start()

    def write(self):
        view = memoryview(self.data)
        while view and not self.done.is_set():
            select.select([], [self.fd], [], 0.1)
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                pass

    def stop(self):
        self.done.set()
        if self.thread.is_alive():
            self.thread.join()
        os.close(self.fd)


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "signal %d" % number


def show(value):
    if isinstance(value, bytes):
        text = repr(value)
        return text if len(text) < 400 else text[:400] + "..."
    return repr(value)


def run_case(name, case, base, command, emulated, sanitized, timeout):
    windows_exe = command[-1].lower().endswith(".exe")
    missing = unmet(case.get("requires", []), emulated, sanitized)
    if missing:
        print("SKIP %s (requires %s)" % (name, missing))
        return SKIPPED
    drop = "unprivileged" in case.get("requires", []) and is_root()

    tmp = tempfile.mkdtemp(prefix="varloom-e2e-")
    exe_dir = None
    readers = []
    writers = []
    stderr_fd = None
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
            elif verb == "fifo_writer":
                writers.append(FifoWriter(os.path.join(tmp, params[0]), to_bytes(params[1], base)))
            else:
                raise BadCase("bad action: %r" % (action,))
        before = snapshot(tmp)
        if drop:
            # nobody may be unable to reach the build tree: run a copy.
            os.chmod(tmp, 0o777)
            exe_dir = tempfile.mkdtemp(prefix="varloom-exe-")
            os.chmod(exe_dir, 0o755)
            command = command[:-1] + [shutil.copy(command[-1], exe_dir)]

        args = [a.replace("{tmp}", tmp) for a in case["args"]]
        if case.get("stderr_to") == "closed_pipe":
            reader_end, stderr_fd = os.pipe()
            os.close(reader_end)
        elif case.get("stderr_to") == "file":
            stderr_fd, stderr_path = tempfile.mkstemp(prefix="varloom-e2e-stderr-")
            os.unlink(stderr_path)
        for helper in readers + writers:
            helper.start()
        env = None
        if emulated:
            # One ANSI code page under Wine, whatever the runner's locale:
            # Western (1252), as a C locale gives it.
            env = dict(os.environ, LC_ALL="C.UTF-8")
        stdin = to_bytes(case["stdin"], base) if "stdin" in case else None
        try:
            proc = subprocess.run(command + args, cwd=tmp, env=env, input=stdin,
                                  stdin=None if stdin is not None else subprocess.DEVNULL,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE if stderr_fd is None else stderr_fd,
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
        if proc.returncode < 0:
            problems.append("killed by %s, expected exit status %d"
                            % (signal_name(-proc.returncode), case["status"]))
        elif proc.returncode != case["status"]:
            problems.append("exit status %d, expected %d" % (proc.returncode, case["status"]))
        if "stderr" in case:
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
        for writer in writers:
            writer.stop()
        if stderr_fd is not None:
            os.close(stderr_fd)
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


def run_file(path, command, emulated, sanitized, timeout):
    """The result of each case in the file, or a failure for a file that
    cannot be read as cases."""
    name = os.path.splitext(os.path.basename(path))[0]
    base = os.path.dirname(os.path.abspath(path))
    try:
        cases = load_cases(path)
    except BadCase as e:
        print("FAIL %s (bad case file: %s)" % (name, e))
        return [False]
    results = []
    for name, case in cases:
        try:
            results.append(run_case(name, case, base, command, emulated, sanitized, timeout))
        except BadCase as e:
            print("FAIL %s (bad case: %s)" % (name, e))
            results.append(False)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", help="the converter executable")
    parser.add_argument("--emulator", default="", help="command that runs it, e.g. wine")
    parser.add_argument("--sanitized", action="store_true",
                        help="the executable is a sanitizer build: skip the cases that need "
                             "resource limits or a small address space")
    parser.add_argument("--timeout", type=float, default=120,
                        help="seconds a case may run before it is killed")
    parser.add_argument("--expand", action="store_true",
                        help="print each case as it would run, and run nothing")
    parser.add_argument("cases", nargs="+", help="case files or directories of them")
    options = parser.parse_args()
    if not options.exe and not options.expand:
        parser.error("--exe is required")

    paths = []
    for c in options.cases:
        if os.path.isdir(c):
            paths += sorted(os.path.join(c, n) for n in os.listdir(c) if n.endswith(".json"))
        else:
            paths.append(c)
    if options.expand:
        for path in paths:
            try:
                cases = load_cases(path)
            except BadCase as e:
                sys.exit("%s: %s" % (path, e))
            for name, case in cases:
                print(json.dumps(dict(case, name=name), sort_keys=True))
        return 0

    command = options.emulator.split() + [os.path.abspath(options.exe)]
    results = []
    for path in paths:
        results += run_file(path, command, bool(options.emulator), options.sanitized,
                            options.timeout)
    passed = results.count(True)
    failed = results.count(False)
    skipped = results.count(SKIPPED)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed:
        return 1
    return 77 if skipped == len(results) else 0


if __name__ == "__main__":
    sys.exit(main())
