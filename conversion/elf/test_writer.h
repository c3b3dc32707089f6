// The tests of every layer of conversion/elf/ share these: a small ELF32
// writer, told what to write and what to break; the debug information of
// one structure; files of many symbol tables; sources that read short or
// fail; and running the reader on what they write.
#ifndef VARLOOM_CONVERSION_ELF_TEST_WRITER_H_
#define VARLOOM_CONVERSION_ELF_TEST_WRITER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/elf/reader.h"
#include "tests/testutil.h"

namespace varloom {
namespace test {

// --- A small ELF32 writer -----------------------------------------------

enum : uint8_t { kLocal = 0, kGlobal = 1, kWeak = 2 };
enum : uint8_t { kNoType = 0, kObject = 1, kFunc = 2 };
constexpr uint16_t kData = 1;  // the writer's .data section
constexpr uint16_t kAbsolute = 0xFFF1;
constexpr uint16_t kCommon = 0xFFF2;

struct Sym {
  std::string name;
  uint32_t value;
  uint32_t size;
  uint8_t bind = kGlobal;
  uint8_t type = kObject;
  uint16_t section = kData;
};

// A section after the symbol tables, named in .strtab: the debug sections.
struct ExtraSection {
  std::string name;
  std::string bytes;
  uint32_t type = 1;  // SHT_PROGBITS
  uint32_t flags = 0;
  uint32_t offset_shift = 0;  // added to sh_offset
  uint32_t name_shift = 0;    // added to sh_name
};

// What to write, and what to break.
struct ElfFile {
  std::vector<Sym> symbols;
  bool big_endian = false;
  uint8_t elf_class = 1;
  uint8_t data = 0;   // 0: as big_endian says
  uint16_t type = 2;  // ET_EXEC
  uint16_t section_entry_size = 40;
  uint32_t symbol_entry_size = 16;  // above 16: each entry padded to it
  // Bytes of one more entry, a global object "_partial" at FE30, that the
  // symbol table's sh_size takes in beyond its whole entries.
  uint32_t partial_entry = 0;
  // e_shstrndx: 2 is .strtab, whose names are all "", and FFFF puts the 2
  // into section 0's sh_link.
  uint16_t section_names = 0;
  uint32_t link_type = 3;       // the type of the section the symbol table links
  uint32_t link = 4;            // the index it links: the last section
  bool symbol_table = true;     // false: a stripped file
  bool extended_count = false;  // e_shnum 0, the count in section 0's sh_size
  uint32_t symbol_table_offset_shift = 0;
  uint32_t section_table_offset_shift = 0;
  uint32_t name_offset_shift = 0;    // added to the last symbol's st_name
  bool strings_without_end = false;  // no NUL after the last name
  bool empty_table_at_end = false;   // a symbol table of no bytes, where the file ends
  uint32_t null_sections = 0;        // SHT_NULL sections after section 0
  std::vector<ExtraSection> extra_sections;
  size_t cut_to = std::string::npos;
};

class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  void u8(uint32_t v) { out.push_back(static_cast<char>(v)); }
  void u16(uint32_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  std::string out;

 private:
  // The low |bytes| bytes of |v| in the file's byte order.
  void put(uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) u8(v >> 8 * (big_ ? bytes - 1 - i : i));
  }

  bool big_;
};

inline std::string write_elf(const ElfFile& file) {
  // Layout: header, .data (16 bytes), .strtab, .symtab, section headers:
  // null, .data, .strtab, .symtab, a section of the link type.
  std::vector<Sym> symbols = file.symbols;
  if (file.partial_entry != 0) symbols.push_back({"_partial", 0xFE30, 4});
  std::string strings(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (const Sym& s : symbols) {
    name_offsets.push_back(static_cast<uint32_t>(strings.size()));
    strings += s.name;
    strings += '\0';
  }
  if (file.strings_without_end) strings.pop_back();
  std::vector<uint32_t> extra_names;
  for (const ExtraSection& extra : file.extra_sections) {
    extra_names.push_back(static_cast<uint32_t>(strings.size()));
    strings += extra.name;
    strings += '\0';
  }
  // Entries of sh_entsize bytes; a smaller one than 16 is a lie that the
  // layout does not follow.
  const uint32_t stride = std::max<uint32_t>(file.symbol_entry_size, 16);
  const uint32_t data_offset = 52;
  const uint32_t strings_offset = data_offset + 16;
  const uint32_t symbols_offset = strings_offset + static_cast<uint32_t>(strings.size());
  const uint32_t symbols_size =
      (1 + static_cast<uint32_t>(file.symbols.size())) * stride + file.partial_entry;
  const uint32_t extras_offset =
      symbols_offset + (1 + static_cast<uint32_t>(symbols.size())) * stride;
  uint32_t table_offset = extras_offset;
  for (const ExtraSection& extra : file.extra_sections) {
    table_offset += static_cast<uint32_t>(extra.bytes.size());
  }
  const uint32_t sections =
      5 + file.null_sections + static_cast<uint32_t>(file.extra_sections.size());

  Writer w(file.big_endian);
  w.out =
      "\x7f"
      "ELF";
  w.u8(file.elf_class);
  w.u8(file.data ? file.data : file.big_endian ? 2 : 1);
  w.u8(1);
  w.out.resize(16, '\0');
  w.u16(file.type);
  w.u16(3);  // EM_386, but any machine goes
  w.u32(1);
  w.u32(0);                                               // e_entry
  w.u32(0);                                               // e_phoff
  w.u32(table_offset + file.section_table_offset_shift);  // e_shoff
  w.u32(0);                                               // e_flags
  w.u16(52);                                              // e_ehsize
  w.u16(0);                                               // e_phentsize
  w.u16(0);                                               // e_phnum
  w.u16(file.section_entry_size);                         // e_shentsize
  w.u16(file.extended_count ? 0 : sections);              // e_shnum
  w.u16(file.section_names);                              // e_shstrndx
  w.out.append(16, 'd');                                  // .data
  w.out += strings;
  w.out.append(stride, '\0');  // symbol 0
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Sym& s = symbols[i];
    const bool last = i + 1 == file.symbols.size();
    w.u32(name_offsets[i] + (last ? file.name_offset_shift : 0));
    w.u32(s.value);
    w.u32(s.size);
    w.u8(static_cast<uint32_t>(s.bind) << 4 | s.type);
    w.u8(0);
    w.u16(s.section);
    // Padding that, read as the start of an entry, names a string far
    // outside the table.
    w.out.append(stride - 16, '\x7f');
  }
  for (const ExtraSection& extra : file.extra_sections) w.out += extra.bytes;
  const auto section = [&](uint32_t type, uint32_t offset, uint32_t size, uint32_t link,
                           uint32_t entry_size, uint32_t name = 0, uint32_t flags = 0) {
    const size_t start = w.out.size();
    w.u32(name);
    w.u32(type);
    w.u32(flags);
    w.u32(0);
    w.u32(offset);
    w.u32(size);
    w.u32(link);
    w.u32(0);
    w.u32(1);
    w.u32(entry_size);
    w.out.resize(start + file.section_entry_size, '\0');
  };
  section(0, 0, file.extended_count ? sections : 0, file.section_names == 0xFFFF ? 2 : 0, 0);
  for (uint32_t i = 0; i < file.null_sections; ++i) section(0, 0, 0, 0, 0);
  section(1, data_offset, 16, 0, 0);
  section(3, strings_offset, static_cast<uint32_t>(strings.size()), 0, 0);
  const uint32_t file_end = table_offset + sections * file.section_entry_size;
  if (file.empty_table_at_end) {
    section(2, file_end, 0, file.link + file.null_sections, file.symbol_entry_size);
  } else {
    section(file.symbol_table ? 2 : 1, symbols_offset + file.symbol_table_offset_shift,
            symbols_size, file.link + file.null_sections, file.symbol_entry_size);
  }
  section(file.link_type, strings_offset, static_cast<uint32_t>(strings.size()), 0, 0);
  uint32_t extra_offset = extras_offset;
  for (size_t i = 0; i < file.extra_sections.size(); ++i) {
    const ExtraSection& extra = file.extra_sections[i];
    section(extra.type, extra_offset + extra.offset_shift,
            static_cast<uint32_t>(extra.bytes.size()), 0, 0, extra_names[i] + extra.name_shift,
            extra.flags);
    extra_offset += static_cast<uint32_t>(extra.bytes.size());
  }
  if (file.cut_to < w.out.size()) w.out.resize(file.cut_to);
  return w.out;
}

struct Outcome {
  Status::Code result;
  std::string list;
};

// Converts the ELF file |source| reads, of |size| bytes; without
// |read_ahead|, each table on its own.
inline Outcome convert_source(ByteSource* source, uint64_t size,
                              const ConversionSettings& settings = {},
                              const std::string& exclusions = "", bool read_ahead = true) {
  test::ExclusionFile list;
  test::read_exclusions(exclusions, &list);
  test::StringSink sink;
  VariableList variables(&sink);
  const Status status =
      scan_elf(source, size, settings, Selection(settings, list), &variables, read_ahead);
  EXPECT_TRUE(variables.finish());
  // A file that cannot be read gives no line at all.
  if (!status.ok()) {
    EXPECT_EQ("", sink.text);
  }
  return {status.code(), sink.text};
}

inline Outcome convert(const std::string& elf, const ConversionSettings& settings = {},
                       const std::string& exclusions = "") {
  MemorySource source(elf);
  return convert_source(&source, elf.size(), settings, exclusions);
}

inline std::vector<Sym> every_kind() {
  return {
      {"_counter", 0xFE00, 2},
      {"_flags", 0xFE02, 1},
      {"_weak_one", 0xFE04, 4, kWeak},
      {"_absolute", 0xFE08, 8, kGlobal, kObject, kAbsolute},
      {"_local", 0xFE10, 4, kLocal},
      {"_function", 0xFE14, 4, kGlobal, kFunc},
      {"_untyped", 0xFE18, 4, kGlobal, kNoType},
      {"_undefined", 0, 4, kGlobal, kObject, 0},
      {"_common", 4, 4, kGlobal, kObject, kCommon},
      {"__two", 0xFE24, 4},
  };
}

inline constexpr char kEveryKindList[] =
    "0000fe00,counter(2),0\r\n"
    "0000fe02,flags(0),0\r\n"
    "0000fe04,weak_one(6),0\r\n"
    "0000fe08,absolute(0),0\r\n"
    "0000fe24,_two(6),0\r\n";

// --- Debug information of one structure -------------------------------

// The abbreviations of the unit below (DWARF 4), every code and number in
// one byte: a unit with children; a variable with a name, a type and a
// location; a structure with a size and members; a member with a name, a
// type and an offset; a base type with a size.
inline std::string debug_abbrev() {
  static const char kAbbrev[] =
      "\x01\x11\x01\x00\x00"
      "\x02\x34\x00\x03\x08\x49\x13\x02\x18\x00\x00"
      "\x03\x13\x01\x0b\x0b\x00\x00"
      "\x04\x0d\x00\x03\x08\x49\x13\x38\x0b\x00\x00"
      "\x05\x24\x00\x0b\x0b\x00\x00"
      "\x00";
  return std::string(kAbbrev, sizeof(kAbbrev) - 1);
}

// One unit that describes "struct { uint16_t speed; uint8_t mode; } motor"
// at |address|, 4 bytes, as variable |name|: lines motor.speed (2 bytes) and
// motor.mode (1) at the address and 2 bytes after it.
inline std::string debug_info(bool big, uint32_t address, const std::string& name = "motor") {
  Writer w(big);
  w.u32(0);  // unit_length, set below
  w.u16(4);  // version
  w.u32(0);  // debug_abbrev_offset
  w.u8(4);   // address_size
  w.u8(1);   // the unit
  // The types first, at offsets from the unit's start that no name moves:
  // the structure at 12, the base types at 38 and 40.
  w.u8(3);
  w.u8(4);
  w.u8(4);
  w.out += "speed";
  w.u8(0);
  w.u32(38);
  w.u8(0);
  w.u8(4);
  w.out += "mode";
  w.u8(0);
  w.u32(40);
  w.u8(2);
  w.u8(0);  // the structure's members end
  w.u8(5);  // offset 38
  w.u8(2);
  w.u8(5);  // offset 40
  w.u8(1);
  w.u8(2);  // the variable
  w.out += name;
  w.u8(0);
  w.u32(12);
  w.u8(5);  // a location of 5 bytes: DW_OP_addr and the address
  w.u8(0x03);
  w.u32(address);
  w.u8(0);  // the unit's entries end
  Writer length(big);
  length.u32(static_cast<uint32_t>(w.out.size() - 4));
  return length.out + w.out.substr(4);
}

// The writer's file with symbol "_motor" at FE40 and the debug sections
// that describe it, their section names in .strtab.
inline ElfFile file_with_members(bool big = false) {
  ElfFile file;
  file.symbols = every_kind();
  file.symbols.push_back({"_motor", 0xFE40, 4});
  file.big_endian = big;
  file.section_names = 2;
  file.extra_sections = {{".debug_abbrev", debug_abbrev()},
                         {".debug_info", debug_info(big, 0xFE40)}};
  return file;
}

// The list of the variables of 4 bytes |variables| (address, name), in
// address order and those at one address in name order, with the default
// type codes.
inline std::string list_of(std::vector<std::pair<uint32_t, std::string>> variables) {
  std::sort(variables.begin(), variables.end());
  std::string list;
  for (const auto& v : variables) {
    char address[16];
    std::snprintf(address, sizeof(address), "%08x,", v.first);
    list += address + v.second + "(6),0\r\n";
  }
  return list;
}

inline constexpr char kMotorWhole[] = "0000fe40,motor(6),0\r\n";
inline constexpr char kMotorMembers[] = "0000fe40,motor.speed(2),0\r\n0000fe42,motor.mode(0),0\r\n";

// The file of every kind of symbol, changed by |change|.
template <typename Change>
ElfFile every_kind_with(Change change) {
  ElfFile file;
  file.symbols = every_kind();
  change(&file);
  return file;
}

// Fails its |fail_at|-th call of read_at (counted from 0) and every one
// after it, reading at most |chunk| bytes a call, and counts the calls.
class FailingReads : public MemorySource {
 public:
  FailingReads(std::string_view bytes, size_t fail_at, size_t chunk)
      : MemorySource(bytes), fail_at_(fail_at), chunk_(chunk) {}
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    if (calls++ >= fail_at_) return false;
    return MemorySource::read_at(offset, buffer, std::min(capacity, chunk_), count);
  }
  size_t calls = 0;

 private:
  size_t fail_at_;
  size_t chunk_;
};

// Gives at most |chunk| bytes per read, as a file may near its end or when
// it has become shorter since its size was taken.
class ShortReads : public MemorySource {
 public:
  ShortReads(std::string_view bytes, size_t chunk) : MemorySource(bytes), chunk_(chunk) {}
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    return MemorySource::read_at(offset, buffer, std::min(capacity, chunk_), count);
  }

 private:
  size_t chunk_;
};

// A file of several symbol tables: table i holds |tables|[i] and links the
// string table of table |links|[i], which holds the names of every table
// that links it, after |padding|[k] bytes of its own. Sections: null,
// .data, .shstrtab, .debug_abbrev and .debug_info (describing "_motor" at
// FE40, read with an M: line), then each table's symbol table and string
// table, |links| in section order. The string tables come before the
// symbol tables in the file, the last one first. |name_shift|[i], where
// given, is added to the st_name of table i's first symbol.
inline std::string write_tables(const std::vector<std::vector<Sym>>& tables,
                                const std::vector<int>& links, const std::vector<uint32_t>& padding,
                                const std::vector<uint32_t>& name_shift = {}) {
  const size_t count = tables.size();
  std::vector<std::string> strings(count);
  std::vector<std::vector<uint32_t>> names(count);
  for (size_t k = 0; k < count; ++k) strings[k] = std::string(1 + padding[k], '\0');
  for (size_t i = 0; i < count; ++i) {
    std::string& table = strings[links[i]];
    for (const Sym& s : tables[i]) {
      names[i].push_back(static_cast<uint32_t>(table.size()));
      table += s.name + '\0';
    }
  }
  const std::string section_names =
      std::string(1, '\0') + ".debug_abbrev" + '\0' + ".debug_info" + '\0';
  const std::string abbrev = debug_abbrev();
  const std::string info = debug_info(false, 0xFE40);
  Writer w(false);
  w.out.resize(52, '\0');
  w.out.append(16, 'd');  // .data
  const auto place = [&](const std::string& bytes) {
    const auto at = static_cast<uint32_t>(w.out.size());
    w.out += bytes;
    return at;
  };
  const uint32_t names_at = place(section_names);
  const uint32_t abbrev_at = place(abbrev);
  const uint32_t info_at = place(info);
  std::vector<uint32_t> strings_at(count);
  for (size_t k = count; k-- > 0;) strings_at[k] = place(strings[k]);
  std::vector<uint32_t> symbols_at(count);
  for (size_t i = 0; i < count; ++i) {
    symbols_at[i] = static_cast<uint32_t>(w.out.size());
    for (size_t j = 0; j < tables[i].size(); ++j) {
      const Sym& s = tables[i][j];
      w.u32(names[i][j] + (j == 0 && i < name_shift.size() ? name_shift[i] : 0));
      w.u32(s.value);
      w.u32(s.size);
      w.u8(static_cast<uint32_t>(s.bind) << 4 | s.type);
      w.u8(0);
      w.u16(s.section);
    }
  }
  const auto table_at = static_cast<uint32_t>(w.out.size());
  const auto section = [&](uint32_t name, uint32_t type, uint32_t offset, size_t size,
                           uint32_t link, uint32_t entry_size) {
    for (uint32_t v :
         {name, type, 0u, 0u, offset, static_cast<uint32_t>(size), link, 0u, 1u, entry_size}) {
      w.u32(v);
    }
  };
  section(0, 0, 0, 0, 0, 0);
  section(0, 1, 52, 16, 0, 0);
  section(0, 3, names_at, section_names.size(), 0, 0);
  section(1, 1, abbrev_at, abbrev.size(), 0, 0);
  section(15, 1, info_at, info.size(), 0, 0);
  for (size_t i = 0; i < count; ++i) {
    section(0, 2, symbols_at[i], tables[i].size() * 16, static_cast<uint32_t>(6 + 2 * links[i]),
            16);
    section(0, 3, strings_at[i], strings[i].size(), 0, 0);
  }
  Writer header(false);
  header.out =
      "\x7f"
      "ELF\x01\x01\x01";
  header.out.resize(16, '\0');
  header.u16(2);  // ET_EXEC
  header.u16(3);
  header.u32(1);
  header.u32(0);
  header.u32(0);
  header.u32(table_at);
  header.u32(0);
  header.u16(52);
  header.u16(0);
  header.u16(0);
  header.u16(40);
  header.u16(static_cast<uint16_t>(5 + 2 * count));
  header.u16(2);  // .shstrtab
  w.out.replace(0, 52, header.out);
  return w.out;
}

}  // namespace test
}  // namespace varloom

#endif  // VARLOOM_CONVERSION_ELF_TEST_WRITER_H_
