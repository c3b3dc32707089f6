#include "conversion/elf/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "conversion/elf/test_writer.h"
#include "tests/testutil.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

TEST(ScanElfTest, EveryKindOfSymbolInBothByteOrders) {
  for (bool big : {false, true}) {
    ElfFile file;
    file.symbols = every_kind();
    file.big_endian = big;
    const Outcome got = convert(write_elf(file));
    EXPECT_EQ(Status::kOk, got.result) << "big endian " << big;
    EXPECT_EQ(kEveryKindList, got.list) << "big endian " << big;
    file.extended_count = true;
    EXPECT_EQ(kEveryKindList, convert(write_elf(file)).list) << "big endian " << big;
  }
}

TEST(ScanElfTest, EmptySymbolTableAtTheEnd) {
  ElfFile file;
  file.symbols = every_kind();
  file.empty_table_at_end = true;
  const Outcome got = convert(write_elf(file));
  EXPECT_EQ(Status::kOk, got.result);
  EXPECT_EQ("", got.list);
}

TEST(ScanElfTest, AddressOrderThenNames) {
  ElfFile file;
  file.symbols = {{"_b", 0x20, 1}, {"_a", 0x20, 1},     {"_z", 0x10, 1},
                  {"_a", 0x20, 1}, {"_\xe9x", 0x20, 1}, {"_B", 0x20, 1}};
  // "a" twice at 0x20, upper case before lower case, and byte E9 after every
  // ASCII byte.
  EXPECT_EQ(
      "00000010,z(0),0\r\n00000020,B(0),0\r\n00000020,a(0),0\r\n00000020,a(0),0\r\n"
      "00000020,b(0),0\r\n00000020,(0),0\r\n",
      convert(write_elf(file)).list);
}

TEST(ScanElfTest, WindowTypeCodesAndExclusions) {
  ElfFile file;
  file.symbols = {{"_one", 0x1000, 1},  {"_two", 0x1002, 2},      {"_three", 0x1004, 3},
                  {"_four", 0x1008, 4}, {"_eight", 0x1010, 8},    {"_low", 0x0FFF, 4},
                  {"_high", 0x2000, 4}, {"_tab\tname", 0x1020, 4}};
  ConversionSettings settings = test::distinct_type_codes();
  settings.window_start = 0x1000;
  settings.window_end = 0x1FFF;
  EXPECT_EQ(
      "00001000,one(11),0\r\n00001002,two(12),0\r\n00001004,three(-176),0\r\n"
      "00001008,four(14),0\r\n00001010,eight(-176),0\r\n00001020,tab(14),0\r\n",
      convert(write_elf(file), settings).list);
  // An entry is compared with the whole name without its "_".
  EXPECT_EQ(
      "00001000,one(11),0\r\n00001008,four(14),0\r\n",
      convert(write_elf(file), settings, "two\nthree\neight\n_four\nfou\ntab\ntab\tname\r\n").list);
}

// The "_" goes only where every defined global or weak object and function
// has one: compilers that put it before every C name put it before all.
TEST(ScanElfTest, UnderscoreOnlyWhereTheCompilerPutsOneBeforeEveryName) {
  const std::vector<Sym> underscored = {{"_counter", 0xFE00, 2},
                                        {"_main", 0x100, 8, kGlobal, kFunc}};
  struct Row {
    const char* what;
    Sym other;
    bool kept_whole;
  } rows[] = {
      {"every name with one", {"_flags", 0xFE02, 1}, false},
      {"an object without", {"flags", 0xFE02, 1}, true},
      {"a function without", {"main2", 0x200, 4, kGlobal, kFunc}, true},
      {"a weak function without", {"handler", 0x200, 4, kWeak, kFunc}, true},
      {"a weak object without", {"flags", 0xFE02, 1, kWeak}, true},
      {"an empty name", {"", 0xFE02, 1}, true},
      {"a local object without", {"flags", 0xFE02, 1, kLocal}, false},
      {"an undefined function without", {"printf", 0, 0, kGlobal, kFunc, 0}, false},
      {"a common object without", {"flags", 4, 4, kGlobal, kObject, kCommon}, false},
      {"an untyped symbol without", {"end", 0x300, 0, kGlobal, kNoType}, false},
      {"an absolute object without", {"flags", 0xFE02, 1, kGlobal, kObject, kAbsolute}, true},
  };
  for (const Row& row : rows) {
    ElfFile file;
    file.symbols = underscored;
    file.symbols.push_back(row.other);
    const Outcome got = convert(write_elf(file), {}, row.kept_whole ? "_counter\n" : "counter\n");
    // The exclusions follow the names: the entry names the counter either way.
    EXPECT_EQ(Status::kOk, got.result) << row.what;
    EXPECT_EQ(std::string::npos, got.list.find("counter")) << row.what << ": " << got.list;
    const bool listed = row.other.type == kObject && row.other.bind != kLocal &&
                        row.other.section != 0 && row.other.section != kCommon;
    if (listed) {
      const std::string name = row.kept_whole ? row.other.name : row.other.name.substr(1);
      EXPECT_NE(std::string::npos, got.list.find("," + name + "(")) << row.what << ": " << got.list;
    }
    const Outcome plain = convert(write_elf(file));
    EXPECT_NE(std::string::npos, plain.list.find(row.kept_whole ? ",_counter(" : ",counter("))
        << row.what << ": " << plain.list;
  }
}

// With an M: line but no debug information the list is the one without:
// the parts of a name before a "." count only for members.
TEST(ScanElfTest, MembersWithoutDebugInformation) {
  ElfFile file;
  file.symbols = {{"_foo.bar", 0x100, 4}, {"_buf[2]", 0x104, 4}, {"_counter", 0x108, 2}};
  ConversionSettings settings;
  const std::string list = "00000100,foo.bar(6),0\r\n00000104,buf[2](6),0\r\n";
  EXPECT_EQ(list, convert(write_elf(file), settings, "foo\nbuf\ncounter\n").list);
  settings.list_members = true;
  settings.max_elements = 16;
  EXPECT_EQ(list, convert(write_elf(file), settings, "foo\nbuf\ncounter\n").list);
}

// With an M: line, the debug sections are found by their names and read
// where they are usable; else, and without an M: line, the variable is
// listed whole.
TEST(ScanElfTest, MembersFromDebugInformation) {
  const auto with = [](auto change) {
    ElfFile file = file_with_members();
    change(&file);
    return file;
  };
  const auto add = [](const ExtraSection& section) {
    return [section](ElfFile* file) { file->extra_sections.push_back(section); };
  };
  constexpr uint32_t kNoBits = 8;
  constexpr uint32_t kCompressed = 0x800;
  struct Row {
    const char* what;
    ElfFile file;
    bool members;
    Status::Code result;
    const char* motor;  // the lines after those of kEveryKindList
  } rows[] = {
      {"members", file_with_members(), true, Status::kOk, kMotorMembers},
      {"members, big endian", file_with_members(true), true, Status::kOk, kMotorMembers},
      {"without an M: line", file_with_members(), false, Status::kOk, kMotorWhole},
      {"without an M: line, debug information and section names that cannot be read",
       with([](ElfFile* f) {
         f->extra_sections[0].name_shift = 100000;
         f->extra_sections[1].bytes = "rubbish";
       }),
       false, Status::kOk, kMotorWhole},
      {"no section names (e_shstrndx 0), so no debug sections",
       with([](ElfFile* f) { f->section_names = 0; }), true, Status::kOk, kMotorWhole},
      {"the index of the section names in section 0", with([](ElfFile* f) {
         f->section_names = 0xFFFF;
         f->extended_count = true;
       }),
       true, Status::kOk, kMotorMembers},
      {"section names in a section that is no string table",
       with([](ElfFile* f) { f->section_names = 3; }), true, Status::kBadElf, ""},
      {"a section name outside its table",
       with([](ElfFile* f) { f->extra_sections[0].name_shift = 100000; }), true, Status::kBadElf,
       ""},
      {"a compressed .debug_info is as none",
       with([](ElfFile* f) { f->extra_sections[1].flags = kCompressed; }), true, Status::kOk,
       kMotorWhole},
      {"a compressed .debug_str is as none", with(add({".debug_str", "abc", 1, kCompressed})), true,
       Status::kOk, kMotorWhole},
      {"a .debug_abbrev without bytes in the file is as none",
       with([](ElfFile* f) { f->extra_sections[0].type = kNoBits; }), true, Status::kOk,
       kMotorWhole},
      {"a .debug_str without bytes in the file is not read, wherever it claims to be",
       with(add({".debug_str", "", kNoBits, 0, 1u << 30})), true, Status::kOk, kMotorMembers},
      {"the first .debug_info counts", with(add({".debug_info", "rubbish"})), true, Status::kOk,
       kMotorMembers},
      {"a .debug_info outside the file",
       with([](ElfFile* f) { f->extra_sections[1].offset_shift = 100000; }), true, Status::kBadElf,
       ""},
      {"a .debug_line_str outside the file, which the unit does not use",
       with(add({".debug_line_str", "abc", 1, 0, 100000})), true, Status::kBadElf, ""},
      {"debug information that cannot be read: an abbreviation that is not defined",
       with([](ElfFile* f) { f->extra_sections[1].bytes[11] = 9; }), true, Status::kBadElf, ""},
      {"the variable named as in the symbol table, with its _",
       with([](ElfFile* f) { f->extra_sections[1].bytes = debug_info(false, 0xFE40, "_motor"); }),
       true, Status::kOk, kMotorMembers},
      {"the variable under another name",
       with([](ElfFile* f) { f->extra_sections[1].bytes = debug_info(false, 0xFE40, "motor2"); }),
       true, Status::kOk, kMotorWhole},
      {"the variable at another address",
       with([](ElfFile* f) { f->extra_sections[1].bytes = debug_info(false, 0xFE44); }), true,
       Status::kOk, kMotorWhole},
      {"names of a compiler that adds no _", with([](ElfFile* f) {
         f->symbols = {{"main", 0x100, 8, kGlobal, kFunc}, {"motor", 0xFE40, 4}};
       }),
       true, Status::kOk, kMotorMembers},
  };
  for (const Row& row : rows) {
    ConversionSettings settings;
    settings.list_members = row.members;
    const Outcome got = convert(write_elf(row.file), settings);
    EXPECT_EQ(row.result, got.result) << row.what;
    if (row.result != Status::kOk) continue;
    const bool all_kinds = row.file.symbols.size() > 2;
    EXPECT_EQ((all_kinds ? kEveryKindList : "") + std::string(row.motor), got.list) << row.what;
  }
}

TEST(ScanElfTest, BadFiles) {
  struct Row {
    const char* what;
    ElfFile file;
  } rows[] = {
      {"ELF64", every_kind_with([](ElfFile* s) { s->elf_class = 2; })},
      {"no class", every_kind_with([](ElfFile* s) { s->elf_class = 0; })},
      {"no byte order", every_kind_with([](ElfFile* s) { s->data = 3; })},
      {"a relocatable file, without addresses", every_kind_with([](ElfFile* s) { s->type = 1; })},
      {"a shared object", every_kind_with([](ElfFile* s) { s->type = 3; })},
      {"a core file", every_kind_with([](ElfFile* s) { s->type = 4; })},
      {"section entries too small",
       every_kind_with([](ElfFile* s) { s->section_entry_size = 39; })},
      {"section table outside",
       every_kind_with([](ElfFile* s) { s->section_table_offset_shift = 1000; })},
      {"section table outside, its count in its first entry", every_kind_with([](ElfFile* s) {
         s->extended_count = true;
         s->section_table_offset_shift = 1000;
       })},
      {"symbol table outside",
       every_kind_with([](ElfFile* s) { s->symbol_table_offset_shift = 100000; })},
      {"symbol entries too small", every_kind_with([](ElfFile* s) { s->symbol_entry_size = 15; })},
      {"symbol entries of size 0", every_kind_with([](ElfFile* s) { s->symbol_entry_size = 0; })},
      {"linked to no string table", every_kind_with([](ElfFile* s) { s->link_type = 1; })},
      {"linked to section 0", every_kind_with([](ElfFile* s) { s->link = 0; })},
      {"linked past the sections", every_kind_with([](ElfFile* s) { s->link = 5; })},
      {"a name outside its table",
       every_kind_with([](ElfFile* s) { s->name_offset_shift = 1000; })},
      {"a name without an end", every_kind_with([](ElfFile* s) { s->strings_without_end = true; })},
      {"stripped", every_kind_with([](ElfFile* s) { s->symbol_table = false; })},
      {"cut in the section table",
       every_kind_with([](ElfFile* s) { s->cut_to = write_elf(*s).size() - 1; })},
  };
  for (const Row& row : rows) {
    for (bool big : {false, true}) {
      ElfFile file = row.file;
      file.big_endian = big;
      EXPECT_EQ(Status::kBadElf, convert(write_elf(file)).result)
          << row.what << ", big endian " << big;
    }
  }
  // Every cut of the header.
  ElfFile file;
  file.symbols = every_kind();
  const std::string whole = write_elf(file);
  for (size_t size = 4; size < 52; ++size) {
    EXPECT_EQ(Status::kBadElf, convert(whole.substr(0, size)).result) << "size " << size;
  }
}

// Entries larger than the fields they hold, as sh_entsize allows: each
// entry is read at its own offset, and an entry that the table's size cuts
// short is no entry, even when it holds all sixteen bytes of the fields.
TEST(ScanElfTest, SymbolEntriesLargerThanTheirFields) {
  for (uint32_t entry_size : {16, 17, 20, 24, 32, 64}) {
    for (uint32_t partial : {0u, 1u, 8u, 15u, 16u, entry_size - 1}) {
      if (partial >= entry_size) continue;
      for (bool big : {false, true}) {
        ElfFile file;
        file.symbols = every_kind();
        file.symbol_entry_size = entry_size;
        file.partial_entry = partial;
        file.big_endian = big;
        const Outcome got = convert(write_elf(file));
        const std::string what = "entries of " + std::to_string(entry_size) + ", " +
                                 std::to_string(partial) + " bytes of one more, big endian " +
                                 std::to_string(big);
        EXPECT_EQ(Status::kOk, got.result) << what;
        EXPECT_EQ(kEveryKindList, got.list) << what;
      }
    }
  }
  // The last whole entry counts: sh_size ends right after it.
  ElfFile file;
  file.symbols = every_kind();
  file.symbols.push_back({"_last", 0xFE40, 4});
  file.symbol_entry_size = 24;
  EXPECT_EQ(std::string(kEveryKindList) + "0000fe40,last(6),0\r\n", convert(write_elf(file)).list);
}

// A section table at the file's end with entries larger than 40 bytes: the
// last entry lies in the file only when all of its bytes do, padding
// included.
TEST(ScanElfTest, SectionEntriesLargerThanTheirFieldsAtTheFileEnd) {
  for (uint16_t entry_size : {40, 41, 48, 64, 256}) {
    for (bool extended : {false, true}) {
      ElfFile file;
      file.symbols = every_kind();
      file.section_entry_size = entry_size;
      file.extended_count = extended;
      const std::string whole = write_elf(file);
      const std::string what = "entries of " + std::to_string(entry_size) + ", extended count " +
                               std::to_string(extended);
      EXPECT_EQ(kEveryKindList, convert(whole).list) << what;
      for (size_t cut : {size_t{1}, size_t{entry_size} - 40, size_t{entry_size} - 39}) {
        if (cut == 0) continue;
        EXPECT_EQ(Status::kBadElf, convert(whole.substr(0, whole.size() - cut)).result)
            << what << ", " << cut << " bytes cut";
      }
    }
  }
}

// A read that fails anywhere, at the header, the section headers, the
// symbol table or its strings, is a read error, and gives no line.
TEST(ScanElfTest, AReadFailingAtAnyCall) {
  struct Row {
    const char* what;
    ElfFile file;
    bool members;
    size_t chunk;
    std::string list = kEveryKindList;
  } rows[] = {
      {"plain", every_kind_with([](ElfFile*) {}), false, SIZE_MAX},
      {"big endian", every_kind_with([](ElfFile* f) { f->big_endian = true; }), false, SIZE_MAX},
      {"count in the first entry", every_kind_with([](ElfFile* f) { f->extended_count = true; }),
       false, SIZE_MAX},
      {"section entries of 48", every_kind_with([](ElfFile* f) { f->section_entry_size = 48; }),
       false, SIZE_MAX},
      {"symbol entries of 24", every_kind_with([](ElfFile* f) { f->symbol_entry_size = 24; }),
       false, SIZE_MAX},
      {"reads of 7 bytes", every_kind_with([](ElfFile*) {}), false, 7},
      {"members, with section names", every_kind_with([](ElfFile* f) { f->section_names = 2; }),
       true, SIZE_MAX},
      {"members, the count and the index of the section names in the first entry",
       every_kind_with([](ElfFile* f) {
         f->section_names = 0xFFFF;
         f->extended_count = true;
       }),
       true, 5},
      {"members, with debug information", file_with_members(), true, SIZE_MAX,
       kEveryKindList + std::string(kMotorMembers)},
      {"members, with debug information, big endian, in reads of 3 bytes", file_with_members(true),
       true, 3, kEveryKindList + std::string(kMotorMembers)},
  };
  for (const Row& row : rows) {
    const std::string elf = write_elf(row.file);
    ConversionSettings settings;
    settings.list_members = row.members;
    // Read ahead, the symbol table and its strings come in one read.
    for (bool read_ahead : {false, true}) {
      const std::string what = std::string(row.what) + (read_ahead ? ", read ahead" : "");
      FailingReads whole(elf, SIZE_MAX, row.chunk);
      const Outcome read = convert_source(&whole, elf.size(), settings, "", read_ahead);
      ASSERT_EQ(Status::kOk, read.result) << what << ": " << int{read.result};
      ASSERT_EQ(row.list, read.list) << what;
      ASSERT_GT(whole.calls, read_ahead ? 2u : 3u) << what;
      for (size_t fail_at = 0; fail_at < whole.calls; ++fail_at) {
        FailingReads failing(elf, fail_at, row.chunk);
        EXPECT_EQ(Status::kReadMap,
                  convert_source(&failing, elf.size(), settings, "", read_ahead).result)
            << what << ", call " << fail_at << " of " << whole.calls << " failing";
      }
    }
  }
}

// Records what is read, and fails reads past a point.
class Recording : public MemorySource {
 public:
  Recording(std::string_view bytes, uint64_t fail_from)
      : MemorySource(bytes), fail_from_(fail_from) {}
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    if (offset + capacity > fail_from_) return false;
    reads.push_back({offset, capacity});
    return MemorySource::read_at(offset, buffer, capacity, count);
  }
  std::vector<std::pair<uint64_t, size_t>> reads;

 private:
  uint64_t fail_from_;
};

TEST(ScanElfTest, ReadsOnlyTheTablesItNeeds) {
  ElfFile file;
  file.symbols = every_kind();
  const std::string elf = write_elf(file);
  Recording source(elf, UINT64_MAX);
  ASSERT_EQ(Status::kOk, convert_source(&source, elf.size()).result);
  for (const auto& read : source.reads) {
    // The 16 bytes of .data at offset 52 are never read.
    EXPECT_TRUE(read.first + read.second <= 52 || read.first >= 68)
        << "read " << read.second << " at " << read.first;
  }
  Recording failing(elf, 100);
  EXPECT_EQ(Status::kReadMap, convert_source(&failing, elf.size()).result);
}

TEST(ScanElfTest, ShortReadsAndAFileThatBecameShorter) {
  ElfFile file;
  file.symbols = every_kind();
  for (bool big : {false, true}) {
    file.big_endian = big;
    const std::string elf = write_elf(file);
    for (size_t chunk : {1, 2, 3, 7, 16}) {
      ShortReads source(elf, chunk);
      const Outcome got = convert_source(&source, elf.size());
      EXPECT_EQ(Status::kOk, got.result) << "chunk " << chunk << ", big endian " << big;
      EXPECT_EQ(kEveryKindList, got.list) << "chunk " << chunk << ", big endian " << big;
    }
    // The size taken first says more than the file holds by the time its
    // header or its tables are read: the reads end early, which is a read
    // error. The file ends in its section headers.
    for (size_t held : {size_t{0}, size_t{60}, elf.size() - 1}) {
      ShortReads source(std::string_view(elf).substr(0, held), 5);
      EXPECT_EQ(Status::kReadMap, convert_source(&source, elf.size()).result)
          << "held " << held << ", big endian " << big;
    }
  }
}

// The bytes of |head|, then zeros up to any size, as a sparse file reads.
class SparseTail : public MemorySource {
 public:
  explicit SparseTail(std::string_view head) : MemorySource(head), head_(head) {}
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    std::memset(buffer, 0, capacity);
    if (offset < head_.size()) {
      std::memcpy(buffer, head_.data() + offset,
                  std::min<uint64_t>(capacity, head_.size() - offset));
    }
    *count = capacity;
    return true;
  }

 private:
  std::string_view head_;
};

// Section tables of more headers than are read at a time, with the symbol
// table and its strings on either side of each chunk's end.
TEST(ScanElfTest, ManySections) {
  for (uint16_t entry_size : {40, 48}) {
    for (uint32_t nulls : {1019, 1020, 1021, 1022, 2044, 2045, 3000}) {
      ElfFile file;
      file.symbols = every_kind();
      file.section_entry_size = entry_size;
      file.null_sections = nulls;
      file.extended_count = nulls % 2 == 0;
      const Outcome got = convert(write_elf(file));
      EXPECT_EQ(Status::kOk, got.result) << nulls << " null sections of " << entry_size;
      EXPECT_EQ(kEveryKindList, got.list) << nulls << " null sections of " << entry_size;
    }
  }
}

// A section table that claims 4 GiB and more of a sparse file: read a chunk
// at a time, it costs no more memory than one, and on a 32-bit machine its
// size cannot wrap.
TEST(ScanElfTest, SectionTableOfGigabytesInASparseFile) {
  ElfFile file;
  file.symbols = every_kind();
  file.extended_count = true;
  std::string elf = write_elf(file);
  const auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) elf[at + i] = static_cast<char>(value >> 8 * i);
  };
  uint32_t table = 0;
  std::memcpy(&table, elf.data() + 32, 4);  // e_shoff, little-endian
  put(46, 0x8000, 2);                       // e_shentsize
  put(table + 20, 0x20001, 4);              // the count, in sh_size of section 0
  SparseTail source(elf);
  // Past the first, every header is zeros: no symbol table.
  EXPECT_EQ(Status::kBadElf, convert_source(&source, uint64_t{1} << 34).result);
}

// Many symbols in a random order, in entries of 16 bytes and more, read
// in many pieces: the list is the plain sort of them.
TEST(ScanElfTest, ManySymbols) {
  std::mt19937 random(17);
  ElfFile file;
  std::vector<std::pair<uint32_t, std::string>> expected;
  for (int i = 0; i < 20000; ++i) {
    // Addresses that differ in every bit, the lowest too, and repeat.
    const uint32_t address = i % 3 == 0 ? static_cast<uint32_t>(random()) : 0x8000 + random() % 50;
    std::string name = "v" + std::to_string(random() % 100000);
    file.symbols.push_back({"_" + name, address, 4});
    expected.emplace_back(address, name);
  }
  const std::string list = list_of(expected);
  for (uint32_t entry_size : {16, 24, 100}) {
    file.symbol_entry_size = entry_size;
    EXPECT_EQ(list, convert(write_elf(file)).list) << "entries of " << entry_size;
  }
}

}  // namespace
}  // namespace varloom
