/*
 * Builds small map files in memory, runs them through LineTable::read and extract_and_select, and
 * checks which lines are recognised and listed, and under what name, address and type code.
 * data_line() lays out a line by columns, and convert() does the whole run and hands back copies
 * of the selected records. Tests that look at records directly keep the table alive meanwhile,
 * since the records are views into its bytes. One test draws random lines instead and takes
 * find_text as its reference.
 */
#include "conversion/line_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/text_util.h"

namespace varloom {
namespace {

// A data line as a linker writes it: address at column 34, size ending at
// column 51, marker at column 55, a reference count further right.
std::string data_line(const std::string& address, const std::string& size,
                      const std::string& marker = "data ,g") {
  // The columns come out right only for an address of 8 bytes and a size of 4: 34 + 8 + 6 = 48
  // starts the size, and 48 + 4 + 3 = 55 starts the marker.
  return std::string(34, ' ') + address + std::string(6, ' ') + size + "   " + marker +
         "         1\n";
}

// Owns its name, because the record's view would dangle once the table inside convert() is gone.
struct Selected {
  std::string name;  // as written: from the second byte of the record's name
  uint32_t address;
  int type_code;
};

// Only selected records come back, so an empty result does not tell an unrecognised line from one
// that the window or the exclusions dropped. Tests must keep the other conditions met.
std::vector<Selected> convert(const std::string& map, const ConversionSettings& settings = {},
                              const std::string& exclusions = "") {
  LineTable table;
  std::string error;
  EXPECT_TRUE(table.read(to_bytes(map), &error)) << error;
  ExclusionList list;
  list.read(to_bytes(exclusions));
  extract_and_select(&table, settings, list);
  std::vector<Selected> out;
  for (const LineRecord& r : table.records()) {
    // substr(1) throws on an empty name. A selected record has a line above it, whose line feed
    // survives the stripping of blanks, so at least one byte is there.
    if (r.selected) out.push_back({std::string(r.name.substr(1)), r.address, r.type_code});
  }
  return out;
}

TEST(LineTableTest, ReadKeepsEveryLine) {
  LineTable table;
  std::string error;
  ASSERT_TRUE(table.read(to_bytes("a\n\nlast"), &error));
  ASSERT_EQ(3u, table.records().size());
  EXPECT_EQ("a\n", table.records()[0].text);
  EXPECT_EQ("\n", table.records()[1].text);
  EXPECT_EQ("last", table.records()[2].text);
  // A second read into the same table replaces the earlier records, and an empty file gives no
  // record rather than one empty line.
  ASSERT_TRUE(table.read(to_bytes(""), &error));
  EXPECT_EQ(0u, table.records().size());
  // Text mode drops only the carriage return right before a line feed, so "b\r\r\n" keeps one, and
  // byte 1A ends the text, so "d" is never read.
  ASSERT_TRUE(table.read(to_bytes("a\r\nb\r\r\nc\x1a\nd\n"), &error));
  ASSERT_EQ(3u, table.records().size());
  EXPECT_EQ("a\n", table.records()[0].text);
  EXPECT_EQ("b\r\n", table.records()[1].text);
  EXPECT_EQ("c", table.records()[2].text);
}

// The limit counts lines, not line feeds: 19998 feeds plus "last" make 19999 lines and pass, while
// 19999 feeds plus "last" make 20000 and are refused.
TEST(LineTableTest, LineLimit) {
  struct Row {
    std::string text;
    bool accepted;
  } rows[] = {
      {std::string(19999, '\n'), true},
      {std::string(19998, '\n') + "last", true},
      {std::string(20000, '\n'), false},
      {std::string(19999, '\n') + "last", false},
  };
  for (const Row& row : rows) {
    LineTable table;
    std::string error;
    EXPECT_EQ(row.accepted, table.read(to_bytes(row.text), &error)) << "bytes " << row.text.size();
    EXPECT_EQ(row.accepted ? "" : "Too many lines in mapfile.\n", error);
  }
}

TEST(ExtractTest, TheRoadOfOneVariable) {
  LineTable table;
  std::string error;
  ASSERT_TRUE(
      table.read(to_bytes("header\n   _counter\n" + data_line("0000FE00", "0002")), &error));
  ExclusionList none;
  extract_and_select(&table, ConversionSettings(), none);
  // Record 0 is the header, 1 the name line and 2 the data line.
  const LineRecord& r = table.records()[2];
  EXPECT_TRUE(r.selected);
  EXPECT_EQ("0000FE00", r.address_text());
  EXPECT_EQ("0002", r.size_text());
  // The record itself keeps the underscore and the line feed; dropping the first byte is left to
  // whoever uses the name.
  EXPECT_EQ("_counter\n", r.name);
  EXPECT_EQ(0xFE00u, r.address);
  EXPECT_EQ(2u, r.size);
  EXPECT_EQ(2, r.type_code);
  EXPECT_FALSE(table.records()[0].selected);
  EXPECT_FALSE(table.records()[1].selected);
}

TEST(ExtractTest, Recognition) {
  const std::string good = data_line("0000fe00", "0002");
  struct Row {
    std::string line;
    bool data;
  } rows[] = {
      {good, true},
      {" " + good, false},                                // marker at 56
      {good.substr(1), false},                            // marker at 54
      {data_line("0000fe00", "0002", "data ,l"), false},  // a local symbol
      {data_line("0000fe00", "0002", "DATA ,G"), false},
      {data_line("0000fe00", "0002", "func ,g"), false},
      {"data ,g" + good.substr(7), false},  // an earlier marker counts
      {good.substr(0, 62), true},           // 62 bytes, last line without line feed
      {good.substr(0, 61), false},
      {good.substr(0, 62) + "\n", true},
      {std::string(55, ' ') + "data ,g\n", true},  // blank columns read as 0
  };
  for (const Row& row : rows) {
    // The name line is needed: without it the data line would be the first line and would not be
    // listed even when recognised.
    const std::vector<Selected> got = convert("  _v\n" + row.line);
    EXPECT_EQ(row.data ? 1u : 0u, got.size()) << "line \"" << row.line << "\"";
  }
}

TEST(ExtractTest, NameLine) {
  struct Row {
    std::string name_line;
    std::string name;  // from its second byte on
  } rows[] = {
      {"  _counter\n", "counter\n"},
      {"_counter\n", "counter\n"},
      {"\t_counter\n", "_counter\n"},  // a tab is no blank: it is the skipped byte
      {"  _my var  \n", "my var  \n"},
      {"\n", ""},
      {"     \n", ""},
      {"  x\n", "\n"},
      {"  _a,\"b\"\n", "a,\"b\"\n"},
  };
  for (const Row& row : rows) {
    // Stripping stops at the first byte that is not a blank, and convert() then drops that byte.
    // So "     \n" shrinks to "\n" and then to nothing, while "  x\n" leaves just its line feed.
    const std::vector<Selected> got = convert(row.name_line + data_line("00001000", "0001"));
    ASSERT_EQ(1u, got.size()) << "name line \"" << row.name_line << "\"";
    EXPECT_EQ(row.name, got[0].name) << "name line \"" << row.name_line << "\"";
  }
}

// Lines built from the marker's own bytes, with markers planted at random
// columns: a line is a data line exactly when find_text puts the marker's
// first occurrence at column 55.
TEST(ExtractTest, RecognitionAgreesWithFindText) {
  // The fixed seed gives the same lines in every run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = "data ,g_0x";
  int data_lines = 0;
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 50 to 79, so some lines are too short to hold a marker at column 55.
    std::string line(static_cast<size_t>(50 + random() % 30), ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    for (int planted = random() % 3; planted > 0; --planted) {
      // About half of the markers go to column 55, the others to columns 0 to 59, where they may
      // come earlier or overwrite part of one already planted.
      const size_t column = random() % 2 ? 55 : random() % 60;
      // A marker that does not fit is left out, as replace() would otherwise lengthen the line or
      // throw.
      if (column + 7 <= line.size()) line.replace(column, 7, "data ,g");
    }
    line += "\n";
    const bool expected = find_text(line, kDataMarker) == 55;
    data_lines += expected;
    // The address columns hold random bytes too, so this relies on the default window letting
    // through whatever they read as.
    EXPECT_EQ(expected ? 1u : 0u, convert("  _v\n" + line).size()) << "line \"" << line << "\"";
  }
  // Guards against a generator that hardly ever makes data lines, with which the comparison above
  // would prove little.
  EXPECT_GT(data_lines, 1000);
}

TEST(ExtractTest, DataLineOnTheFirstLineIsNeverListed) {
  EXPECT_EQ(0u, convert(data_line("00001000", "0001")).size());
  EXPECT_EQ(1u, convert("  _a\n" + data_line("00001000", "0001")).size());
}

TEST(ExtractTest, TwoDataLinesInARow) {
  const std::string first = data_line("00001000", "0001");
  const std::vector<Selected> got = convert("  _a\n" + first + data_line("00002000", "0002"));
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0x2000u, got[1].address);
  // The first data line serves as the second one's name line: its 34 blanks are stripped and the
  // address's first digit is skipped, which leaves the text from column 35.
  EXPECT_EQ(first.substr(35), got[1].name);  // blanks stripped, the first byte skipped
}

// Both ends of the window are inclusive, and the address columns may hold a 0x prefix or blanks
// around the digits.
TEST(ExtractTest, AddressWindow) {
  ConversionSettings settings;
  settings.window_start = 0x1000;
  settings.window_end = 0x1FFF;
  struct Row {
    std::string address;
    bool listed;
  } rows[] = {
      {"00000fff", false}, {"00001000", true}, {"00001fff", true}, {"00002000", false},
      {"0000ffff", false}, {"0x001800", true}, {"  1800  ", true}, {"-0000001", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.listed ? 1u : 0u,
              convert("  _a\n" + data_line(row.address, "0001"), settings).size())
        << "address \"" << row.address << "\"";
  }
  // With the start above the end no address can meet both conditions, so nothing is listed; the
  // ends are not swapped.
  settings.window_start = 0x2000;
  settings.window_end = 0x1000;
  EXPECT_EQ(0u, convert("  _a\n" + data_line("00001800", "0001"), settings).size());
  // The highest 32-bit address must still pass, which a signed comparison would get wrong.
  settings.window_start = 0;
  settings.window_end = 0xFFFFFFFF;
  EXPECT_EQ(1u, convert("  _a\n" + data_line("ffffffff", "0001"), settings).size());
}

TEST(ExtractTest, TypeCodeBySize) {
  ConversionSettings settings;
  // Four different codes, so that a mix-up between sizes shows. Sizes are read in base 16: "0010"
  // is 16 and takes the code for other sizes, as 0 does.
  settings.type_code_1 = 11;
  settings.type_code_2 = 12;
  settings.type_code_4 = 14;
  settings.type_code_other = -176;
  struct Row {
    std::string size;
    int code;
  } rows[] = {
      {"0001", 11},   {"0002", 12},   {"0004", 14}, {"0008", -176}, {"0010", -176},
      {"000A", -176}, {"0000", -176}, {"   1", 11}, {"   2", 12},   {"   4", 14},
      {"  1b", -176}, {"  cc", -176}, {"+001", 11}, {"  -1", -176}, {"    ", -176},
  };
  for (const Row& row : rows) {
    const std::vector<Selected> got = convert("  _a\n" + data_line("00001000", row.size), settings);
    ASSERT_EQ(1u, got.size()) << "size \"" << row.size << "\"";
    EXPECT_EQ(row.code, got[0].type_code) << "size \"" << row.size << "\"";
  }
  // Only columns 48 to 51 are read: a digit in column 47 does not count.
  std::string line = data_line("00001000", "0002");
  // Were column 47 read too, the size would be 0x10002 and the code -176 instead of 12.
  line[47] = '1';
  EXPECT_EQ(12, convert("  _a\n" + line, settings).at(0).type_code);
}

// An entry is compared with the name without its first byte and line end, so "counter" drops
// _counter but "_counter" does not. Case and trailing blanks count, and the last entry needs no
// line feed.
TEST(ExtractTest, Exclusion) {
  const std::string map = "   _counter\n" + data_line("00001000", "0002") + "   _keep\n" +
                          data_line("00001002", "0002");
  struct Row {
    std::string exclusions;
    size_t listed;
  } rows[] = {
      {"", 2},           {"counter\n", 1}, {"counter", 1},         {"_counter\n", 2},
      {"counter \n", 2}, {"COUNTER\n", 2}, {"counter\nkeep\n", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.listed, convert(map, {}, row.exclusions).size())
        << "exclusions \"" << row.exclusions << "\"";
  }
}

}  // namespace
}  // namespace varloom
