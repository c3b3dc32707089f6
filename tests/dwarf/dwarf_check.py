#!/usr/bin/env python3
"""Cross-checks the lists of struct members and array elements (varloom.def
`M:` line) with an independent reading of the debug information: the C and
C++ files beside this script, compiled and linked by each toolchain below,
are read with pyelftools, and the list that the rules give is computed here
in plain recursive Python. The converter must write exactly that list, with
`M:16`, `M:0` and `M:65535` as line 7 of varloom.def and without an `M:`
line, and with the option lines of type codes by kind (`F:`, `D:`, `I:`)
with `M:16` and without an `M:` line. With `M:16` and `M:65535` it runs
again with windows (lines 5 and 6) that take part of the list: each line
is selected on its own address, so the list is the lines of the whole one
that the window takes.

    dwarf_check.py --exe PATH [--emulator CMD] [--keep DIR]

A toolchain that is missing, or cannot link a trivial program, is skipped.
Exits 77 when every toolchain is missing or pyelftools is not installed, 0
when every file agrees, 1 otherwise.
"""

import argparse
import itertools
import os
import shutil
import subprocess
import sys
import tempfile

# Debian's python3-pyelftools, which a pyenv interpreter on PATH does not see.
sys.path.append("/usr/lib/python3/dist-packages")
try:
    from elftools.elf.elffile import ELFFile
except ImportError:  # pragma: no cover
    ELFFile = None

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from default_list import list_line  # noqa: E402
C_SOURCES = ["fixtures.c", "devices.c", "opaque.c", "table.c", "kinds.c"]
CXX_SOURCES = ["classes.cc"]
FORTRAN_SOURCES = ["fixtures.f90"]
ADA_SOURCES = ["fixtures.ads"]
# GNAT's runtime is 64-bit only here: the package is compiled alone and
# linked without it.
ADA_LINK = ["gcc", "-m32", "-no-pie", "-nostdlib", "-Wl,-e,0"]

# Name, command (the sources and "-o" follow), sources.
TOOLCHAINS = [
    ("gcc -m32 -gdwarf-2", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-2"], C_SOURCES),
    ("gcc -m32 -gdwarf-3", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-3"], C_SOURCES),
    ("gcc -m32 -gdwarf-4", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-4"], C_SOURCES),
    ("gcc -m32 -gdwarf-5", ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-5"], C_SOURCES),
    ("gcc -m32 -gdwarf-2 -gstrict-dwarf",
     ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-2", "-gstrict-dwarf"], C_SOURCES),
    ("gcc -m32 -O2 -gdwarf-5", ["gcc", "-m32", "-no-pie", "-O2", "-g", "-gdwarf-5"], C_SOURCES),
    # Types in type units: .debug_types (DWARF 4) or DW_UT_type units.
    ("gcc -m32 -gdwarf-4 -fdebug-types-section",
     ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-4", "-fdebug-types-section"], C_SOURCES),
    ("gcc -m32 -gdwarf-5 -fdebug-types-section",
     ["gcc", "-m32", "-no-pie", "-g", "-gdwarf-5", "-fdebug-types-section"], C_SOURCES),
    ("clang -m32 -gdwarf-5", ["clang", "-m32", "-no-pie", "-gdwarf-5"], C_SOURCES),
    ("clang -m32 -gdwarf-4", ["clang", "-m32", "-no-pie", "-gdwarf-4"], C_SOURCES),
    ("arm-none-eabi-gcc -mcpu=cortex-m4 -g",
     ["arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb", "-g", "-specs=nosys.specs"], C_SOURCES),
    ("arm-none-eabi-gcc -mbig-endian -g -nostdlib",
     ["arm-none-eabi-gcc", "-mbig-endian", "-g", "-nostdlib", "-Wl,-e,main"], C_SOURCES),
    ("g++ -m32 -g", ["g++", "-m32", "-no-pie", "-g"], CXX_SOURCES),
    ("g++ -m32 -gdwarf-4", ["g++", "-m32", "-no-pie", "-g", "-gdwarf-4"], CXX_SOURCES),
    ("clang++ -m32 -gdwarf-5", ["clang++", "-m32", "-no-pie", "-gdwarf-5"], CXX_SOURCES),
    # Column-major arrays from 1, and GNAT's packed arrays and variant records.
    ("gfortran -m32 -g", ["gfortran", "-m32", "-no-pie", "-g"], FORTRAN_SOURCES),
    ("gnat -m32 -g", ["gcc", "-m32", "-g", "-c"], ADA_SOURCES),
]
LANGUAGES = {id(C_SOURCES): "c", id(CXX_SOURCES): "c++", id(FORTRAN_SOURCES): "fortran",
             id(ADA_SOURCES): "ada"}

SETTINGS = "1:0\n2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n"
ELEMENT_LIMITS = [16, 0, 65535]
# The option lines of type codes by kind, and the codes they give: each
# character's byte value minus 48.
KIND_LINES = "F:F\nD:D\nI:abc\n"
KIND_CODES = {"float4": 22, "float8": 20, "signed1": 49, "signed2": 50, "signed4": 51}
# The runs of each file: the M: count (None: no M: line) and whether the
# kind lines are there.
RUNS = [(limit, False) for limit in ELEMENT_LIMITS + [None]] + [(16, True), (None, True)]
# The M: counts also run with windows that start and end inside the
# variables that expand, and that reach the lowest and highest addresses.
WINDOW_LIMITS = [16, 65535]
MAX_LINES = 1000000
MAX_DEPTH = 64

ALIASES = {"DW_TAG_typedef", "DW_TAG_const_type", "DW_TAG_volatile_type",
           "DW_TAG_restrict_type", "DW_TAG_atomic_type"}
AGGREGATES = {"DW_TAG_structure_type", "DW_TAG_union_type", "DW_TAG_class_type",
              "DW_TAG_interface_type"}
BLOCKS = {"DW_FORM_block", "DW_FORM_block1", "DW_FORM_block2", "DW_FORM_block4",
          "DW_FORM_exprloc"}
ELSEWHERE_FORMS = {"DW_FORM_ref_sig8", "DW_FORM_ref_sup4", "DW_FORM_ref_sup8",
                   "DW_FORM_GNU_ref_alt"}
# Languages whose arrays count from 1: Ada, COBOL, Fortran, Pascal,
# Modula-2 and -3, PL/I, Julia.
FROM_ONE = {0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0d, 0x0e, 0x0f, 0x17, 0x1f, 0x22, 0x23}
# Fortran's, whose arrays are column-major unless DW_AT_ordering says.
COLUMN_MAJOR = {0x07, 0x08, 0x0e, 0x22, 0x23}
CONSTANTS = ("DW_FORM_data1", "DW_FORM_data2", "DW_FORM_data4", "DW_FORM_data8",
             "DW_FORM_sdata", "DW_FORM_udata", "DW_FORM_implicit_const")


class Elsewhere(Exception):
    """The expansion reaches a type in a type unit or a supplementary file."""


class BadFile(Exception):
    """Debug information that the converter must refuse."""


ELSEWHERE = "elsewhere"


def uleb(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7f) << shift
        shift += 7
        if byte < 0x80:
            return value, at


class Expander:
    """The rules of the member list, over one file's pyelftools entries."""

    def __init__(self, elf, max_elements, kinds=False):
        self.elf = elf
        self.kinds = kinds
        self.order = "big" if not elf.little_endian else "little"
        self.max_elements = max_elements
        self.dwarf = elf.get_dwarf_info()
        section = elf.get_section_by_name(".debug_addr")
        self.debug_addr = section.data() if section else b""

    # --- attributes -----------------------------------------------------

    @staticmethod
    def flag(die, name):
        a = die.attributes.get(name)
        return a is not None and bool(a.value)

    @staticmethod
    def version(die):
        return die.cu.header["version"]

    def target(self, die, name):
        """The entry that attribute |name| refers to; None without one."""
        a = die.attributes.get(name)
        if a is None:
            return None
        if a.form in ELSEWHERE_FORMS:
            return ELSEWHERE
        return die.get_DIE_from_attribute(name)

    def signed(self, a):
        """A bound as the converter reads it: the form's bits as a signed 64-bit number."""
        if a.form not in ("DW_FORM_data1", "DW_FORM_data2", "DW_FORM_data4", "DW_FORM_data8",
                          "DW_FORM_sdata", "DW_FORM_udata", "DW_FORM_implicit_const"):
            return None
        value = a.value & (2**64 - 1)
        return value - 2**64 if value >= 2**63 else value

    def byte_size(self, die):
        a = die.attributes.get("DW_AT_byte_size")
        if a is None:
            return None
        if a.form in ("DW_FORM_data1", "DW_FORM_data2", "DW_FORM_data4", "DW_FORM_data8",
                      "DW_FORM_udata"):
            return a.value
        if a.form in ("DW_FORM_sdata", "DW_FORM_implicit_const") and a.value >= 0:
            return a.value
        return None

    def member_offset(self, die):
        """The member's byte offset, or None when it is not a constant."""
        a = die.attributes.get("DW_AT_data_member_location")
        if a is None:
            bits = die.attributes.get("DW_AT_data_bit_offset")
            if bits is None:
                return 0
            if bits.value % 8 and "DW_AT_bit_size" not in die.attributes:
                return None
            return bits.value // 8
        if a.form in ("DW_FORM_data1", "DW_FORM_data2", "DW_FORM_udata"):
            return a.value
        if a.form in ("DW_FORM_data4", "DW_FORM_data8"):
            # DWARF 2 and 3 read these as offsets of location lists.
            return a.value if self.version(die) >= 4 else None
        if a.form in ("DW_FORM_sdata", "DW_FORM_implicit_const"):
            return a.value if a.value >= 0 else None
        if a.form in BLOCKS:
            ops = bytes(a.value)
            if ops and ops[0] == 0x23:  # DW_OP_plus_uconst
                value, end = uleb(ops, 1)
                if end == len(ops):
                    return value
        return None

    def location(self, die):
        """The address of a location of one DW_OP_addr or DW_OP_addrx, or None."""
        a = die.attributes.get("DW_AT_location")
        if a is None or a.form not in BLOCKS:
            return None
        ops = bytes(a.value)
        size = die.cu.header["address_size"]
        if ops[:1] == b"\x03" and len(ops) == 1 + size:
            return int.from_bytes(ops[1:], self.order)
        if ops[:1] in (b"\xa1", b"\xfb"):
            index, end = uleb(ops, 1)
            if end != len(ops):
                return None
            top = die.cu.get_top_DIE()
            base = top.attributes.get("DW_AT_addr_base") or \
                top.attributes.get("DW_AT_GNU_addr_base")
            at = (base.value if base else 0) + index * size
            if at + size > len(self.debug_addr):
                raise BadFile("an address index outside .debug_addr")
            return int.from_bytes(self.debug_addr[at:at + size], self.order)
        return None

    # --- types ----------------------------------------------------------

    def enter(self, die, depth, path):
        if depth > MAX_DEPTH:
            raise BadFile("a type nested more than %d steps deep" % MAX_DEPTH)
        if die.offset in path:
            raise BadFile("a type that contains itself")
        return path | {die.offset}

    def strip(self, die, depth, path):
        """Looks through typedefs and qualifiers: (type, depth, path)."""
        while die is not None and die is not ELSEWHERE and die.tag in ALIASES:
            path = self.enter(die, depth, path)
            die = self.target(die, "DW_AT_type")
            depth += 1
        return die, depth, path

    def size_of(self, die, place):
        if die is None or die is ELSEWHERE:
            return place
        if die.tag == "DW_TAG_array_type":
            levels, final = self.levels(die, 0, frozenset())
            packed = self.packed_bits(die)
            if packed is not None:
                size = self.byte_size(die)
                if size is not None:
                    return size
                dims = levels[0][1] if levels and levels[0][1] is not None else None
                return (self.count(dims) * packed + 7) // 8 if dims is not None else place
            final_size = self.byte_size(final) if final not in (None, ELSEWHERE) else None
            known = levels is not None and all(d is not None for _, d, _, _ in levels)
            strided = levels is not None and any(s is not None for _, _, _, s in levels)
            if known and final_size is not None:
                if not strided:
                    return self.count([x for _, d, _, _ in levels for x in d]) * final_size
                return self.layout(levels, final_size)[1]
        size = self.byte_size(die)
        return size if size is not None else place

    @staticmethod
    def count(dims):
        total = 1
        for _, c in dims:
            total *= c
        return total

    # pyelftools knows 0x2e and 0x51 by their DWARF 2 names too.
    OTHER_NAMES = {"DW_AT_bit_stride": "DW_AT_stride_size", "DW_AT_byte_stride": "DW_AT_stride"}

    def unsigned(self, die, name):
        """A constant that is not negative, as a size or stride; None when
        there is none, False when it is no such constant."""
        a = die.attributes.get(name) or die.attributes.get(self.OTHER_NAMES.get(name))
        if a is None:
            return None
        value = self.signed(a)
        return value if value is not None and value >= 0 else False

    def packed_bits(self, die):
        """An array's bit stride when it is no whole number of bytes."""
        bits = self.unsigned(die, "DW_AT_bit_stride")
        return bits if bits and bits % 8 else None

    def level(self, die):
        """An array's own dimensions [(lower, count)] (None when not all are
        known), whether they are column-major, and its stride in bytes (None
        for none); False for a layout that the converter does not read."""
        top = die.cu.get_top_DIE()
        language = top.attributes.get("DW_AT_language")
        language = language.value if language is not None else None
        default_lower = 1 if language in FROM_ONE else 0
        dims = []
        known = True
        for child in die.iter_children():
            if child.tag == "DW_TAG_enumeration_type":
                known = False
            if child.tag != "DW_TAG_subrange_type":
                continue
            a = child.attributes
            if any(n in a for n in ("DW_AT_byte_stride", "DW_AT_bit_stride", "DW_AT_stride",
                                    "DW_AT_stride_size")):
                known = False
            lower, count = default_lower, 0
            if "DW_AT_lower_bound" in a:
                lower = self.signed(a["DW_AT_lower_bound"])
            if lower is None:
                known = False
            elif "DW_AT_count" in a:
                count = self.signed(a["DW_AT_count"])
                if count is None or count < 0:
                    known = False
            elif "DW_AT_upper_bound" in a and self.signed(a["DW_AT_upper_bound"]) is not None:
                upper = self.signed(a["DW_AT_upper_bound"])
                count = upper - lower + 1 if upper >= lower else 0
            else:
                known = False
            dims.append((lower or 0, count or 0))
        if not dims:
            known = False
        order = die.attributes.get("DW_AT_ordering")
        column = language in COLUMN_MAJOR
        if order is not None:
            value = self.signed(order)
            if value not in (0, 1):
                known = False
            column = value == 1
        stride = None
        bits = self.unsigned(die, "DW_AT_bit_stride")
        if bits is False or (bits is not None and bits % 8):
            known = False
        elif bits is not None:
            stride = bits // 8
        size = self.unsigned(die, "DW_AT_byte_stride")
        if size is False or (size is not None and bits is not None):
            known = False
        elif size is not None:
            stride = size
        return (dims if known else None), column, stride

    def levels(self, die, depth, path):
        """An array's levels, its own and those of its element arrays:
        [(array, dims, column-major, stride)], and its innermost element
        type."""
        levels = []
        while True:
            dims, column, stride = self.level(die)
            levels.append((die, dims, column, stride))
            element, depth, path = self.strip(self.target(die, "DW_AT_type"), depth + 1, path)
            if element is ELSEWHERE:
                raise Elsewhere()
            if element is None or element.tag != "DW_TAG_array_type" or \
                    self.packed_bits(element) is not None:
                if element is not None and element is not ELSEWHERE and \
                        element.tag == "DW_TAG_array_type":
                    levels.append((element, None, False, None))  # packed: no layout read
                return levels, element
            path = self.enter(element, depth, path)
            die = element

    @staticmethod
    def layout(levels, element_step):
        """The dimensions, least significant first, as (position, count,
        step), and the bytes the array takes."""
        dims, position, starts = [], 0, []
        for _, own, _, _ in levels:
            starts.append(position)
            position += len(own)
        step_out = element_step
        for index in range(len(levels) - 1, -1, -1):
            _, own, column, stride = levels[index]
            step = stride if stride is not None else step_out
            order = range(len(own)) if column else range(len(own) - 1, -1, -1)
            for d in order:
                dims.append((starts[index] + d, own[d][0], own[d][1], step))
                step *= own[d][1]
            step_out = step
        return dims, step_out

    def value_lines(self, die, place, depth, path):
        """The lines of a value of type |die| in a place of |place| bytes (None:
        not known): [(offset, size or None, name suffix, kind or None)]."""
        die, depth, path = self.strip(die, depth, path)
        if die is None:
            return [(0, place, "", None)]
        if die is ELSEWHERE:
            raise Elsewhere()
        path = self.enter(die, depth, path)
        if die.tag in AGGREGATES:
            if "DW_AT_signature" in die.attributes:
                raise Elsewhere()
            size = self.size_of(die, place)
            inner = self.member_lines(die, size, depth, path)
            return inner if inner else [(0, size, "", None)]
        if die.tag == "DW_TAG_array_type":
            levels, final = self.levels(die, depth, path)
            known = self.packed_bits(die) is None and all(d is not None for _, d, _, _ in levels)
            total = self.count([x for _, d, _, _ in levels for x in d]) if known else None
            size = self.size_of(die, place)
            if total is None or not 0 < total <= self.max_elements:
                return [(0, size, "", None)]
            share = size // total if size is not None else None
            element_size = self.size_of(final, share)
            step = element_size if element_size is not None else die.cu.header["address_size"]
            if levels[-1][3] is not None:
                step = levels[-1][3]
            dims, _ = self.layout(levels, step)
            # The element's own depth: past the array's element steps.
            _, final_depth, final_path = self.element_depth(die, depth, path)
            inner = self.value_lines(final, element_size, final_depth, final_path)
            lines = []
            for digits in itertools.product(*[range(count) for _, _, count, _ in dims]):
                index = [0] * len(dims)
                offset = 0
                for (position, lower, _, dim_step), digit in zip(dims, digits):
                    index[position] = lower + digit
                    offset += digit * dim_step
                suffix = "".join("[%d]" % i for i in index)
                for o, s, rest, kind in inner:
                    lines.append((offset + o, s, suffix + rest, kind))
            return lines
        return [(0, self.size_of(die, place), "", self.kind_of(die, depth, path))]

    def kind_of(self, die, depth, path):
        """The kind of a value of type |die| (entered already), which
        typedefs and qualifiers do not hide: a base type's by its encoding
        and size, an enumeration's by its underlying type's, one step
        below; None for any other."""
        if die is None or die is ELSEWHERE:
            return None
        if die.tag == "DW_TAG_base_type":
            encoding = die.attributes.get("DW_AT_encoding")
            size = self.byte_size(die)
            if encoding is None or size is None:
                return None
            if encoding.value == 0x04 and size in (4, 8):  # DW_ATE_float
                return "float%d" % size
            if encoding.value in (0x05, 0x06) and size in (1, 2, 4):  # signed, signed_char
                return "signed%d" % size
            return None
        if die.tag == "DW_TAG_enumeration_type" and self.kinds:
            under, depth, path = self.strip(self.target(die, "DW_AT_type"), depth + 1, path)
            if under is None or under is ELSEWHERE:
                return None
            return self.kind_of(under, depth, self.enter(under, depth, path))
        return None

    def element_depth(self, die, depth, path):
        """Follows an array's element types down to the innermost element."""
        while True:
            element, depth, path = self.strip(self.target(die, "DW_AT_type"), depth + 1, path)
            if element is None or element is ELSEWHERE or element.tag != "DW_TAG_array_type":
                return element, depth, path
            path = self.enter(element, depth, path)
            die = element

    def data_members(self, die):
        """The members and bases of an aggregate, those of its variant parts
        and their variants included."""
        for child in die.iter_children():
            if child.tag in ("DW_TAG_variant_part", "DW_TAG_variant"):
                yield from self.data_members(child)
            elif child.tag in ("DW_TAG_member", "DW_TAG_inheritance"):
                yield child

    def member_lines(self, die, size, depth, path):
        if self.flag(die, "DW_AT_declaration"):
            return []
        members, offsets = [], []
        for child in self.data_members(die):
            if self.flag(child, "DW_AT_declaration") or self.flag(child, "DW_AT_external"):
                continue  # a static member
            offset = self.member_offset(child)
            if offset is None:
                continue  # a virtual base
            offsets.append(offset)
            if "DW_AT_bit_size" in child.attributes or self.flag(child, "DW_AT_artificial"):
                continue
            members.append((child, offset))
        lines = []
        for child, offset in members:
            later = [o for o in offsets if o > offset]
            if later:
                place = min(later) - offset
            elif size is not None and size >= offset:
                place = size - offset
            else:
                place = None
            name = child.attributes.get("DW_AT_name")
            name = name.value.decode("latin-1") if name is not None else ""
            typ = self.target(child, "DW_AT_type")
            if child.tag == "DW_TAG_member" and name:
                for o, s, rest, kind in self.value_lines(typ, place, depth + 1, path):
                    lines.append((offset + o, s, "." + name + rest, kind))
                continue
            # Unnamed members and bases: their members without a part.
            inner, inner_depth, inner_path = self.strip(typ, depth + 1, path)
            if inner is ELSEWHERE:
                raise Elsewhere()
            if inner is None or inner.tag not in AGGREGATES:
                continue
            if "DW_AT_signature" in inner.attributes:
                raise Elsewhere()
            inner_path = self.enter(inner, inner_depth, inner_path)
            for o, s, rest, kind in self.member_lines(inner, self.size_of(inner, place),
                                                      inner_depth, inner_path):
                lines.append((offset + o, s, rest, kind))
        return lines

    # --- variables ------------------------------------------------------

    def names_and_type(self, die):
        """The names of a variable entry and of those it refers to, and the
        first type found among them."""
        names, typ, typed = [], None, False
        todo, seen = [die], set()
        while todo:
            d = todo.pop(0)
            if d is ELSEWHERE or d.offset in seen:
                continue
            seen.add(d.offset)
            for attr in ("DW_AT_name", "DW_AT_linkage_name", "DW_AT_MIPS_linkage_name"):
                if attr in d.attributes:
                    names.append(d.attributes[attr].value)
            if not typed and "DW_AT_type" in d.attributes:
                typ, typed = self.target(d, "DW_AT_type"), True
            for attr in ("DW_AT_specification", "DW_AT_abstract_origin"):
                if attr in d.attributes:
                    todo.append(self.target(d, attr))
        return names, typ

    def units(self):
        """The units that are no type units. pyelftools 0.29 cannot read the
        header of a DWARF 5 type unit, so the headers are walked here."""
        info = self.elf.get_section_by_name(".debug_info").data()
        at = 0
        while at < len(info):
            length = int.from_bytes(info[at:at + 4], self.order)
            start = at + 4
            if length == 0xFFFFFFFF:
                length = int.from_bytes(info[at + 4:at + 12], self.order)
                start = at + 12
            version = int.from_bytes(info[start:start + 2], self.order)
            if version < 5 or info[start + 2] not in (2, 6):  # DW_UT_type, DW_UT_split_type
                yield self.dwarf._parse_CU_at_offset(at)  # pylint: disable=protected-access
            at = start + length

    def describe(self, candidates):
        """For each candidate (address, size, listed, symbol name): its
        variable entry's type, or False when no entry describes it."""
        found = [False] * len(candidates)
        by_address = {}
        for i, c in enumerate(candidates):
            by_address.setdefault(c[0], []).append(i)
        for cu in self.units():
            for die in cu.iter_DIEs():
                if die.tag != "DW_TAG_variable":
                    continue
                address = self.location(die)
                if address is None:
                    continue
                if address > 0xFFFFFFFF:
                    raise BadFile("an address past FFFFFFFF")
                waiting = [i for i in by_address.get(address, []) if found[i] is False]
                if not waiting:
                    continue
                names, typ = self.names_and_type(die)
                for i in waiting:
                    if candidates[i][2] in names or candidates[i][3] in names:
                        found[i] = (typ, die.cu.header["address_size"])
        return found

    def whole_kind(self, typ):
        """The kind of a variable listed whole, of type |typ|."""
        if not self.kinds:
            return None
        die, depth, path = self.strip(typ, 0, frozenset())
        if die is None or die is ELSEWHERE:
            return None
        return self.kind_of(die, depth, self.enter(die, depth, path))

    def lines(self, candidates, expand=True):
        """The list's lines [(address, size, name, kind)]; without |expand|,
        every variable whole."""
        lines = []
        for c, typ in zip(candidates, self.describe(candidates)):
            address, size, listed, _ = c
            if typ is False or typ[0] is None:
                lines.append((address, size, listed, None))
                continue
            whole = [(address, size, listed, self.whole_kind(typ[0]))]
            if not expand:
                lines += whole
                continue
            try:
                expansion = self.value_lines(typ[0], size, 0, frozenset())
            except Elsewhere:
                lines.append((address, size, listed, None))
                continue
            if (len(expansion) == 1 and expansion[0][2] == "") or len(expansion) > MAX_LINES:
                lines += whole
                continue
            for offset, s, rest, kind in expansion:
                if address + offset > 0xFFFFFFFF:
                    raise BadFile("a member past FFFFFFFF")
                line_size = s if s is not None else typ[1]
                lines.append((address + offset, line_size, listed + rest.encode("latin-1"), kind))
        return lines


def symbols(elf):
    """The candidates: defined global and weak objects, (address, size,
    listed name, symbol name)."""
    entries = []
    for section in elf.iter_sections():
        if section["sh_type"] != "SHT_SYMTAB":
            continue
        for sym in section.iter_symbols():
            entries.append((sym, sym.name.encode("utf-8", "surrogateescape")))
    defined = [(s, n) for s, n in entries
               if s["st_info"]["bind"] in ("STB_GLOBAL", "STB_WEAK")
               and s["st_shndx"] not in ("SHN_UNDEF", "SHN_COMMON")]
    # A "_" is dropped only where the compiler puts one before every name.
    strip = all(n.startswith(b"_") for s, n in defined
                if s["st_info"]["type"] in ("STT_OBJECT", "STT_FUNC"))
    out = []
    for s, n in defined:
        if s["st_info"]["type"] != "STT_OBJECT":
            continue
        out.append((s["st_value"], s["st_size"], n[1:] if strip else n, n))
    return out


def format_list(lines, kinds):
    """The list of [(address, size, name, kind)]: with |kinds| a kind's code
    from KIND_CODES, else the size's."""
    ordered = sorted(lines, key=lambda line: (line[0], line[2]))
    return b"".join(list_line(address, name, size, KIND_CODES.get(kind) if kinds else None)
                    for address, size, name, kind in ordered)


def windows(listed):
    """Windows (first, last) over the addresses of the list |listed|: one
    that starts and ends a byte inside its lines, one from 0 and one up to
    FFFFFFFF, each taking part of the lines."""
    addresses = sorted({int(line[:8], 16) for line in listed.splitlines()})
    if len(addresses) < 4:
        return []
    n = len(addresses)
    inside = (addresses[n // 3] + 1, addresses[2 * n // 3] - 1)
    return [w for w in [inside, (0, addresses[n // 4]), (addresses[n // 2], 0xFFFFFFFF)]
            if w[0] <= w[1]]


def in_window(listed, window):
    """The lines of the list |listed| whose addresses lie in |window|: each
    line is selected on its own address."""
    return b"".join(line for line in listed.splitlines(keepends=True)
                    if window[0] <= int(line[:8], 16) <= window[1])


def expected(path, max_elements, kinds):
    """The list, or None when the file must be refused."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        candidates = symbols(elf)
        if (max_elements is None and not kinds) or not elf.get_section_by_name(".debug_info") or \
                not elf.get_section_by_name(".debug_abbrev"):
            return format_list([(a, s, n, None) for a, s, n, _ in candidates], kinds), 0
        try:
            expander = Expander(elf, max_elements or 0, kinds)
            lines = expander.lines(candidates, expand=max_elements is not None)
        except BadFile:
            return None, 0
        return format_list(lines, kinds), len(lines) - len(candidates)


PROBES = {
    "c": ("probe.c", "int main(void) { return 0; }\n"),
    "c++": ("probe.cc", "int main() { return 0; }\n"),
    "fortran": ("probe.f90", "program probe\nend program probe\n"),
    "ada": ("probe.ads", "package Probe is\n   X : Integer := 0;\nend Probe;\n"),
}


def build(command, language, sources, out, work):
    """Compiles and links |sources| into |out| in |work|: one command, or
    for Ada one to compile each and one to link. Returns the failure's
    text, or None."""
    if language != "ada":
        proc = subprocess.run(command + sources + ["-o", out], cwd=work, capture_output=True,
                              text=True)
        return None if proc.returncode == 0 else proc.stderr
    objects = []
    for source in sources:
        proc = subprocess.run(command + [source], cwd=work, capture_output=True, text=True)
        if proc.returncode != 0:
            return proc.stderr
        objects.append(os.path.splitext(os.path.basename(source))[0] + ".o")
    proc = subprocess.run(ADA_LINK + objects + ["-o", out], cwd=work, capture_output=True,
                          text=True)
    return None if proc.returncode == 0 else proc.stderr


def works(command, language, work):
    """True when |command| builds a trivial program here."""
    name, text = PROBES[language]
    with open(os.path.join(work, name), "w") as f:
        f.write(text)
    if shutil.which(command[0]) is None:
        return False
    return build(command, language, [name], "probe", work) is None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--keep", help="leave the compiled files in this directory")
    a = parser.parse_args()
    if ELFFile is None:
        print("SKIP pyelftools is not installed (python3-pyelftools)")
        return 77
    work = a.keep or tempfile.mkdtemp(prefix="varloom-dwarf-")
    os.makedirs(work, exist_ok=True)
    command = a.emulator.split() + [os.path.abspath(a.exe)]
    status, ran = 0, 0
    try:
        for index, (name, compiler, sources) in enumerate(TOOLCHAINS):
            language = LANGUAGES[id(sources)]
            if not works(compiler, language, work):
                print("SKIP %s: not installed, or cannot link here" % name)
                continue
            ran += 1
            elf = "file%02d.elf" % index
            failure = build(compiler, language, [os.path.join(HERE, s) for s in sources], elf,
                            work)
            if failure is not None:
                print("FAIL %s: the fixtures do not build:\n%s" % (name, failure[:2000]))
                status = 1
                continue
            # With a window, the run's list is the lines that it takes of the
            # list of the run without one.
            runs = [(limit, kinds, None, None) for limit, kinds in RUNS]
            for limit, kinds, window, whole in runs:
                if window is None:
                    want, members = expected(os.path.join(work, elf), limit, kinds)
                    if limit in WINDOW_LIMITS and want is not None:
                        runs += [(limit, kinds, w, want) for w in windows(want)]
                else:
                    want, members = in_window(whole, window), None
                settings = (SETTINGS if window is None else
                            SETTINGS.replace("S:0\nE:FFFFFFFF", "S:%X\nE:%X" % window)) + \
                    ("M:%d\n" % limit if limit is not None else "") + (KIND_LINES if kinds else "")
                with open(os.path.join(work, "varloom.def"), "w") as f:
                    f.write(settings)
                out = elf + ".var"
                run = subprocess.run(command + [elf, out], cwd=work, capture_output=True)
                with open(os.path.join(work, out), "rb") as f:
                    got = f.read()
                what = "%s, %s%s%s" % (name, "M:%d" % limit if limit is not None else "no M:",
                                       ", kinds" if kinds else "",
                                       ", S:%X E:%X" % window if window else "")
                if want is None:
                    refused = b"Bad ELF file %s." % elf.encode()
                    ok = run.returncode == 1 and refused in run.stderr and got == b""
                    print("%s %s: refused" % ("PASS" if ok else "FAIL", what))
                else:
                    ok = run.returncode == 0 and not run.stderr and got == want
                    print("%s %s: %d lines%s" %
                          ("PASS" if ok else "FAIL", what, want.count(b"\n"),
                           "" if members is None else ", %d more than symbols" % members))
                if not ok:
                    status = 1
                    print("  status %d, stderr %r" % (run.returncode, run.stderr[:300]))
                    got_lines, want_lines = got.splitlines(), (want or b"").splitlines()
                    for line in sorted(set(got_lines) ^ set(want_lines))[:40]:
                        print("  %s %r" % ("got only " if line in got_lines else "want only",
                                           line))
        if ran == 0:
            print("SKIP no toolchain found")
            return 77
        return status
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
