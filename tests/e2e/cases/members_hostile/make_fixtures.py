#!/usr/bin/env python3
"""Writes the ELF files of the members_hostile cases: debug information
crafted byte by byte, valid but extreme or broken on purpose, each inside a
small linked ELF32 file (ET_EXEC) whose symbol table lists its variables.

    make_fixtures.py NAME        writes the file NAME to standard output
    make_fixtures.py --out DIR   writes every file into DIR

The cases run it for each file they use ({"generate": ...} in
../members_hostile.json), so that no generated file is committed. Every
file is made from the tables at the end of this script; running it again
gives the same bytes, with any Python 3 and nothing but its standard
library. The cases' expected lists are written by hand
in ../members_hostile.json from the member rules, not from this script.

A file's sections: .bss (SHT_NOBITS, holding the symbols' addresses),
.symtab, .strtab, .shstrtab, then the debug sections, .debug_info last, so
that a case can make it longer by extending the file (a sparse file).
"""

import argparse
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# --- DWARF codes -----------------------------------------------------------

TAG_ARRAY = 0x01
TAG_MEMBER = 0x0d
TAG_POINTER = 0x0f
TAG_COMPILE_UNIT = 0x11
TAG_STRUCTURE = 0x13
TAG_TYPEDEF = 0x16
TAG_UNION = 0x17
TAG_SUBRANGE = 0x21
TAG_BASE = 0x24
TAG_CONST = 0x26
TAG_VARIABLE = 0x34
TAG_VOLATILE = 0x35

AT_LOCATION = 0x02
AT_NAME = 0x03
AT_BYTE_SIZE = 0x0b
AT_LANGUAGE = 0x13
AT_UPPER_BOUND = 0x2f
AT_COUNT = 0x37
AT_DATA_MEMBER_LOCATION = 0x38
AT_DECLARATION = 0x3c
AT_ENCODING = 0x3e
AT_EXTERNAL = 0x3f
AT_SPECIFICATION = 0x47
AT_TYPE = 0x49
AT_BYTE_STRIDE = 0x51

FORM_ADDR = 0x01
FORM_DATA2 = 0x05
FORM_DATA4 = 0x06
FORM_DATA8 = 0x07
FORM_STRING = 0x08
FORM_BLOCK1 = 0x0a
FORM_DATA1 = 0x0b
FORM_STRP = 0x0e
FORM_UDATA = 0x0f
FORM_REF_ADDR = 0x10
FORM_REF4 = 0x13
FORM_REF_UDATA = 0x15
FORM_EXPRLOC = 0x18
FORM_FLAG_PRESENT = 0x19
FORM_REF_SIG8 = 0x20
FORM_IMPLICIT_CONST = 0x21

OP_ADDR = 0x03
LANG_C99 = 0x0c


def uleb(n):
    out = bytearray()
    while True:
        byte = n & 0x7f
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def sleb(n):
    out = bytearray()
    while True:
        byte = n & 0x7f
        n >>= 7
        if (n == 0 and not byte & 0x40) or (n == -1 and byte & 0x40):
            out.append(byte)
            return bytes(out)
        out.append(byte | 0x80)


class Ref:
    """A reference to the entry labelled |label|."""

    def __init__(self, label):
        self.label = label


class Die:
    """A debugging information entry: attributes (name, form, value) and
    children (None: no children; []: a children flag and no child)."""

    def __init__(self, tag, attrs=(), children=None, label=None):
        self.tag = tag
        self.attrs = list(attrs)
        self.children = children
        self.label = label


class Abbrevs:
    """One abbreviation table, its codes given out in order of need."""

    def __init__(self, first_code=1, code_step=1):
        self.codes = {}
        self.entries = bytearray()
        self.next_code = first_code
        self.code_step = code_step

    def code(self, die):
        key = (die.tag, die.children is not None,
               tuple((a, f, v if f == FORM_IMPLICIT_CONST else None) for a, f, v in die.attrs))
        if key not in self.codes:
            code = self.next_code
            self.next_code += self.code_step
            self.codes[key] = code
            entry = uleb(code) + uleb(die.tag) + bytes([1 if die.children is not None else 0])
            for a, f, v in die.attrs:
                entry += uleb(a) + uleb(f)
                if f == FORM_IMPLICIT_CONST:
                    entry += sleb(v)
            self.entries += entry + b"\0\0"
        return self.codes[key]

    def table(self):
        return bytes(self.entries) + b"\0"


class Info:
    """A .debug_info section: units one after another, references resolved
    once every unit is laid out."""

    def __init__(self, order="<"):
        self.order = order
        self.data = bytearray()
        self.labels = {}
        self.patches = []  # (position, size, label, unit start or None for section offsets)

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def number(self, n, size):
        return self.pack({1: "B", 2: "H", 4: "I", 8: "Q"}[size], n) if size in (1, 2, 4, 8) \
            else n.to_bytes(size, "big" if self.order == ">" else "little")

    def unit(self, dies, abbrevs, abbrev_offset=0, version=4, offset_size=4, address_size=4,
             unit_type=1, length_delta=0, trailing=b""):
        start = len(self.data)
        body = bytearray()
        unit_patches = []
        unit_labels = {}

        def value(form, v):
            if form == FORM_ADDR:
                return self.number(v, address_size)
            if form in (FORM_DATA1, FORM_DATA2, FORM_DATA4, FORM_DATA8):
                return self.number(v, {FORM_DATA1: 1, FORM_DATA2: 2, FORM_DATA4: 4,
                                       FORM_DATA8: 8}[form])
            if form == FORM_UDATA:
                return uleb(v)
            if form == FORM_STRING:
                return v.encode("latin-1") + b"\0"
            if form == FORM_STRP:
                return self.number(v, offset_size)
            if form in (FORM_EXPRLOC,):
                return uleb(len(v)) + v
            if form == FORM_BLOCK1:
                return bytes([len(v)]) + v
            if form in (FORM_FLAG_PRESENT, FORM_IMPLICIT_CONST):
                return b""
            if form == FORM_REF_SIG8:
                return self.number(v, 8)
            if form in (FORM_REF4, FORM_REF_ADDR, FORM_REF_UDATA):
                if isinstance(v, int):  # a raw offset, as given
                    size = 4 if form == FORM_REF4 else offset_size
                    return uleb(v) if form == FORM_REF_UDATA else self.number(v, size)
                raise AssertionError("references are laid out by emit()")
            raise AssertionError("form %#x" % form)

        def emit(die):
            if die.label is not None:
                unit_labels[die.label] = len(body)
            body.extend(uleb(abbrevs.code(die)))
            for a, f, v in die.attrs:
                if isinstance(v, Ref):
                    size = 4 if f == FORM_REF4 else (offset_size if version > 2 else address_size)
                    if f == FORM_REF_UDATA:
                        size = 5  # a ULEB128 of 5 bytes whatever the offset
                    unit_patches.append((len(body), size, v.label, f))
                    body.extend(b"\0" * size)
                else:
                    body.extend(value(f, v))
            if die.children is not None:
                for child in die.children:
                    emit(child)
                body.extend(b"\0")

        for die in dies:
            emit(die)
        body += trailing
        if version >= 5:
            header = self.pack("H", version) + bytes([unit_type, address_size]) + \
                self.number(abbrev_offset, offset_size)
        else:
            header = self.pack("H", version) + self.number(abbrev_offset, offset_size) + \
                bytes([address_size])
        length = len(header) + len(body) + length_delta
        prefix = self.pack("I", length) if offset_size == 4 else \
            self.pack("I", 0xFFFFFFFF) + self.pack("Q", length)
        head = len(prefix) + len(header)
        for label, at in unit_labels.items():
            self.labels[label] = start + head + at
        for at, size, label, form in unit_patches:
            self.patches.append((start + head + at, size, label, start, form, offset_size))
        self.data += prefix + header + body
        return start

    def finish(self):
        for at, size, label, unit_start, form, offset_size in self.patches:
            target = self.labels[label]
            if form == FORM_REF_ADDR:
                raw = self.number(target, size)
            elif form == FORM_REF_UDATA:
                n = target - unit_start
                raw = bytes([(n >> (7 * i) & 0x7f) | (0x80 if i < 4 else 0) for i in range(5)])
            else:
                raw = self.number(target - unit_start, size)
            self.data[at:at + size] = raw
        return bytes(self.data)


# --- ELF -------------------------------------------------------------------

def write_elf(sections, symbols, order="<", bss=(0x1000, 0x1000), padded_info=None):
    """An ELF32 executable with these (name, bytes) debug sections and
    (name, address, size) global data symbols in .bss; symbols of one name
    share its bytes in .strtab. With |padded_info|, .debug_info's header
    says that many bytes: the file's end is to be extended with zeros up
    to them."""
    names = b"\0"
    name_at = {}
    for n in [".bss", ".symtab", ".strtab", ".shstrtab"] + [s for s, _ in sections]:
        name_at[n] = len(names)
        names += n.encode() + b"\0"
    strings = bytearray(b"\0")
    symtab = bytearray(b"\0" * 16)
    placed = {}
    for name, address, size in symbols:
        if name not in placed:
            placed[name] = len(strings)
            strings += name.encode("latin-1") + b"\0"
        symtab += struct.pack(order + "IIIBBH", placed[name], address, size, 0x11, 0, 1)
    strings = bytes(strings)
    symtab = bytes(symtab)
    blobs = [(".symtab", 2, symtab, 3, 16), (".strtab", 3, strings, 0, 0),
             (".shstrtab", 3, names, 0, 0)]
    blobs += [(n, 1, b, 0, 0) for n, b in sections]
    # Section headers before the contents of the last section.
    offset = 52
    placed = []
    for n, kind, data, link, entsize in blobs[:-1]:
        placed.append((n, kind, offset, len(data), link, entsize))
        offset += len(data)
    offset = (offset + 3) & ~3
    shoff = offset
    count = 2 + len(blobs)
    last_offset = shoff + 40 * count
    n, kind, data, link, entsize = blobs[-1]
    placed.append((n, kind, last_offset, padded_info or len(data), link, entsize))

    headers = b"\0" * 40 + struct.pack(order + "IIIIIIIIII", name_at[".bss"], 8, 3, bss[0], 0,
                                       bss[1], 0, 0, 4, 0)
    for n, kind, off, size, link, entsize in placed:
        headers += struct.pack(order + "IIIIIIIIII", name_at[n], kind, 0, 0, off, size, link,
                               1 if kind == 2 else 0, 1, entsize)
    ident = b"\x7fELF" + bytes([1, 2 if order == ">" else 1, 1]) + b"\0" * 9
    shstrndx = 4
    header = ident + struct.pack(order + "HHIIIIIHHHHHH", 2, 40 if order == ">" else 3, 1,
                                 0x1000, 0, shoff, 0, 52, 0, 0, 40, count, shstrndx)
    body = b"".join(data for _, _, data, _, _ in blobs[:-1])
    out = header + body
    out += b"\0" * (shoff - len(out)) + headers + data
    return out


# --- building blocks ---------------------------------------------------------

def base(label, name, size):
    return Die(TAG_BASE, [(AT_NAME, FORM_STRING, name), (AT_BYTE_SIZE, FORM_DATA1, size),
                          (AT_ENCODING, FORM_DATA1, 8)], label=label)


def member(name, type_label, offset=None, form=FORM_REF4):
    attrs = []
    if name is not None:
        attrs.append((AT_NAME, FORM_STRING, name))
    attrs.append((AT_TYPE, form, Ref(type_label)))
    if offset is not None:
        attrs.append((AT_DATA_MEMBER_LOCATION, FORM_DATA4 if offset > 0xFFFF else FORM_DATA2,
                      offset))
    return Die(TAG_MEMBER, attrs)


def structure(label, size, members, name=None):
    attrs = [(AT_NAME, FORM_STRING, name)] if name else []
    if size is not None:
        attrs.append((AT_BYTE_SIZE, FORM_DATA4, size))
    return Die(TAG_STRUCTURE, attrs, members, label=label)


def array(label, type_label, counts, form=FORM_REF4):
    return Die(TAG_ARRAY, [(AT_TYPE, form, Ref(type_label))],
               [Die(TAG_SUBRANGE, [(AT_COUNT, FORM_UDATA, c)]) for c in counts], label=label)


def typedef(label, name, type_label):
    return Die(TAG_TYPEDEF, [(AT_NAME, FORM_STRING, name), (AT_TYPE, FORM_REF4, Ref(type_label))],
               label=label)


def variable(name, type_label, address, address_size=4, order="<", type_form=FORM_REF4):
    location = bytes([OP_ADDR]) + address.to_bytes(address_size,
                                                   "big" if order == ">" else "little")
    return Die(TAG_VARIABLE, [(AT_NAME, FORM_STRING, name),
                              (AT_TYPE, type_form, Ref(type_label) if isinstance(type_label, str)
                               else type_label),
                              (AT_EXTERNAL, FORM_FLAG_PRESENT, None),
                              (AT_LOCATION, FORM_EXPRLOC, location)])


def compile_unit(children, language=(FORM_DATA1, LANG_C99)):
    return Die(TAG_COMPILE_UNIT, [(AT_NAME, FORM_STRING, "hostile.c"),
                                  (AT_LANGUAGE,) + language], children)


def one_unit(children, order="<", symbols=(), version=4, offset_size=4, address_size=4,
             abbrevs=None, extra=(), language=(FORM_DATA1, LANG_C99), **unit_options):
    """An ELF file of one unit with |children| below its compile unit."""
    info = Info(order)
    abbrevs = abbrevs or Abbrevs()
    info.unit([compile_unit(children, language)], abbrevs, version=version, offset_size=offset_size,
              address_size=address_size, **unit_options)
    return write_elf([(".debug_abbrev", abbrevs.table())] + list(extra) +
                     [(".debug_info", info.finish())], symbols, order)


# The structure that most cases expand: s.a(2) at +0, s.b(4) at +4, s.c[0..2](1) at +8.
def plain_types():
    return [base("u8", "u8", 1), base("u16", "u16", 2), base("u32", "u32", 4),
            array("u8x3", "u8", [3]),
            structure("s", 12, [member("a", "u16", 0), member("b", "u32", 4),
                                member("c", "u8x3", 8)], name="s")]


PLAIN = [("s", 0x1000, 12)]


def plain(order="<", types=None, **options):
    return one_unit((types or plain_types()) + [variable("s", "s", 0x1000, order=order)], order,
                    PLAIN, **options)


def numberless(kind):
    """The plain file with a value of a form that holds no number where a
    number or flag is read: the unit's language as a string or a block, or
    the structure's DW_AT_declaration as a block. Such a value counts as
    absent."""
    if kind == "language_string":
        return plain(language=(FORM_STRING, "C99"))
    if kind == "language_block":
        return plain(language=(FORM_BLOCK1, bytes([LANG_C99])))
    types = plain_types()
    types[-1].attrs.append((AT_DECLARATION, FORM_BLOCK1, b"\x01"))
    return plain(types=types)


# --- the files -------------------------------------------------------------

def nested_chain(depth, step):
    """A variable whose type nests |depth| steps deep, |step| each: "member"
    (x.m.m...v), "unnamed" (x.v through unnamed members), "typedef" (a
    structure behind typedefs) or "array" (arrays of one element)."""
    dies = [base("u32", "u32", 4)]
    if step == "member" or step == "unnamed":
        # depth - 1 structures each holding the next, the last holding v.
        name = None if step == "unnamed" else "m"
        for k in range(1, depth):
            dies.append(structure("t%d" % k, 4, [member(name, "t%d" % (k + 1), 0)]))
        dies.append(structure("t%d" % depth, 4, [member("v", "u32", 0)]))
        top = "t1"
    elif step == "typedef":
        # depth - 1 typedefs down to a structure holding v: its member is
        # one step more.
        for k in range(1, depth - 1):
            dies.append(typedef("t%d" % k, "t%d" % k, "t%d" % (k + 1)))
        dies.append(typedef("t%d" % (depth - 1), "last", "holder"))
        dies.append(structure("holder", 4, [member("v", "u32", 0)]))
        top = "t1"
    else:
        for k in range(1, depth):
            dies.append(array("t%d" % k, "t%d" % (k + 1), [1]))
        dies.append(array("t%d" % depth, "u32", [1]))
        top = "t1"
    dies.append(variable("x", top, 0x1000))
    return one_unit(dies, symbols=[("x", 0x1000, 4)])


def lines_file(extra_member):
    """big: 1000 structures of 1000 bytes each, 1,000,000 lines; with
    |extra_member| one member more."""
    members = [member("e", "row_x1000", 0)]
    if extra_member:
        members.append(member("x", "u8", 1000000))
    dies = [base("u8", "u8", 1), array("u8x1000", "u8", [1000]),
            structure("row", 1000, [member("a", "u8x1000", 0)]),
            array("row_x1000", "row", [1000]),
            structure("big", 1000001 if extra_member else 1000000, members)]
    dies.append(variable("big", "big", 0x10000))
    return one_unit(dies, symbols=[("big", 0x10000, 1000001 if extra_member else 1000000)])


def big_array(counts, element_size=1):
    dies = [base("el", "el", element_size), array("arr", "el", counts)]
    total = element_size
    for c in counts:
        total *= c
    dies.append(variable("buf", "arr", 0x100000))
    return one_unit(dies, symbols=[("buf", 0x100000, total)])


def near_top(member_offset=None, elements=None, address=0xFFFFFFF0, address_size=4):
    """A variable at the top of the address space: a structure with a u32
    at 0 and one at |member_offset|, or an array of |elements| u32."""
    dies = [base("u32", "u32", 4), base("u8", "u8", 1)]
    if member_offset is not None:
        dies.append(structure("top", member_offset + 4,
                              [member("a", "u32", 0), member("b", "u32", member_offset)]))
    else:
        dies.append(array("top", "u32", [elements]))
    dies.append(variable("top", "top", address, address_size=address_size))
    return one_unit(dies, symbols=[("top", address & 0xFFFFFFFF, 16)], address_size=address_size)


def top_byte():
    """A structure whose last member, one byte, is at FFFFFFFF."""
    dies = [base("u8", "u8", 1), base("u32", "u32", 4),
            structure("top", 16, [member("a", "u32", 0), member("z", "u8", 15)])]
    dies.append(variable("top", "top", 0xFFFFFFF0))
    return one_unit(dies, symbols=[("top", 0xFFFFFFF0, 16)])


def self_contained(kind):
    dies = [base("u32", "u32", 4)]
    if kind == "typedef":  # struct s { u32 a; t next; }; typedef struct s t;
        dies += [structure("s", 8, [member("a", "u32", 0), member("next", "t", 4)]),
                 typedef("t", "t", "s")]
    elif kind == "typedef_loop":  # typedef t1 t2; typedef t2 t1;
        dies += [typedef("s", "t1", "t2"), typedef("t2", "t2", "s")]
    elif kind == "array":  # an array of itself, through a typedef
        dies += [array("s", "t", [2]), typedef("t", "t", "s")]
    elif kind == "pointer":  # struct s { u32 a; struct s *next; }: no loop
        dies += [structure("s", 8, [member("a", "u32", 0), member("next", "p", 4)]),
                 Die(TAG_POINTER, [(AT_BYTE_SIZE, FORM_DATA1, 4), (AT_TYPE, FORM_REF4, Ref("s"))],
                     label="p")]
    dies.append(variable("s", "s", 0x1000))
    return one_unit(dies, symbols=[("s", 0x1000, 8)])


def many_abbrevs(count, code_step=1, first_code=1):
    """|count| abbreviations, of no attribute, before those the entries use."""
    abbrevs = Abbrevs(first_code=first_code + count * code_step, code_step=code_step)
    for k in range(count):
        abbrevs.entries += uleb(first_code + k * code_step) + bytes([0x40, 0, 0, 0])
    return plain(abbrevs=abbrevs)


def padded(after_unit):
    """.debug_info of 128 MiB: a unit's header and null entries to its end,
    after the plain unit when |after_unit|. Written short: the case extends
    the file."""
    size = 128 << 20
    info = Info()
    abbrevs = Abbrevs()
    if after_unit:
        info.unit([compile_unit(plain_types() + [variable("s", "s", 0x1000)])], abbrevs)
    data = info.finish()
    header_size = 11
    body = size - len(data) - 4
    pad = struct.pack("<I", body) + struct.pack("<HIB", 4, 0, 4)
    assert len(pad) == header_size
    return write_elf([(".debug_abbrev", abbrevs.table() if after_unit else b"\0"),
                      (".debug_info", data + pad)], PLAIN, padded_info=size)


def broken(kind):
    """The plain file with one fault."""
    if kind == "unit_length_past_section":
        return plain(length_delta=1)
    if kind == "unit_length_past_section_big_endian":
        return plain(order=">", length_delta=1)
    if kind == "unit_length_past_section_dwarf64":
        return plain(offset_size=8, length_delta=1)
    if kind == "version_6":
        return plain(version=6)
    if kind == "version_1":
        return plain(version=1)
    if kind == "abbrev_offset_outside":
        return plain(abbrev_offset=100000)
    if kind == "address_size_0":
        return plain(address_size=0)
    if kind == "undefined_code":
        return plain(trailing=b"\x63")  # an entry of code 99 after the unit's entries
    if kind == "undefined_form":
        abbrevs = Abbrevs()
        odd = Die(0x4000, [(AT_NAME, 0x50, None)])
        abbrevs.code(odd)
        return plain(abbrevs=abbrevs)
    if kind == "ref4_outside_unit":
        dies = plain_types()[:-1] + [
            structure("s", 12, [member("a", "u16", 0), member("b", "u32", 4),
                                Die(TAG_MEMBER, [(AT_NAME, FORM_STRING, "c"),
                                                 (AT_TYPE, FORM_REF4, 0x7FFFFF),
                                                 (AT_DATA_MEMBER_LOCATION, FORM_DATA1, 8)])]),
            variable("s", "s", 0x1000)]
        return one_unit(dies, symbols=PLAIN)
    if kind == "ref_addr_outside_section":
        dies = plain_types() + [variable("s", Ref("s"), 0x1000)]
        dies[-1].attrs[1] = (AT_TYPE, FORM_REF_ADDR, 0x7FFFFF)
        return one_unit(dies, symbols=PLAIN)
    if kind == "strp_outside":
        dies = plain_types() + [variable("s", "s", 0x1000)]
        dies[-1].attrs[0] = (AT_NAME, FORM_STRP, 100)
        return one_unit(dies, symbols=PLAIN, extra=[(".debug_str", b"s\0")])
    if kind == "specification_loop":
        declaring = Die(TAG_VARIABLE, [(AT_SPECIFICATION, FORM_REF4, Ref("declaring")),
                                       (AT_LOCATION, FORM_EXPRLOC, b"\x03\x00\x10\x00\x00")],
                        label="declaring")
        return one_unit(plain_types() + [declaring], symbols=PLAIN)
    if kind == "address_past_top":
        # A unit of 8-byte addresses: the variable at 1_0000_1000, whose low
        # half is the symbol's address.
        dies = plain_types() + [variable("s", "s", 0x100001000, address_size=8)]
        return one_unit(dies, symbols=PLAIN, address_size=8)
    raise AssertionError(kind)


def specification_chain(length):
    """s described through |length| DW_AT_specification steps: the
    definition refers to a declaration, which refers to another..."""
    dies = plain_types()
    dies.append(Die(TAG_VARIABLE, [(AT_NAME, FORM_STRING, "s"), (AT_TYPE, FORM_REF4, Ref("s")),
                                   (AT_DECLARATION, FORM_FLAG_PRESENT, None)], label="d0"))
    for k in range(1, length):
        dies.append(Die(TAG_VARIABLE, [(AT_SPECIFICATION, FORM_REF4, Ref("d%d" % (k - 1))),
                                       (AT_DECLARATION, FORM_FLAG_PRESENT, None)],
                        label="d%d" % k))
    dies.append(Die(TAG_VARIABLE, [(AT_SPECIFICATION, FORM_REF4, Ref("d%d" % (length - 1))),
                                   (AT_LOCATION, FORM_EXPRLOC, b"\x03\x00\x10\x00\x00")]))
    return one_unit(dies, symbols=PLAIN)


def type_unit_reference():
    """s's type in a type unit (DW_FORM_ref_sig8): s is listed whole."""
    dies = plain_types() + [variable("s", 0x1122334455667788, 0x1000, type_form=FORM_REF_SIG8)]
    return one_unit(dies, symbols=PLAIN)


def many_units(count):
    """|count| units, the plain one last: each of the others holds a base type."""
    info = Info()
    abbrevs = Abbrevs()
    for k in range(count - 1):
        info.unit([compile_unit([base("b%d" % k, "u8", 1)])], abbrevs)
    info.unit([compile_unit(plain_types() + [variable("s", "s", 0x1000)])], abbrevs)
    return write_elf([(".debug_abbrev", abbrevs.table()), (".debug_info", info.finish())], PLAIN)


def crowded(count):
    """|count| variables at one address, each its own name; the symbol
    table lists the first and the last."""
    dies = plain_types()
    for k in range(count):
        dies.append(variable("v%d" % k, "s", 0x1000))
    return one_unit(dies, symbols=[("v0", 0x1000, 12), ("v%d" % (count - 1), 0x1000, 12)])


def padding_between_members(count):
    """A structure of |count| unnamed members of an empty structure (nothing
    to list each) and one named member, in an array of 1000 inside an array of 1000:
    1,000,000 lines, each element met with all of its members."""
    dies = [base("u8", "u8", 1), structure("empty", 0, [])]
    members = [member(None, "empty", 0, form=FORM_REF_UDATA) for _ in range(count)]
    members.append(member("x", "u8", 0))
    dies.append(structure("cell", 1, members))
    dies += [array("row", "cell", [1000]), array("grid", "row_s", [1000]),
             structure("row_s", 1000, [member("r", "row", 0)])]
    dies.append(variable("g", "grid", 0x100000))
    return one_unit(dies, symbols=[("g", 0x100000, 1000000)])


def nested_definitions(count, payload):
    """A structure t of |count| unnamed members, member k of type n_k; n_k's
    entry holds n_(k+1)'s among its children, and the innermost holds
    |payload| entries of no interest: each type's children are the nested
    ones and the payload."""
    dies = [base("u32", "u32", 4)]
    innermost = Die(TAG_STRUCTURE, [], [member("v", "u32", None, form=FORM_REF_UDATA)] +
                    [Die(TAG_CONST, []) for _ in range(payload)],
                    label="n%d" % count)
    inner = innermost
    for k in range(count - 1, 0, -1):
        inner = Die(TAG_STRUCTURE, [], [member("v", "u32", None, form=FORM_REF_UDATA), inner],
                    label="n%d" % k)
    dies.append(inner)
    dies.append(structure("t", 4, [member(None, "n%d" % k, None, form=FORM_REF_UDATA)
                                   for k in range(1, count + 1)]))
    dies.append(variable("x", "t", 0x1000))
    return one_unit(dies, symbols=[("x", 0x1000, 4)])


def shared_dimensions(count, dims):
    """A structure of |count| members m, each an array of one element whose
    element type is one array of |dims| dimensions of one element and one of
    two: every member is listed whole with M:1."""
    dies = [base("u8", "u8", 1), array("inner", "u8", [2] + [1] * (dims - 1))]
    for k in range(count):
        dies.append(array("a%d" % k, "inner", [1], form=FORM_REF_UDATA))
    dies.append(structure("t", 2, [member("m", "a%d" % k, None, form=FORM_REF_UDATA)
                                   for k in range(count)]))
    dies.append(variable("x", "t", 0x1000))
    return one_unit(dies, symbols=[("x", 0x1000, 2)])


# --- files that cost far more than their size to a reader that walks ---

def long_names(variables, crowd, length, hops=64):
    """|variables| entries at 1000, each named only through a chain of |hops|
    declarations with long names in .debug_str that differ from the names of
    the |crowd| symbols there (one name of |length| bytes, shared) in their
    last byte only."""
    prefix = "n" * (length - 2)
    strs = bytearray()
    at = []
    for k in range(hops):
        at.append(len(strs))
        strs += (prefix + "%02d" % k).encode() + b"\0"
    dies = [base("u32", "u32", 4)]
    dies.append(Die(TAG_VARIABLE, [(AT_NAME, FORM_STRP, at[0]), (AT_TYPE, FORM_REF4, Ref("u32")),
                                   (AT_DECLARATION, FORM_FLAG_PRESENT, None)], label="d0"))
    for k in range(1, hops):
        dies.append(Die(TAG_VARIABLE, [(AT_SPECIFICATION, FORM_REF4, Ref("d%d" % (k - 1))),
                                       (AT_NAME, FORM_STRP, at[k]),
                                       (AT_DECLARATION, FORM_FLAG_PRESENT, None)],
                        label="d%d" % k))
    for _ in range(variables):
        dies.append(Die(TAG_VARIABLE, [(AT_SPECIFICATION, FORM_REF4, Ref("d%d" % (hops - 1))),
                                       (AT_LOCATION, FORM_EXPRLOC, b"\x03\x00\x10\x00\x00")]))
    symbols = [(prefix + "xx", 0x1000, 4)] * crowd
    return one_unit(dies, symbols=symbols, extra=[(".debug_str", bytes(strs))])


def typedef_chains(variables, steps=63, flags=6000):
    """|variables| symbols, their entries' types two chains of |steps|
    typedefs in turn, each typedef of an abbreviation of |flags| flags before
    its type; the chains' heads placed where a table of recent types that
    keeps 4,096 of them by a hash of their offsets keeps only one of the
    two."""
    flagged = [(AT_EXTERNAL, FORM_FLAG_PRESENT, None)] * flags

    def chain(tag):
        dies, last = [], "u32"
        for k in range(steps):
            label = "%s%d" % (tag, k)
            dies.append(Die(TAG_TYPEDEF, [(AT_NAME, FORM_STRING, "t")] + flagged +
                            [(AT_TYPE, FORM_REF4, Ref(last))], label=label))
            last = label
        return dies

    def slot(offset):
        return ((offset * 0x9E3779B1) & 0xFFFFFFFF) >> 20

    def laid_out(padding):
        abbrevs = Abbrevs()
        info = Info()
        pads = [Die(TAG_CONST, []) for _ in range(padding)]
        info.unit([compile_unit([base("u32", "u32", 4)] + chain("a") + pads + chain("b"))], abbrevs)
        return abbrevs, info, info.labels["a%d" % (steps - 1)], info.labels["b%d" % (steps - 1)]

    # Each padding entry is one byte: the heads meet at the first padding
    # that puts the second where the first is kept.
    _, _, first, second = laid_out(0)
    padding = next(p for p in range(1 << 21) if slot(first) == slot(second + p))
    abbrevs, info, _, _ = laid_out(padding)
    dies = []
    symbols = []
    for k in range(variables):
        name = "v%d" % k
        address = 0x100000 + 4 * k
        dies.append(Die(TAG_VARIABLE, [(AT_NAME, FORM_STRING, name),
                                       (AT_TYPE, FORM_REF_ADDR, Ref("%s%d" % ("ab"[k % 2], steps - 1))),
                                       (AT_LOCATION, FORM_EXPRLOC,
                                        bytes([OP_ADDR]) + address.to_bytes(4, "little"))]))
        symbols.append((name, address, 4))
    info.unit([compile_unit(dies)], abbrevs)
    return write_elf([(".debug_abbrev", abbrevs.table()), (".debug_info", info.finish())], symbols)


def wide_arrays(symbols, members=False):
    """|symbols| symbols at 1000, each a structure of 15 u32[65535] "a0" to
    "a14", 983,025 lines (or, with |members|, a structure of a u32 "first"
    and such a structure "big")."""
    dies = [base("u32", "u32", 4), array("arr", "u32", [65535])]
    dies.append(structure("block", 15 * 4 * 65535,
                          [member("a%d" % k, "arr", 4 * 65535 * k) for k in range(15)]))
    if members:
        dies.append(structure("s", 4 + 15 * 4 * 65535,
                              [member("first", "u32", 0), member("big", "block", 4)]))
    named = []
    for k in range(symbols):
        name = "v%d" % k
        dies.append(variable(name, "s" if members else "block", 0x1000))
        named.append((name, 0x1000, 4))
    return one_unit(dies, symbols=named)


def overlapping_rows(symbols):
    """|symbols| symbols at 1000, each a structure of 15 members "a0" to
    "a14" at offset 0, each 13,107 rows of 5 u32 whose DW_AT_byte_stride
    puts the rows 4 bytes apart: 983,025 lines, whose elements are not in
    the order of their addresses."""
    dies = [base("u32", "u32", 4), array("row", "u32", [5]),
            Die(TAG_ARRAY, [(AT_TYPE, FORM_REF4, Ref("row")), (AT_BYTE_STRIDE, FORM_UDATA, 4)],
                [Die(TAG_SUBRANGE, [(AT_COUNT, FORM_UDATA, 13107)])], label="rows"),
            structure("block", 4 * 13111, [member("a%d" % k, "rows", 0) for k in range(15)])]
    named = []
    for k in range(symbols):
        name = "v%d" % k
        dies.append(variable(name, "block", 0x1000))
        named.append((name, 0x1000, 4))
    return one_unit(dies, symbols=named)


def one_abbreviation_units(count):
    """|count| units after the plain one, each with a table of its own of
    one abbreviation, which its one entry uses."""
    abbrevs = Abbrevs()
    info = Info()
    info.unit([compile_unit(plain_types() + [variable("s", "s", 0x1000)])], abbrevs)
    table = bytearray(abbrevs.table())
    data = bytearray(info.finish())
    for _ in range(count):
        offset = len(table)
        table += uleb(1) + bytes([TAG_BASE, 0]) + b"\0\0" + b"\0"
        data += struct.pack("<IHIB", 8, 4, offset, 4) + b"\x01"
    return write_elf([(".debug_abbrev", bytes(table)), (".debug_info", bytes(data))], PLAIN)


def nested_tables(count):
    """The plain unit, then |count| units whose tables start at each
    abbreviation of one table of |count| in turn, each unit with one entry
    of the code there: every table but the first starts inside another."""
    abbrevs = Abbrevs(first_code=count + 1)
    table = bytearray()
    offsets = []
    for k in range(count):
        offsets.append(len(table))
        table += uleb(k + 1) + bytes([TAG_BASE, 0, 0, 0])
    info = Info()
    info.unit([compile_unit(plain_types() + [variable("s", "s", 0x1000)])], abbrevs,
              abbrev_offset=len(table))
    data = bytearray(info.finish())
    for k in range(count):
        code = uleb(k + 1)
        data += struct.pack("<IHIB", 7 + len(code), 4, offsets[k], 4) + code
    return write_elf([(".debug_abbrev", bytes(table) + abbrevs.table()),
                      (".debug_info", bytes(data))], PLAIN)


def listed(lines):
    """The list of (address, name, type code) lines, in address order and
    then in the bytewise order of the names."""
    return b"".join(b"%08x,%s(%d),0\r\n" % (a, n.encode("latin-1"), c)
                    for a, n, c in sorted(lines, key=lambda line: (line[0], line[1].encode())))


# The expected lists and remove.def files of the cases of the files above,
# too long to write out in the cases.
TEXTS = {
    "long_names.var": lambda: listed([(0x1000, "n" * 23998 + "xx", 4)] * 9),
    "typedef_chains.var": lambda: listed([(0x100000 + 4 * k, "v%d" % k, 4)
                                          for k in range(20000)]),
    "wide_arrays.var": lambda: listed([(0x1000, "v%d.a0[0]" % k, 4) for k in range(6000)]),
    "overlapping_rows.var": lambda: listed([(0x1000, "v%d.a%d[0][0]" % (k, m), 4)
                                            for k in range(1000) for m in range(15)]),
    "wide_arrays_members.var": lambda: listed([(0x1000, "v%d.first" % k, 4)
                                               for k in range(6000)]),
    "wide_arrays_members.def": lambda: b"".join(b"v%d.big\n" % k for k in range(6000)),
}


FILES = {
    "plain_dwarf4.elf": lambda: plain(),
    "plain_dwarf2.elf": lambda: plain(version=2),
    "plain_dwarf3.elf": lambda: plain(version=3),
    "plain_dwarf5.elf": lambda: plain(version=5),
    "plain_dwarf64.elf": lambda: plain(offset_size=8),
    "plain_dwarf64_v5.elf": lambda: plain(offset_size=8, version=5),
    "plain_big_endian.elf": lambda: plain(order=">"),
    "plain_big_endian_dwarf64.elf": lambda: plain(order=">", offset_size=8, version=5),
    "self_typedef.elf": lambda: self_contained("typedef"),
    "typedef_loop.elf": lambda: self_contained("typedef_loop"),
    "array_of_itself.elf": lambda: self_contained("array"),
    "pointer_to_itself.elf": lambda: self_contained("pointer"),
    "chain_member_64.elf": lambda: nested_chain(64, "member"),
    "chain_member_65.elf": lambda: nested_chain(65, "member"),
    "chain_unnamed_64.elf": lambda: nested_chain(64, "unnamed"),
    "chain_unnamed_65.elf": lambda: nested_chain(65, "unnamed"),
    "chain_typedef_64.elf": lambda: nested_chain(64, "typedef"),
    "chain_typedef_65.elf": lambda: nested_chain(65, "typedef"),
    "chain_array_64.elf": lambda: nested_chain(64, "array"),
    "chain_array_65.elf": lambda: nested_chain(65, "array"),
    "array_65535.elf": lambda: big_array([65535]),
    "array_65536.elf": lambda: big_array([65536]),
    "array_255x257.elf": lambda: big_array([255, 257]),
    "array_256x256.elf": lambda: big_array([256, 256]),
    "lines_1000000.elf": lambda: lines_file(False),
    "lines_1000001.elf": lambda: lines_file(True),
    "member_past_top.elf": lambda: near_top(member_offset=0x10),
    "member_at_top.elf": lambda: near_top(member_offset=0xC),
    "byte_at_top.elf": top_byte,
    "element_past_top.elf": lambda: near_top(elements=5),
    "element_at_top.elf": lambda: near_top(elements=4),
    "padding.elf": lambda: padded(False),
    "padding_after_unit.elf": lambda: padded(True),
    "abbrevs_100000.elf": lambda: many_abbrevs(100000),
    "abbrevs_30000_sparse.elf": lambda: many_abbrevs(30000, code_step=1000003),
    "abbrevs_huge_codes.elf": lambda: many_abbrevs(100, code_step=1 << 50, first_code=1 << 40),
    "specification_chain_64.elf": lambda: specification_chain(64),
    "specification_chain_65.elf": lambda: specification_chain(65),
    "type_unit_reference.elf": type_unit_reference,
    "units_10000.elf": lambda: many_units(10000),
    "crowded_20000.elf": lambda: crowded(20000),
    "unnamed_padding.elf": lambda: padding_between_members(20000),
    "unnamed_padding_60000.elf": lambda: padding_between_members(60000),
    "nested_definitions.elf": lambda: nested_definitions(20000, 40000),
    "shared_dimensions.elf": lambda: shared_dimensions(4000, 4000),
    "long_names.elf": lambda: long_names(200000, 9, 24000),
    "typedef_chains.elf": lambda: typedef_chains(20000, flags=18000),
    "wide_arrays.elf": lambda: wide_arrays(6000),
    "overlapping_rows.elf": lambda: overlapping_rows(1000),
    "wide_arrays_members.elf": lambda: wide_arrays(6000, members=True),
    "one_abbreviation_units.elf": lambda: one_abbreviation_units(300000),
    "nested_tables.elf": lambda: nested_tables(60000),
}
for _kind in ["unit_length_past_section", "unit_length_past_section_big_endian",
              "unit_length_past_section_dwarf64", "version_6", "version_1",
              "abbrev_offset_outside", "address_size_0", "undefined_code", "undefined_form",
              "ref4_outside_unit", "ref_addr_outside_section", "strp_outside",
              "specification_loop", "address_past_top"]:
    FILES[_kind + ".elf"] = (lambda k: lambda: broken(k))(_kind)
for _kind in ["language_string", "language_block", "declaration_block"]:
    FILES[_kind + ".elf"] = (lambda k: lambda: numberless(k))(_kind)


def main():
    sys.setrecursionlimit(1000000)  # entries nested 20,000 deep
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="write every file into this directory")
    parser.add_argument("name", nargs="?", help="write this file to standard output")
    options = parser.parse_args()
    if options.name:
        made = FILES.get(options.name) or TEXTS.get(options.name)
        if not made:
            parser.error("no file %s" % options.name)
        sys.stdout.buffer.write(made())
        return 0
    if not options.out:
        parser.error("give a file's name or --out")
    for name, make in sorted(FILES.items()):
        with open(os.path.join(options.out, name), "wb") as f:
            f.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
