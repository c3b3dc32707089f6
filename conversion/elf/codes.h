// The sizes and codes of ELF32 that the ELF reader reads: every layer of
// conversion/elf/ takes them from here.
#ifndef VARLOOM_CONVERSION_ELF_CODES_H_
#define VARLOOM_CONVERSION_ELF_CODES_H_

#include <cstddef>
#include <cstdint>

namespace varloom {
namespace elf {

// The bytes of the ELF header, of a section header and of a symbol that
// are read: an entry of the file may be larger (e_shentsize, sh_entsize).
constexpr size_t kHeaderSize = 52;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 16;

// e_ident[EI_CLASS], e_ident[EI_DATA], e_type
constexpr unsigned char kClass32 = 1;       // ELFCLASS32
constexpr unsigned char kLittleEndian = 1;  // ELFDATA2LSB
constexpr unsigned char kBigEndian = 2;     // ELFDATA2MSB
constexpr uint16_t kExecutable = 2;         // ET_EXEC

// sh_type, sh_flags
constexpr uint32_t kSymbolTable = 2;     // SHT_SYMTAB
constexpr uint32_t kStringTable = 3;     // SHT_STRTAB
constexpr uint32_t kNoBits = 8;          // SHT_NOBITS
constexpr uint32_t kCompressed = 0x800;  // SHF_COMPRESSED

// st_info's type and binding, and st_shndx
constexpr unsigned kObject = 1;              // STT_OBJECT
constexpr unsigned kFunction = 2;            // STT_FUNC
constexpr unsigned kGlobal = 1;              // STB_GLOBAL
constexpr unsigned kWeak = 2;                // STB_WEAK
constexpr uint16_t kUndefined = 0;           // SHN_UNDEF
constexpr uint16_t kCommon = 0xFFF2;         // SHN_COMMON
constexpr uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX

}  // namespace elf
}  // namespace varloom

#endif  // VARLOOM_CONVERSION_ELF_CODES_H_
