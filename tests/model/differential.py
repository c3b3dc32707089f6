#!/usr/bin/env python3
"""Differential test: the converter against a plain model of its formats.

Generates random working directories (a map file, and sometimes a
varloom.def, now and then with a line limit or an element count, and a remove.def, with CR LF or LF line ends, 1A bytes, odd
columns, markers and names; now and then a list of several KiB, or a list
sent to a full disk), runs the executable in each and compares its exit
status, standard error and variable list with what the model below says.
A case that runs past the time limit counts as a mismatch, and the others
still run.

    differential.py --exe PATH [--emulator CMD] [--cases N] [--seed S] [--timeout S]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HEX = b"0123456789abcdefABCDEF"


# --- the model: every rule written as plainly as possible -------------------

def text_mode(raw):
    """A 1A byte ends the file; CR LF reads as LF."""
    cut = raw.find(b"\x1a")
    if cut >= 0:
        raw = raw[:cut]
    return raw.replace(b"\r\n", b"\n")


def split_lines(text):
    """Lines with their line feeds; the last one may have none."""
    out, start = [], 0
    while start < len(text):
        end = text.find(b"\n", start)
        if end < 0:
            out.append(text[start:])
            break
        out.append(text[start:end + 1])
        start = end + 1
    return out


def read_unsigned(text, base):
    i, n = 0, len(text)
    while i < n and text[i] in b" \t\n\v\f\r":
        i += 1
    negative = False
    if i < n and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    if base == 16 and text[i:i + 2] in (b"0x", b"0X") and i + 2 < n and text[i + 2] in HEX:
        i += 2
    digits = HEX if base == 16 else b"0123456789"
    value = 0
    while i < n and text[i] in digits:
        value = value * base + int(chr(text[i]), 16)
        i += 1
    if value > 0xFFFFFFFF:
        return 0xFFFFFFFF
    return (-value) & 0xFFFFFFFF if negative else value


def model(map_bytes, settings_bytes, exclusion_bytes):
    """(exit status, standard error, list bytes) for one run."""
    codes = {1: 0, 2: 2, 4: 6, "other": 0}
    start, end = 0, 0xFFFFFFFF
    limit = 20000
    if settings_bytes is not None:
        lines = split_lines(text_mode(settings_bytes))
        keys = [b"1", b"2", b"4", b"Xx", b"Ss", b"Ee"]
        for n in range(6):
            if n >= len(lines) or len(lines[n]) < 2 or lines[n][0] not in keys[n] \
                    or lines[n][1] != ord(":"):
                return 1, b"varloom.def line %d format error.\n" % (n + 1), b""
            line = lines[n]
            if n < 4:
                byte = line[2] if len(line) > 2 else 0
                codes[[1, 2, 4, "other"][n]] = (byte - 256 if byte >= 128 else byte) - 48
            elif n == 4:
                start = read_unsigned(line[2:], 16)
            else:
                end = read_unsigned(line[2:], 16)
        # Lines 7 and 8 may each set a count, each key once: the line limit
        # (L:) and the most elements of an array listed one by one (M:, which
        # a map has no use for). A count is decimal digits after white space;
        # any other start of line 7, or of line 8, ends the file.
        seen = []
        for n in (6, 7):
            if n >= len(lines) or len(lines[n]) < 2 or lines[n][0] not in b"LlMm" \
                    or lines[n][1] != ord(":"):
                break
            key = lines[n][0:1].upper()
            error = (1, b"varloom.def line %d format error.\n" % (n + 1), b"")
            if key in seen:
                return error
            seen.append(key)
            value = lines[n][2:]
            i = 0
            while i < len(value) and value[i] in b" \t\n\v\f\r":
                i += 1
            j = i
            while j < len(value) and value[j] in b"0123456789":
                j += 1
            if j == i:
                return error
            count = int(value[i:j])
            if key == b"L":
                if count == 0 or count > 10**9:
                    return error
                limit = count
            elif count > 65535:
                return error
    excluded = set()
    if exclusion_bytes is not None:
        for entry in split_lines(text_mode(exclusion_bytes)):
            excluded.add(entry if entry.endswith(b"\n") else entry + b"\n")
    lines = split_lines(text_mode(map_bytes))
    if len(lines) >= limit:
        return 1, b"Too many lines in mapfile.\n", b""
    out = b""
    for i, line in enumerate(lines):
        if i == 0 or len(line) < 62 or line.find(b"data ,g") != 55:
            continue
        name = lines[i - 1].lstrip(b" ")
        address = read_unsigned(line[34:42], 16)
        if address < start or address > end or name[1:] in excluded:
            continue
        size = read_unsigned(line[48:52], 16)
        written = b""
        for byte in name[1:]:
            if byte < 0x20 or byte > 0x7F:
                break
            written += bytes([byte])
        out += b"%08x," % address + written + b"(%d),0\r\n" % codes.get(size, codes["other"])
    return 0, b"", out


# --- the generator -----------------------------------------------------------

class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.names = []

    def pick(self, choices):
        return self.rng.choice(choices)

    def some(self, alphabet, count):
        return bytes(self.rng.choice(alphabet) for _ in range(count))

    def lines(self, lines):
        eol = self.pick([b"\n", b"\r\n", b"\r\r\n"])
        text = eol.join(lines)
        return text + eol if self.rng.random() < 0.7 else text

    def data_line(self):
        address = self.pick([self.some(HEX, 8), b"%08x" % self.rng.randrange(1 << 32),
                             self.some(b" 0x-+1fg", 8)])
        size = self.pick([b"   1", b"   2", b"   3", b"   4", b"0003", b"0008", b"  1b", b"  cc",
                          b"%4d" % self.rng.randrange(5, 9),
                          self.some(b" 0124abx-+", 4), b"%4x" % self.rng.randrange(256)])
        marker = self.pick([b"data ,g"] * 6 + [b"data ,l", b"DATA ,G", b"func ,g"])
        front = self.pick([b" " * 34, self.some(b" ,data,g", 34)])
        return (front + address + b" " * 6 + size + b"   " + marker +
                self.pick([b"         1", b"", b" \t\x80x"]))

    def name_line(self):
        length = self.rng.randrange(40) if self.rng.random() < 0.3 else self.rng.randrange(12)
        line = self.pick([b"  _", b"", b"\t_", b"   ", b" "]) + \
            self.some(b"abcxyz_ ,()\x80\t\r\x1f\x7f", length)
        self.names.append(line)
        return line

    def map_file(self):
        self.names = []
        lines = []
        if self.rng.random() < 0.05:
            # A list of several KiB: mostly name lines with their data lines.
            for _ in range(self.rng.randrange(200, 500)):
                lines += [self.name_line(), self.data_line()]
            self.big = True
            return self.lines(lines)
        self.big = False
        for _ in range(self.rng.randrange(30)):
            r = self.rng.random()
            if r < 0.45:
                lines.append(self.name_line())
            elif r < 0.9:
                lines.append(self.data_line())
            else:
                lines.append(self.some(b"ab \r\x1a\x00", self.rng.randrange(70)))
        return self.lines(lines)

    def settings_file(self):
        lines = []
        keys = [b"1:", b"2:", b"4:", self.pick([b"X:", b"x:"]), self.pick([b"S:", b"s:"]),
                self.pick([b"E:", b"e:"])]
        for i, key in enumerate(keys):
            if self.rng.random() < 0.05:
                key = self.some(b"12345XSExse: ", 2)
            if i < 4:
                # Digits, and bytes that give codes of two and three digits.
                value = self.some(b"0123456789A-\x80\xff :;?@z~\x9b", self.rng.randrange(3))
            else:
                value = self.pick([b"0", b"ffffffff", b"  0x1000", b"%x" % self.rng.randrange(1 << 32),
                                   self.some(HEX + b" x-", self.rng.randrange(10))])
            lines.append(key + value)
        # Now and then a seventh and an eighth line: a line limit, an element
        # count, a wrong one, or other text.
        for _ in range(2):
            if self.rng.random() < 0.3:
                lines.append(self.pick([b"L:", b"l:", b"L:", b"M:", b"m:", b"X:", b"L", b"M"]) +
                             self.pick([b"%d" % self.rng.randrange(1, 40),
                                        b" %d lines" % self.rng.randrange(1, 40),
                                        b"0", b"1000000001", b"1000000000", b"65535", b"65536",
                                        b"", b"x", b"-3", b"+7", b"\t5"]))
        return self.lines(lines[:self.pick([8, 8, 8, 8, 7, 5, 3, 0])])

    def exclusion_file(self):
        lines = []
        # Small lists, and lists that fill tables of 16 slots and more.
        count = self.rng.randrange(15, 40) if self.rng.random() < 0.3 else self.rng.randrange(8)
        for _ in range(count):
            if self.names and self.rng.random() < 0.6:
                lines.append(self.pick(self.names).lstrip(b" ")[1:])
            else:
                lines.append(self.some(b"abcxyz_ ", self.rng.randrange(6)))
        return self.lines(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--cases", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    a = parser.parse_args()
    command = a.emulator.split() + [os.path.abspath(a.exe), "a.map"]
    windows_exe = a.exe.lower().endswith(".exe")
    # A full disk is a Linux device.
    full_disk = os.path.exists("/dev/full") and not a.emulator
    gen = Generator(a.seed)
    mismatches = 0
    for case in range(a.cases):
        files = {"a.map": gen.map_file()}
        # A big map keeps the default window more often, so that its list is big too.
        if gen.rng.random() < (0.3 if gen.big else 0.6):
            files["varloom.def"] = gen.settings_file()
        if gen.rng.random() < 0.6:
            files["remove.def"] = gen.exclusion_file()
        to_full_disk = gen.rng.random() < (0.3 if gen.big else 0.05)
        list_path = "/dev/full" if full_disk and to_full_disk else "a.var"
        expected = model(files["a.map"], files.get("varloom.def"), files.get("remove.def"))
        if windows_exe:
            # Messages in text mode: CR LF.
            expected = (expected[0], expected[1].replace(b"\n", b"\r\n")) + expected[2:]
        if list_path == "/dev/full":
            status, _, listed = expected
            if status == 0 and listed:
                expected = (1, b"Fail to write /dev/full.\n", None)
            else:
                expected = expected[:2] + (None,)
        work = tempfile.mkdtemp(prefix="varloom-model-")
        try:
            for name, content in files.items():
                with open(os.path.join(work, name), "wb") as f:
                    f.write(content)
            try:
                proc = subprocess.run(command + [list_path], cwd=work, capture_output=True,
                                      timeout=a.timeout)
                got = (proc.returncode, proc.stderr)
                if list_path == "a.var":
                    with open(os.path.join(work, "a.var"), "rb") as f:
                        got += (f.read(),)
                else:
                    got += (None,)
            except subprocess.TimeoutExpired:
                got = ("timed out after %s s" % a.timeout,)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if got != expected:
            mismatches += 1
            if mismatches <= 3:
                print("MISMATCH in case %d (seed %d), list %s" % (case, a.seed, list_path))
                for name, content in files.items():
                    print("  %s: %r" % (name, content))
                print("  got      %r" % (got,))
                print("  expected %r" % (expected,))
    print("%d passed, %d failed" % (a.cases - mismatches, mismatches))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
