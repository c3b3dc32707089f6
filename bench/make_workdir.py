#!/usr/bin/env python3
"""Writes a working directory for timing the converter.

The default is the largest input the converter accepts: a map file of 19,999
lines holding 9,999 data symbols (the header line, then a name line and a data
line per symbol), CR LF line ends, a full varloom.def and a remove.def of
10,000 entries of which half name a listed variable.

    make_workdir.py DIR [--symbols N] [--exclusions N] [--seed S] [--data-share F]
                        [--line-limit N] [--exclusion-kind ordinary|top-bytes|weak-hash]

The crafted kinds are remove.def files aimed at hash tables: keys that
differ only in the top byte of each 8-byte word, and keys that all share one
value of a plain multiply hash over words.

The output is deterministic for a given seed.
"""

import argparse
import os
import random

WORDS = ("motor ctrl state speed temp adc buf rx tx uart spi i2c can lin pwm timer tick cnt "
         "flag err diag cfg calib offset gain limit max min avg filter pid duty phase volt curr "
         "pos vel acc brake door lamp seat fan pump valve").split()
# Markers of the other symbol kinds, which the converter must skip.
OTHER = ("data ,l", "func ,g", "func ,l", "none ,g", "entry,g")
SIZES = ("1", "2", "4", "8", "a", "10", "1b", "c0", "cc", "100")


# Bytes that a line of remove.def can hold: all but LF, CR and 1A.
LINE_BYTES = [b for b in range(256) if b not in (0x0A, 0x0D, 0x1A)]
MASK = (1 << 64) - 1
K = 0x9E3779B97F4A7C15


def top_byte_keys(rng, count):
    """Keys of three 8-byte words that differ only in each word's top byte."""
    seen = set()
    while len(seen) < count:
        k = bytearray(b"g_motor_state_ctrl_ab_xy")
        for at in (7, 15, 23):
            k[at] = rng.choice(LINE_BYTES)
        seen.add(bytes(k))
    return list(seen)


def weak_hash_keys(rng, count):
    """Two-word keys in groups that share one value of a plain multiply
    hash over 8-byte words: the second word's top byte undoes the change of
    the first word's."""
    out = set()
    while len(out) < count:
        base = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz_0123456789") for _ in range(16))
        w1 = int.from_bytes(base[8:], "little")
        wanted = (((16 * K) & MASK ^ int.from_bytes(base[:8], "little")) * K & MASK) ^ w1
        for first in LINE_BYTES:
            k = bytearray(base)
            k[7] = first
            state = ((16 * K) & MASK ^ int.from_bytes(k[:8], "little")) * K & MASK
            k[15] = (state ^ wanted) >> 56
            if k[15] in LINE_BYTES:
                out.add(bytes(k))
                if len(out) == count:
                    break
    return list(out)


CRAFTED = {"top-bytes": top_byte_keys, "weak-hash": weak_hash_keys}


def symbol_name(rng, i):
    parts = [rng.choice(WORDS) for _ in range(rng.randint(1, 4))]
    return "_g_" + "_".join(parts) + "_%d" % i


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--symbols", type=int, default=9999)
    parser.add_argument("--exclusions", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--data-share", type=float, default=0.95,
                        help="share of the symbols that are global data")
    parser.add_argument("--line-limit", type=int, default=0,
                        help="an L: line in varloom.def, for maps of 20,000 lines and more")
    parser.add_argument("--exclusion-kind", choices=["ordinary"] + sorted(CRAFTED),
                        default="ordinary",
                        help="ordinary names, or keys crafted against weak hashes")
    a = parser.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(a.dir, exist_ok=True)

    lines = ["*** Symbol List ***"]
    data_names = []
    address = 0x00008000
    for i in range(a.symbols):
        name = symbol_name(rng, i)
        # The rest are symbols of other kinds.
        marker = "data ,g" if rng.random() < a.data_share else rng.choice(OTHER)
        size = rng.choice(SIZES)
        lines.append("  " + name)
        lines.append(" " * 34 + "%08x" % address + " " * 6 + size.rjust(4) + "   " + marker +
                     "%10d" % rng.randint(0, 40))
        if marker == "data ,g":
            data_names.append(name)
        address += int(size, 16)
    with open(os.path.join(a.dir, "worst.map"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())

    with open(os.path.join(a.dir, "varloom.def"), "wb") as f:
        f.write(b"1:1\r\n2:2\r\n4:4\r\nX:8\r\nS:00000000\r\nE:FFFFFFFF\r\n")
        if a.line_limit:
            f.write(b"L:%d\r\n" % a.line_limit)

    if a.exclusion_kind == "ordinary":
        # Half the entries name listed variables, half name nothing in the map.
        matching = rng.sample(data_names, min(len(data_names), a.exclusions // 2))
        entries = [n[1:].encode() for n in matching]
        entries += [("%s_unused_%d" % (rng.choice(WORDS), i)).encode()
                    for i in range(a.exclusions - len(entries))]
        rng.shuffle(entries)
    else:
        entries = CRAFTED[a.exclusion_kind](rng, a.exclusions)
    with open(os.path.join(a.dir, "remove.def"), "wb") as f:
        f.write(b"".join(e + b"\r\n" for e in entries))


if __name__ == "__main__":
    main()
