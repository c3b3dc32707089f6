#!/bin/sh
# Builds the ELF files of the members cases from members.c: linked without
# a C library, so that they hold these variables alone.
set -e
cd "$(dirname "$0")"
gcc -m32 -g -gdwarf-5 -nostdlib -no-pie -Wl,-e,main members.c -o gcc_dwarf5.elf
objcopy --compress-debug-sections=zlib gcc_dwarf5.elf compressed.elf
objcopy --strip-debug gcc_dwarf5.elf no_debug.elf
clang -m32 -gdwarf-5 -nostdlib -no-pie -Wl,-e,main members.c -o clang_dwarf5.elf
arm-none-eabi-gcc -mbig-endian -g -nostdlib -Wl,-e,main members.c -o arm_big_endian.elf
# Every kind of base type, for the type codes by kind: x86's char is
# signed, ARM's unsigned; long double is 12 bytes on x86, 8 on ARM.
kinds=../../../dwarf/kinds.c
gcc -m32 -g -gdwarf-4 -nostdlib -no-pie -Wl,-e,main -DKINDS_MAIN $kinds -o kinds_gcc.elf
arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -g -gdwarf-2 -nostdlib -Wl,-e,main -DKINDS_MAIN $kinds \
  -o kinds_arm.elf
# A unit whose length runs past the end of .debug_info.
python3 - <<'PY'
import struct
data = bytearray(open("gcc_dwarf5.elf", "rb").read())
shoff, = struct.unpack_from("<I", data, 32)
shnum, shstrndx = struct.unpack_from("<HH", data, 48)
names_offset = struct.unpack_from("<I", data, shoff + 40 * shstrndx + 16)[0]
for i in range(shnum):
    name, kind, flags, addr, offset, size = struct.unpack_from("<IIIIII", data, shoff + 40 * i)
    end = data.index(b"\0", names_offset + name)
    if data[names_offset + name:end] == b".debug_info":
        struct.pack_into("<I", data, offset, size * 2)
open("bad_unit_length.elf", "wb").write(bytes(data))
PY
