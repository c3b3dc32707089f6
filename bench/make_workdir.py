#!/usr/bin/env python3
"""Writes a working directory for timing the converter.

The default is the largest input the converter accepts: a map file of 19,999
lines holding 9,999 data symbols (the header line, then a name line and a data
line per symbol), CR LF line ends, a full varloom.def and a remove.def of
10,000 entries of which half name a listed variable.

    make_workdir.py DIR [--symbols N] [--exclusions N] [--seed S] [--data-share F]
                        [--data-lines N] [--matching N] [--lines N] [--line-limit N]
                        [--exclusion-kind KIND] [--key-length N] [--craft-keys PATH]

--data-lines makes exactly N of the symbols global data (instead of the
share), --matching makes N remove.def entries name data symbols (instead of
half), and --lines pads the map with empty lines after its header to N
lines; so the number of listed variables, which this prints, is the data
lines less the matching entries.

The kinds of remove.def: "ordinary" names; "random" keys of --key-length
letters, digits and _, the measure for crafted keys of that length; two
kinds made here against hash tables in general ("top-bytes": keys of 24
bytes that differ only in the top byte of each 8-byte word; "weak-hash":
keys of 16 bytes that share one value of a plain multiply hash over words);
and the 16-byte kinds of bench/craft_keys (--craft-keys gives its path):
"inverted", "brute-force" and "top-bits" against the exclusion index's
earlier hash, "seed-zero" against its current one keyed by seed 0.

Prints one line: the map's lines, its data lines, the remove.def entries
and the listed variables. The output is deterministic for a given seed.
"""

import argparse
import os
import random
import subprocess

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


def random_keys(rng, count, length):
    """|count| distinct keys of |length| letters, digits and _."""
    alphabet = b"abcdefghijklmnopqrstuvwxyz0123456789_"
    table = bytes(alphabet[b % len(alphabet)] for b in range(256))
    keys = {}
    while len(keys) < count:
        block = rng.randbytes(length * (count - len(keys))).translate(table)
        for i in range(0, len(block), length):
            keys.setdefault(block[i:i + length])
    return list(keys)


CRAFTED = {"top-bytes": top_byte_keys, "weak-hash": weak_hash_keys}
# The kinds that bench/craft_keys writes.
CRAFT_KEYS = ("inverted", "brute-force", "top-bits", "seed-zero")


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
    parser.add_argument("--data-lines", type=int,
                        help="exactly this many global data symbols, instead of --data-share")
    parser.add_argument("--matching", type=int,
                        help="remove.def entries that name data symbols (default: half)")
    parser.add_argument("--lines", type=int, default=0,
                        help="pad the map with empty lines to this many lines")
    parser.add_argument("--line-limit", type=int, default=0,
                        help="an L: line in varloom.def, for maps of 20,000 lines and more")
    parser.add_argument("--exclusion-kind",
                        choices=["ordinary", "random"] + sorted(CRAFTED) + list(CRAFT_KEYS),
                        default="ordinary",
                        help="ordinary names, random keys, or keys crafted against hashes")
    parser.add_argument("--key-length", type=int, default=16, help="the length of random keys")
    parser.add_argument("--craft-keys", help="bench/craft_keys, for its kinds of remove.def")
    a = parser.parse_args()
    if a.data_lines is not None and not 0 <= a.data_lines <= a.symbols:
        parser.error("--data-lines must be from 0 to --symbols")
    if a.lines and a.lines < 1 + 2 * a.symbols:
        parser.error("--lines must be at least 1 + 2 * --symbols")
    if a.exclusion_kind in CRAFT_KEYS and not a.craft_keys:
        parser.error("--exclusion-kind %s needs --craft-keys" % a.exclusion_kind)
    rng = random.Random(a.seed)
    os.makedirs(a.dir, exist_ok=True)
    # Which symbols are data: each by the share, or exactly --data-lines of
    # them from their own generator, so that the rest of the map stays the
    # same as with the share.
    is_data = None
    if a.data_lines is not None:
        is_data = [False] * a.symbols
        for i in random.Random(a.seed + 1).sample(range(a.symbols), a.data_lines):
            is_data[i] = True

    lines = ["*** Symbol List ***"]
    if a.lines:
        lines += [""] * (a.lines - 1 - 2 * a.symbols)
    data_names = []
    address = 0x00008000
    for i in range(a.symbols):
        name = symbol_name(rng, i)
        # The rest are symbols of other kinds.
        data = rng.random() < a.data_share
        if is_data is not None:
            data = is_data[i]
        marker = "data ,g" if data else rng.choice(OTHER)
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

    path = os.path.join(a.dir, "remove.def")
    # Only ordinary entries name symbols of the map.
    matching = 0
    if a.exclusion_kind in CRAFT_KEYS:
        with open(path, "wb") as f:
            subprocess.run([a.craft_keys, a.exclusion_kind, str(a.exclusions), str(a.seed)],
                           stdout=f, check=True)
    else:
        if a.exclusion_kind == "ordinary":
            # By default half the entries name listed variables, half name
            # nothing in the map.
            matching = min(len(data_names), a.exclusions // 2)
            if a.matching is not None:
                if a.matching > min(a.exclusions, len(data_names)):
                    parser.error("--matching is more than the entries or the data symbols")
                matching = a.matching
            entries = [n[1:].encode() for n in rng.sample(data_names, matching)]
            entries += [("%s_unused_%d" % (rng.choice(WORDS), i)).encode()
                        for i in range(a.exclusions - len(entries))]
            rng.shuffle(entries)
        elif a.exclusion_kind == "random":
            entries = random_keys(rng, a.exclusions, a.key_length)
        else:
            entries = CRAFTED[a.exclusion_kind](rng, a.exclusions)
        with open(path, "wb") as f:
            f.write(b"".join(e + b"\r\n" for e in entries))
    print("%s: %d map lines, %d data lines, %d remove.def entries, %d listed" %
          (a.dir, len(lines), len(data_names), a.exclusions, len(data_names) - matching))


if __name__ == "__main__":
    main()
