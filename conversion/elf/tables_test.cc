#include "conversion/elf/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "conversion/elf/test_writer.h"
#include "tests/testutil.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// --- The index and the store ---------------------------------------------

// Every index added is found at its place, after each add and at the end,
// and no other index is: among indexes in a row, far apart in steps of a
// power of two (the same low bits, or the same high ones), at both ends of
// the 32-bit range, and at random.
TEST(TableIndexTest, FindsEachIndexAddedAndNoOther) {
  std::mt19937 random(5);
  std::vector<uint32_t> at_random(3000);
  for (uint32_t& index : at_random) index = static_cast<uint32_t>(random());
  const auto stepped = [](uint32_t first, uint32_t step, size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(first + static_cast<uint32_t>(i) * step);
    return out;
  };
  const struct Row {
    const char* what;
    std::vector<uint32_t> indexes;
  } rows[] = {
      {"none", {}},
      {"section 0", {0}},
      {"the largest index", {UINT32_MAX}},
      {"in a row", stepped(0, 1, 2000)},
      {"64 KiB apart", stepped(7, 1u << 16, 3000)},
      {"2^28 apart, from the top", stepped(UINT32_MAX, 1u << 28, 16)},
      {"at random", at_random},
  };
  for (const Row& row : rows) {
    TableIndex index;
    std::map<uint32_t, uint32_t> added;
    for (uint32_t i = 0; i < row.indexes.size(); ++i) {
      const uint32_t key = row.indexes[i];
      if (added.count(key) != 0) continue;
      EXPECT_EQ(TableIndex::kAbsent, index.find(key)) << row.what << ", " << key << " before";
      index.add(key, i);
      added[key] = i;
      ASSERT_EQ(i, index.find(key)) << row.what << ", " << key << " just added";
      ASSERT_EQ(added.begin()->second, index.find(added.begin()->first)) << row.what;
    }
    for (const auto& [key, place] : added) {
      EXPECT_EQ(place, index.find(key)) << row.what << ", " << key;
      for (uint32_t other : {key + 1, key - 1, key ^ 0x80000000u}) {
        if (added.count(other) == 0) {
          EXPECT_EQ(TableIndex::kAbsent, index.find(other)) << row.what << ", " << other;
        }
      }
    }
  }
}

// Room of every size, from none to more than a block, keeps what is written
// into it: no two overlap, and none moves when more is added.
TEST(TableStoreTest, RoomStaysWhereItIsAndApart) {
  std::vector<size_t> sizes = {0, 1, 7, 4096, 16384, 16385, 65536, 100000, 3, 60000, 0, 5};
  for (size_t i = 0; i < 40; ++i) sizes.push_back(5000 + i);
  TableStore store;
  std::vector<std::pair<char*, size_t>> room;
  for (size_t i = 0; i < sizes.size(); ++i) {
    char* const at = store.add(sizes[i]);
    if (sizes[i] != 0) std::memset(at, static_cast<int>('A' + i % 50), sizes[i]);
    room.emplace_back(at, sizes[i]);
  }
  for (size_t i = 0; i < room.size(); ++i) {
    const std::string expected(room[i].second, static_cast<char>('A' + i % 50));
    EXPECT_EQ(expected, std::string(room[i].first, room[i].second)) << "room " << i;
  }
  std::sort(room.begin(), room.end());
  for (size_t i = 1; i < room.size(); ++i) {
    EXPECT_LE(static_cast<const void*>(room[i - 1].first + room[i - 1].second),
              static_cast<const void*>(room[i].first))
        << "room " << i;
  }
}

// --- The tables of a file ------------------------------------------------

// The header fields of a little-endian file that the reader takes the
// section table from.
uint32_t field(const std::string& elf, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(elf[at + i]);
  return value;
}

// The tables of |elf|, a little-endian file that |source| reads, with its
// section table as its header gives it (e_shnum not 0).
void set_up(const std::string& elf, ElfTables* tables) {
  tables->set_byte_order(false);
  tables->set_section_table(field(elf, 32, 4), field(elf, 48, 2), field(elf, 46, 2));
}

// The 40 bytes of section |index|'s header in |elf|.
std::string header_of(const std::string& elf, size_t index) {
  return elf.substr(field(elf, 32, 4) + index * field(elf, 46, 2), 40);
}

// Four symbol tables, the second and the fourth sharing a string table
// (sections 5, 7, 9 and 11, linking 6, 8, 10 and 8): the third's, section
// 10, of 70,000 bytes, larger than a small table; section 12 linked by
// none.
std::string four_tables() {
  const std::vector<std::vector<Sym>> tables = {
      {{"_a", 0x1000, 2}}, {{"_motor", 0xFE40, 4}, {"_b", 0x1002, 1}}, {}, {{"_c", 0x1004, 4}}};
  return write_tables(tables, {0, 1, 2, 1}, {0, 3, 70000, 17});
}

// Each section's string table, read ahead or on its own, is the bytes of
// the section when it is of type SHT_STRTAB, read once, and none (a bad
// file) otherwise or past the sections; read ahead, the small ones that
// the chunk's symbol tables link cost no read of their own.
TEST(ElfTablesTest, StringTablesBySectionNumber) {
  const std::string elf = four_tables();
  const size_t count = field(elf, 48, 2);
  for (bool read_ahead : {false, true}) {
    FailingReads source(elf, SIZE_MAX, SIZE_MAX);
    ElfTables tables(&source, elf.size(), read_ahead);
    set_up(elf, &tables);
    ASSERT_EQ(count, tables.section_count());
    ASSERT_TRUE(tables.read_chunk(0));
    tables.read_ahead(5);  // the first symbol table
    const size_t before = source.calls;
    for (uint32_t index = 0; index < count + 3; ++index) {
      const std::string what =
          "section " + std::to_string(index) + (read_ahead ? ", read ahead" : "");
      const size_t calls = source.calls;
      Status status;
      StringTable* const table = tables.string_table(index, &status);
      const std::string header = index < count ? header_of(elf, index) : "";
      if (index >= count || field(header, 4, 4) != 3) {
        EXPECT_EQ(nullptr, table) << what;
        EXPECT_EQ(Status::kBadElf, status.code()) << what;
        continue;
      }
      ASSERT_NE(nullptr, table) << what;
      EXPECT_EQ(elf.substr(field(header, 16, 4), field(header, 20, 4)), table->bytes) << what;
      EXPECT_EQ(kNotJoined, table->joined) << what;
      // Small and linked by a symbol table: read ahead.
      const bool ahead = read_ahead && (index == 6 || index == 8);
      EXPECT_EQ(calls + (ahead ? 0 : 1), source.calls) << what;
      EXPECT_EQ(table, tables.string_table(index, &status)) << what << ", again";
    }
    // Each string table once; read ahead, the section names, the large
    // table and the one that no symbol table links.
    EXPECT_EQ(before + (read_ahead ? 3 : 5), source.calls) << read_ahead;
  }
}

// With spans read ahead, a read of any place gives the file's bytes: one
// inside a span, across its end, between spans or past them all.
TEST(ElfTablesTest, ReadsGiveTheFileBytesWhereverTheSpansLie) {
  const std::string elf = four_tables();
  for (bool read_ahead : {false, true}) {
    MemorySource source(elf);
    ElfTables tables(&source, elf.size(), read_ahead);
    set_up(elf, &tables);
    ASSERT_TRUE(tables.read_chunk(0));
    tables.read_ahead(5);
    Bytes bytes;
    for (size_t offset = 0; offset < elf.size(); offset += 13) {
      for (size_t length : {0, 1, 15, 40, 300, 5000}) {
        if (!tables.inside(offset, length)) continue;
        ASSERT_TRUE(tables.read(offset, length, &bytes)) << offset << ", " << length;
        ASSERT_EQ(elf.substr(offset, length), std::string(bytes.data(), bytes.size()))
            << length << " bytes at " << offset << (read_ahead ? ", read ahead" : "");
      }
    }
  }
}

// The headers of more sections than a chunk holds, in entries of 40 bytes
// and more: each chunk's from the chunk, any other one read on its own.
TEST(ElfTablesTest, SectionHeadersAChunkAtATime) {
  for (uint16_t entry_size : {40, 48}) {
    ElfFile file;
    file.symbols = every_kind();
    file.section_entry_size = entry_size;
    file.null_sections = 2500;
    const std::string elf = write_elf(file);
    MemorySource source(elf);
    ElfTables tables(&source, elf.size(), true);
    set_up(elf, &tables);
    const size_t count = tables.section_count();
    ASSERT_EQ(2505u, count);
    for (size_t i = 0; i < count; ++i) {
      if (i % ElfTables::kChunk == 0) {
        ASSERT_TRUE(tables.read_chunk(i)) << i;
      }
      ASSERT_EQ(header_of(elf, i), std::string(tables.chunk_header(i), 40))
          << "section " << i << ", entries of " << entry_size;
      Bytes one;
      const uint32_t other = static_cast<uint32_t>((i * 7) % count);
      const char* const header = tables.section_header(other, &one);
      ASSERT_NE(nullptr, header) << other;
      ASSERT_EQ(header_of(elf, other), std::string(header, 40))
          << "section " << other << " from the chunk of " << i << ", entries of " << entry_size;
    }
    tables.end_chunks();
  }
}

// --- The tables as the reader reads them ----------------------------------

// Symbols in several tables, each with a string table of its own or one
// that another table links too, in every order of the tables' bytes and
// sections: each name is read from its own table, with and without
// members, and with members the names of several tables are joined.
TEST(ScanElfTest, SymbolTablesOfTheirOwnStringTables) {
  const std::vector<std::vector<Sym>> tables = {
      {{"_a", 0x1000, 2}, {"_f", 0x2000, 4, kGlobal, kFunc}},
      {{"_motor", 0xFE40, 4}, {"_b", 0x1002, 1}},
      {{"_local", 0x1008, 4, kLocal}},
      {{"_c", 0x1004, 4}, {"_d", 0x1006, 2}},
  };
  const std::string whole =
      "00001000,a(2),0\r\n00001002,b(0),0\r\n00001004,c(6),0\r\n"
      "00001006,d(2),0\r\n";
  struct Row {
    const char* what;
    std::vector<int> links;
  } rows[] = {
      {"each its own", {0, 1, 2, 3}},
      {"each the string table of the table across", {3, 2, 1, 0}},
      {"all the first's", {0, 0, 0, 0}},
      {"all the last's", {3, 3, 3, 3}},
      {"two and two", {1, 1, 3, 3}},
      {"the first and the last share one", {2, 1, 0, 2}},
  };
  for (const Row& row : rows) {
    for (const std::vector<uint32_t>& padding :
         {std::vector<uint32_t>{0, 0, 0, 0}, {5000, 3, 70000, 17}, {9, 80000, 0, 40000}}) {
      const std::string elf = write_tables(tables, row.links, padding);
      const std::string what = std::string(row.what) + ", padding " + std::to_string(padding[0]);
      ConversionSettings settings;
      EXPECT_EQ(whole + kMotorWhole, convert(elf, settings).list) << what;
      settings.list_members = true;
      settings.max_elements = 16;
      const Outcome got = convert(elf, settings, "b\n");
      EXPECT_EQ(Status::kOk, got.result) << what;
      EXPECT_EQ(
          "00001000,a(2),0\r\n00001004,c(6),0\r\n00001006,d(2),0\r\n" + std::string(kMotorMembers),
          got.list)
          << what;
    }
  }
  // Only a later table's names are listed: the walk to it passes the
  // tables before, and one table's names need no joining.
  const std::vector<std::vector<Sym>> later = {
      {{"_f", 0x2000, 4, kGlobal, kFunc}}, {}, {{"_motor", 0xFE40, 4}, {"_z", 0x1000, 4}}};
  for (const std::vector<int>& links : {std::vector<int>{0, 1, 2}, {2, 0, 1}, {1, 1, 0}}) {
    ConversionSettings settings;
    settings.list_members = true;
    settings.max_elements = 16;
    EXPECT_EQ("00001000,z(6),0\r\n" + std::string(kMotorMembers),
              convert(write_tables(later, links, {0, 0, 0}), settings).list)
        << "links " << links[0] << links[1] << links[2];
  }
}

// Read ahead or each table on its own, a file gives the same list or the
// same failure, in whole reads or short ones, and when it has become
// shorter; a read failing at any call fails the run or, for a bad file,
// still finds it bad.
TEST(ScanElfTest, ReadAheadGivesWhatEachTableReadOnItsOwnGives) {
  const std::vector<std::vector<Sym>> tables = {
      {{"_a", 0x1000, 2}, {"_f", 0x2000, 4, kGlobal, kFunc}},
      {{"_motor", 0xFE40, 4}, {"_b", 0x1002, 1}},
      {},
      {{"_c", 0x1004, 4}, {"_d", 0x1006, 2}},
  };
  std::vector<std::vector<Sym>> many(600);
  std::vector<int> many_links(600);
  // More sections than a chunk holds.
  for (int i = 0; i < 600; ++i) {
    many[i] = {{"_v" + std::to_string(i), 0x8000 + 4 * static_cast<uint32_t>(i), 4}};
    many_links[i] = i % 3 == 0 ? 599 - i : i;
  }
  struct Row {
    const char* what;
    std::string elf;
  } rows[] = {
      {"each its own", write_tables(tables, {0, 1, 2, 3}, {0, 0, 0, 0})},
      {"across, small and large", write_tables(tables, {3, 2, 1, 0}, {5000, 3, 70000, 4000})},
      {"shared", write_tables(tables, {1, 1, 3, 3}, {0, 4095, 0, 4096})},
      {"a name outside the last table",
       write_tables(tables, {0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 100000})},
      {"a name outside the first table",
       write_tables(tables, {3, 2, 1, 0}, {0, 0, 0, 0}, {100000, 0, 0, 0})},
      {"600 tables", write_tables(many, many_links, std::vector<uint32_t>(600, 0))},
      {"one table", write_elf(file_with_members())},
  };
  for (const Row& row : rows) {
    for (bool members : {false, true}) {
      ConversionSettings settings;
      settings.list_members = members;
      settings.max_elements = 16;
      const std::string what = std::string(row.what) + (members ? ", members" : "");
      MemorySource plain_source(row.elf);
      const Outcome plain = convert_source(&plain_source, row.elf.size(), settings, "", false);
      for (size_t chunk : {SIZE_MAX, size_t{7}}) {
        ShortReads source(row.elf, chunk);
        const Outcome ahead = convert_source(&source, row.elf.size(), settings);
        EXPECT_EQ(plain.result, ahead.result) << what << ", reads of " << chunk;
        EXPECT_EQ(plain.list, ahead.list) << what << ", reads of " << chunk;
      }
      for (size_t held : {row.elf.size() / 3, row.elf.size() - 500}) {
        ShortReads cut_plain(std::string_view(row.elf).substr(0, held), 64);
        ShortReads cut_ahead(std::string_view(row.elf).substr(0, held), 64);
        EXPECT_EQ(convert_source(&cut_plain, row.elf.size(), settings, "", false).result,
                  convert_source(&cut_ahead, row.elf.size(), settings).result)
            << what << ", " << held << " bytes held";
      }
      FailingReads whole(row.elf, SIZE_MAX, SIZE_MAX);
      convert_source(&whole, row.elf.size(), settings);
      for (size_t fail_at = 0; fail_at < whole.calls; ++fail_at) {
        FailingReads failing(row.elf, fail_at, SIZE_MAX);
        const Status::Code got = convert_source(&failing, row.elf.size(), settings).result;
        EXPECT_TRUE(got == Status::kReadMap || (got == plain.result && got != Status::kOk))
            << what << ", call " << fail_at << " failing: " << int{got};
      }
    }
  }
}

// Read ahead, a file of many small tables costs a few reads for each chunk
// of section headers, not reads for each table, where each table's string
// table follows the one before; where they lie apart, one read for each
// string table, and none for its section header or the symbol table.
TEST(ScanElfTest, ManySmallTablesInFewReads) {
  constexpr size_t kTables = 3000;
  constexpr size_t kChunks = (5 + 2 * kTables + 1023) / 1024;
  std::vector<std::vector<Sym>> tables(kTables);
  std::vector<int> own(kTables);
  std::vector<int> apart(kTables);
  for (size_t i = 0; i < kTables; ++i) {
    tables[i] = {{"_v" + std::to_string(i), 0x8000 + 4 * static_cast<uint32_t>(i), 4}};
    own[i] = static_cast<int>(i);
    apart[i] = static_cast<int>((i * 7) % kTables);
  }
  const struct Row {
    const char* what;
    const std::vector<int>& links;
    size_t most_reads;
  } rows[] = {
      {"each its own, one after the other", own, 2 + 4 * kChunks},
      {"seven tables apart", apart, kTables + 4 * kChunks},
  };
  for (const Row& row : rows) {
    const std::string elf = write_tables(tables, row.links, std::vector<uint32_t>(kTables, 0));
    FailingReads plain(elf, SIZE_MAX, SIZE_MAX);
    FailingReads ahead(elf, SIZE_MAX, SIZE_MAX);
    const Outcome each = convert_source(&plain, elf.size(), {}, "", false);
    const Outcome together = convert_source(&ahead, elf.size());
    EXPECT_EQ(each.list, together.list) << row.what;
    EXPECT_GE(plain.calls, 2 * kTables) << row.what;
    EXPECT_LE(ahead.calls, row.most_reads) << row.what;
  }
}

// Thousands of symbol tables, each linked to its own string table, more
// than one chunk of section headers apart: each is found, and the names of
// all of them are joined with members.
TEST(ScanElfTest, ThousandsOfSymbolTables) {
  constexpr int kTables = 3000;
  std::vector<std::vector<Sym>> tables(kTables);
  std::vector<int> links(kTables);
  std::vector<std::pair<uint32_t, std::string>> expected;
  for (int i = 0; i < kTables; ++i) {
    links[i] = (i * 7) % kTables;  // 7 and 3000 have no common factor
    const uint32_t address = 0x8000 + 4 * static_cast<uint32_t>((i * 1237) % kTables);
    tables[i] = {{"_v" + std::to_string(i), address, 4}};
    expected.emplace_back(address, "v" + std::to_string(i));
  }
  tables[kTables / 2].push_back({"_motor", 0xFE40, 4});
  const std::string list = list_of(expected);
  const std::string elf = write_tables(tables, links, std::vector<uint32_t>(kTables, 0));
  EXPECT_EQ(list + kMotorWhole, convert(elf).list);
  ConversionSettings settings;
  settings.list_members = true;
  settings.max_elements = 16;
  EXPECT_EQ(list + kMotorMembers, convert(elf, settings).list);
}

}  // namespace
}  // namespace varloom
