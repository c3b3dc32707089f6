#!/usr/bin/env python3
"""Reads the version information and the manifest back from a Windows
executable and checks them.

    pe_resources.py EXE --version X.Y.Z

Every offset and size is checked against the file before it is used; a
malformed file fails with one message. Exits 0 when the version resource
names the version, the product and the file as expected and the manifest
asks for what the program needs; 1 otherwise, with the reasons.
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24


class Bad(Exception):
    pass


class Image:
    def __init__(self, data):
        self.data = data
        if self.u16(0) != 0x5A4D:
            raise Bad("no MZ header")
        pe = self.u32(0x3C)
        if self.bytes(pe, 4) != b"PE\0\0":
            raise Bad("no PE signature")
        sections = self.u16(pe + 6)
        optional_size = self.u16(pe + 20)
        optional = pe + 24
        magic = self.u16(optional)
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = self.u32(directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            at = table + 40 * i
            self.sections.append((self.u32(at + 12), self.u32(at + 8), self.u32(at + 20),
                                  self.u32(at + 16)))

    def bytes(self, offset, size):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise Bad("offset %d size %d outside the file" % (offset, size))
        return self.data[offset:offset + size]

    def u16(self, offset):
        return struct.unpack("<H", self.bytes(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.bytes(offset, 4))[0]

    def file_offset(self, rva):
        for virtual, virtual_size, raw, raw_size in self.sections:
            if virtual <= rva < virtual + max(virtual_size, raw_size):
                return raw + rva - virtual
        raise Bad("address %#x in no section" % rva)

    def resource(self, type_id):
        """The bytes of the first resource of |type_id|."""
        if self.resource_rva == 0:
            raise Bad("no resources")
        root = self.file_offset(self.resource_rva)
        at = root
        for _ in range(3):  # type, name, language
            named, ids = self.u16(at + 12), self.u16(at + 14)
            entries = [(self.u32(at + 16 + 8 * i), self.u32(at + 20 + 8 * i))
                       for i in range(named + ids)]
            if at == root:
                entries = [e for e in entries if e[0] == type_id]
                if not entries:
                    raise Bad("no resource of type %d" % type_id)
            target = entries[0][1]
            if not target & 0x80000000:
                data = root + target
                return self.bytes(self.file_offset(self.u32(data)), self.u32(data + 4))
            at = root + (target & 0x7FFFFFFF)
        raise Bad("resource tree deeper than three levels")


def version_strings(blob):
    """The fixed file version and the StringFileInfo strings of a
    VS_VERSIONINFO block."""
    strings = {}
    fixed = {}

    def node(at, end):
        if at + 6 > end:
            raise Bad("version block cut short")
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        stop = at + length
        if length < 6 or stop > end:
            raise Bad("version block of bad length")
        key_end = at + 6
        while key_end + 1 < stop and blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        if kind == 1:
            text = blob[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
            strings[key] = text
            value += 2 * value_length
        else:
            if key == "VS_VERSION_INFO" and value_length >= 52:
                signature, _, ms, ls, pms, pls = struct.unpack_from("<IIIIII", blob, value)
                if signature != 0xFEEF04BD:
                    raise Bad("VS_FIXEDFILEINFO without its signature")
                fixed["file"] = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                fixed["product"] = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
            value += value_length
        child = (value + 3) & ~3
        while child < stop:
            child = (node(child, stop) + 3) & ~3
        return stop

    node(0, len(blob))
    return fixed, strings


SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def check(path, version):
    with open(path, "rb") as f:
        image = Image(f.read())
    problems = []
    fixed, strings = version_strings(image.resource(RT_VERSION))
    quad = tuple(int(p) for p in version.split(".")) + (0,)
    for which in ("file", "product"):
        if fixed.get(which) != quad:
            problems.append("fixed %s version %s, expected %s" % (which, fixed.get(which), quad))
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "Varloom Project",
        "OriginalFilename": "QBX_varloom_NOVRA.exe",
        "InternalName": "QBX_varloom_NOVRA.exe",
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            problems.append("%s is %r, expected %r" % (key, strings.get(key), value))
    for key in ("FileDescription", "LegalCopyright"):
        if not strings.get(key):
            problems.append("%s is missing" % key)

    manifest = ET.fromstring(image.resource(RT_MANIFEST))
    levels = [e.get("level") for e in manifest.iter() if e.tag.endswith("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append("requestedExecutionLevel %s, expected asInvoker" % levels)
    systems = {e.get("Id") for e in manifest.iter() if e.tag.endswith("supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in systems:
            problems.append("supportedOS lacks %s" % name)
    aware = [e.text for e in manifest.iter() if e.tag.endswith("longPathAware")]
    if aware != ["true"]:
        problems.append("longPathAware %s, expected true" % aware)
    return problems, strings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe")
    parser.add_argument("--version", required=True)
    a = parser.parse_args()
    try:
        problems, strings = check(a.exe, a.version)
    except Bad as e:
        print("%s: %s" % (a.exe, e))
        return 1
    for key in sorted(strings):
        if strings[key]:
            print("%s: %s" % (key, strings[key]))
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
