// A linked program's ELF file as the converter's input: the same variables
// as a map's symbol listing gives, from the file's symbol tables. The top
// layer of conversion/elf/: the ELF header, the symbol tables and the debug
// sections, read through the file's tables (conversion/elf/tables.h); with
// members, the lines of conversion/elf/member_lines.h.
#ifndef VARLOOM_CONVERSION_ELF_READER_H_
#define VARLOOM_CONVERSION_ELF_READER_H_

#include <cstdint>
#include <string_view>

#include "conversion/selection.h"
#include "conversion/variable_list.h"
#include "defs/conversion_settings.h"
#include "io/byte_source.h"
#include "io/status.h"

namespace varloom {

// The bytes an ELF file starts with: 7F "ELF".
constexpr std::string_view kElfMagic(
    "\x7f"
    "ELF",
    4);

// True when |head|, a file's first bytes, starts like an ELF file.
inline bool is_elf(std::string_view head) { return head.substr(0, 4) == kElfMagic; }

// Reads the ELF file of |size| bytes that |source| reads at its offsets and
// adds its variables to |list|, as |selection| chooses them; with
// |settings|.list_members, the members and elements of each that the file's
// debug information describes (conversion/dwarf/members.h). Accepted are
// linked ELF32 files (ET_EXEC), little- or big-endian as EI_DATA says, of
// any machine:
//
//   ELF header        e_shoff, e_shentsize (40 at least), e_shnum (0: in
//                     the first section header's sh_size)
//   section headers   every SHT_SYMTAB section, with sh_entsize 16 at
//                     least and sh_link naming an SHT_STRTAB section
//   Elf32_Sym         st_name, st_value, st_size, st_info, st_shndx
//
// A variable is a symbol of type STT_OBJECT and binding STB_GLOBAL or
// STB_WEAK whose section index is neither SHN_UNDEF nor SHN_COMMON: address
// st_value, size st_size, and its name, which loses one leading "_" where
// the file's compiler puts one before every name: when every defined global
// or weak symbol of type STT_OBJECT or STT_FUNC starts with "_". That name
// is what remove.def entries are compared with, whole; the list shows it up
// to its first byte below 20 or above 7F. Variables are added in address
// order, and those at one address in the bytewise order of their names.
// Only the header, the section headers and the symbol and string tables are
// read, and for members the section names and the debug sections, when
// .debug_info and .debug_abbrev are there and not compressed (else no
// variable is expanded). With members, each line is selected on its own
// address, size and name (Selection::select_member). Returns kBadElf for a
// truncated header, an ELF64 file, another type (an object file has no
// addresses yet) or byte order, an offset or size outside the file, an entry
// size that does not fit, a symbol table linked to no string table, a name
// outside its string table, or no symbol table at all, and with members for
// section names or debug information that cannot be read; kReadMap when
// reading fails. Then nothing has been added. Throws std::bad_alloc when a
// table or section does not fit in memory.
//
// The small symbol and string tables of each chunk of section headers are
// read ahead together, in as few reads as their places allow, so that a
// file of many small tables costs no read for each. With |read_ahead|
// false each is read on its own (the plain way, which tests hold the
// read-ahead to).
Status scan_elf(ByteSource* source, uint64_t size, const ConversionSettings& settings,
                const Selection& selection, VariableList* list, bool read_ahead = true);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_ELF_READER_H_
