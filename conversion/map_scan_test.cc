#include "conversion/map_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/testutil.h"
#include "text/number.h"
#include "text/text_util.h"

namespace varloom {
namespace {

// A data line as a linker writes it: address at column 34, size ending at
// column 51, marker at column 55, a reference count further right.
std::string data_line(const std::string& address, const std::string& size,
                      const std::string& marker = "data ,g") {
  return std::string(34, ' ') + address + std::string(6, ' ') + size + "   " + marker +
         "         1\n";
}

struct Outcome {
  Status::Code result;
  std::string list;
};

// Converts |map| with |settings| and the exclusion file |exclusions|, read
// through a buffer of |buffer_size| bytes in reads of at most |chunk|, into
// a list written through a buffer of |list_buffer| bytes.
Outcome convert(const std::string& map, const ConversionSettings& settings = {},
                const std::string& exclusions = "",
                size_t buffer_size = LineReader::kDefaultBufferSize, size_t chunk = SIZE_MAX,
                bool seekable = true, size_t list_buffer = VariableList::kDefaultBufferSize) {
  test::ExclusionFile list;
  test::read_exclusions(exclusions, &list);
  test::StringSink sink;
  VariableList variables(&sink, list_buffer);
  MemorySource source(map, chunk, seekable);
  LineReader reader(buffer_size);
  const Status status =
      scan_map(&source, &reader, settings.line_limit, Selection(settings, list), &variables);
  EXPECT_TRUE(variables.finish());
  return {status.code(), sink.text};
}

size_t lines_in(const std::string& list) {
  return static_cast<size_t>(std::count(list.begin(), list.end(), '\n'));
}

std::string list_of(const std::string& map, const ConversionSettings& settings = {},
                    const std::string& exclusions = "") {
  const Outcome run = convert(map, settings, exclusions);
  EXPECT_EQ(Status::kOk, run.result) << "map \"" << map << "\"";
  return run.list;
}

TEST(ScanMapTest, TheRoadOfOneVariable) {
  EXPECT_EQ("0000fe00,counter(2),0\r\n",
            list_of("header\n   _counter\n" + data_line("0000FE00", "0002")));
}

TEST(ScanMapTest, LineLimit) {
  struct Row {
    std::string text;
    uint32_t limit;
    bool accepted;
  } rows[] = {
      {std::string(19999, '\n'), 20000, true},
      {std::string(19998, '\n') + "last", 20000, true},
      {std::string(20000, '\n'), 20000, false},
      {std::string(19999, '\n') + "last", 20000, false},
      {std::string(19999, '\n') + "\x1a" + "after", 20000, true},
      {"", 1, true},
      {"\n", 1, false},
      {"a", 1, false},
      {std::string(20000, '\n'), 20001, true},
      {std::string(20001, '\n'), 20001, false},
      {std::string(100, '\n'), 101, true},
      {std::string(100, '\n'), 100, false},
  };
  for (const Row& row : rows) {
    ConversionSettings settings;
    settings.line_limit = row.limit;
    for (size_t buffer : {kMinMapBufferSize, LineReader::kDefaultBufferSize}) {
      EXPECT_EQ(row.accepted ? Status::kOk : Status::kTooManyLines,
                convert(row.text, settings, "", buffer).result)
          << "bytes " << row.text.size() << ", limit " << row.limit << ", buffer " << buffer;
    }
  }
}

TEST(ScanMapTest, StopsAtTheLineThatReachesTheLimit) {
  // Everything after the limit's line is never read: a source that fails
  // there is no read error.
  const std::string map = std::string(10, '\n') + std::string(1000, 'x');
  test::FailingSource source(map, 1, 10);
  const ExclusionList none;
  test::StringSink sink;
  VariableList variables(&sink);
  LineReader reader(64);
  EXPECT_EQ(Status::kTooManyLines,
            scan_map(&source, &reader, 10, Selection({}, none), &variables).code());
}

TEST(ScanMapTest, Recognition) {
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
    EXPECT_EQ(row.data ? 1u : 0u, lines_in(list_of("  _v\n" + row.line)))
        << "line \"" << row.line << "\"";
  }
}

// Lines built from the marker's own bytes, with markers planted at random
// columns: a line is a data line exactly when find_text puts the marker's
// first occurrence at column 55.
TEST(ScanMapTest, RecognitionAgreesWithFindText) {
  std::mt19937 random(7);
  const std::string alphabet = "data ,g_0x";
  int data_lines = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line(static_cast<size_t>(50 + random() % 30), ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    for (auto planted = random() % 3; planted > 0; --planted) {
      const size_t column = random() % 2 ? 55 : random() % 60;
      if (column + 7 <= line.size()) line.replace(column, 7, "data ,g");
    }
    line += "\n";
    const bool expected = find_text(line, kDataMarker) == 55;
    data_lines += expected;
    EXPECT_EQ(expected, is_data_line(line)) << "line \"" << line << "\"";
  }
  EXPECT_GT(data_lines, 1000);
}

TEST(ScanMapTest, NameLine) {
  struct Row {
    std::string name_line;
    std::string name;  // as written
  } rows[] = {
      {"  _counter\n", "counter"},
      {"_counter\n", "counter"},
      {"\t_counter\n", "_counter"},  // a tab is no blank: it is the skipped byte
      {"  _my var  \n", "my var  "},
      {"\n", ""},
      {"     \n", ""},
      {"  x\n", ""},
      {"  _a,\"b\"\n", "a,\"b\""},
      {"  _counter\r\n", "counter"},
      {"  _counter\t; comment\n", "counter"},
      {"  _ab\x80zz\n", "ab"},
      {"  \x80_ab\n", "_ab"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ("00001000," + row.name + "(0),0\r\n",
              list_of(row.name_line + data_line("00001000", "0001")))
        << "name line \"" << row.name_line << "\"";
  }
}

TEST(ScanMapTest, DataLineOnTheFirstLineIsNeverListed) {
  EXPECT_EQ("", list_of(data_line("00001000", "0001")));
  EXPECT_EQ("00001000,a(0),0\r\n", list_of("  _a\n" + data_line("00001000", "0001")));
  // A map that starts with a line feed: that empty line is the name line.
  EXPECT_EQ("00001000,(0),0\r\n", list_of("\n" + data_line("00001000", "0001")));
  EXPECT_EQ("00001000,(0),0\r\n", list_of("\r\n" + data_line("00001000", "0001")));
}

TEST(ScanMapTest, TwoDataLinesInARow) {
  const std::string first = data_line("00001000", "0001");
  // The second one's name is the first one without its blanks and the byte
  // after them, up to its first tab or line feed.
  EXPECT_EQ("00001000,a(0),0\r\n00002000," + first.substr(35, first.size() - 36) + "(2),0\r\n",
            list_of("  _a\n" + first + data_line("00002000", "0002")));
}

TEST(ScanMapTest, AddressWindow) {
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
    EXPECT_EQ(row.listed, !list_of("  _a\n" + data_line(row.address, "0001"), settings).empty())
        << "address \"" << row.address << "\"";
  }
  settings.window_start = 0x2000;
  settings.window_end = 0x1000;
  EXPECT_EQ("", list_of("  _a\n" + data_line("00001800", "0001"), settings));
  // Only columns 34 to 41 are read: digits in columns 33 and 42 do not count.
  std::string line = data_line("00001800", "0001");
  line[33] = '1';
  line[42] = '1';
  EXPECT_EQ("00001800,a(0),0\r\n", list_of("  _a\n" + line));
}

// With a window that takes every address, an address column of eight
// lower-case digits is copied as it stands; every other one is read. The
// list is the same as with a window that reads every address.
TEST(ScanMapTest, AddressColumnsWhateverTheWindow) {
  struct Row {
    std::string column;
    std::string written;
  } rows[] = {
      {"0000fe00", "0000fe00"}, {"89abcdef", "89abcdef"},  {"0000FE00", "0000fe00"},
      {"0000Fe00", "0000fe00"}, {"  fe00  ", "0000fe00"},  {"0x00fe00", "0000fe00"},
      {"+000fe00", "0000fe00"}, {"-0000001", "ffffffff"},  {"0000fe0g", "00000fe0"},
      {"g000fe00", "00000000"}, {"\t000fe00", "0000fe00"}, {"0000fe:0", "000000fe"},
      {"0000fe/0", "000000fe"}, {"0000fe`0", "000000fe"},  {"ffffffff", "ffffffff"},
  };
  ConversionSettings read_window;
  read_window.window_start = 0;
  read_window.window_end = 0xFFFFFFFE;
  for (const Row& row : rows) {
    const std::string map = "  _a\n" + data_line(row.column, "0001");
    EXPECT_EQ(row.written + ",a(0),0\r\n", list_of(map)) << "column \"" << row.column << "\"";
    if (row.written != "ffffffff") {
      EXPECT_EQ(list_of(map), list_of(map, read_window)) << "column \"" << row.column << "\"";
    }
  }
}

// The address is the column's eight bytes alone: digits right after it,
// where the blanks usually are, belong to no number.
TEST(ScanMapTest, AddressEndsWithItsColumn) {
  ConversionSettings read_window;
  read_window.window_start = 0;
  read_window.window_end = 0xFFFFFFFE;
  for (const std::string column : {"0000fe00", "0000FE00", "  fe00  ", "0x00fe00"}) {
    for (const char after : {'0', '7', 'f', 'F'}) {
      std::string line = data_line(column, "0001");
      line[42] = after;
      const std::string map = "  _a\n" + line;
      const std::string tag = "column \"" + column + "\" then '" + after + "'";
      EXPECT_EQ("0000fe00,a(0),0\r\n", list_of(map)) << tag;
      EXPECT_EQ("0000fe00,a(0),0\r\n", list_of(map, read_window)) << tag;
      EXPECT_EQ("0000fe00,a(0),0\r\n", list_of(map, read_window, "b\x1a")) << tag;
      // The name line gone from a small buffer: the line is selected on its own.
      for (const size_t buffer : {64, 65, 70, 100}) {
        EXPECT_EQ("0000fe00,a(0),0\r\n", convert(map, read_window, "", buffer).list)
            << tag << ", buffer " << buffer;
      }
    }
  }
}

TEST(ScanMapTest, TypeCodeBySizeColumns) {
  ConversionSettings settings = test::distinct_type_codes();
  // Two columns after blanks ("  01") take a shorter road: both digits
  // count there, and any other byte sends them the long way.
  struct Row {
    std::string size;
    int code;
  } rows[] = {
      {"0001", 11},   {"0002", 12},   {"0003", -176}, {"0004", 14},   {"0005", -176},
      {"0006", -176}, {"0007", -176}, {"0008", -176}, {"0010", -176}, {"000A", -176},
      {"0000", -176}, {"   1", 11},   {"   2", 12},   {"   4", 14},   {"  1b", -176},
      {"  cc", -176}, {"+001", 11},   {"  -1", -176}, {"    ", -176}, {"  01", 11},
      {"  02", 12},   {"  04", 14},   {"  10", -176}, {"  0g", -176}, {"  g4", -176},
      {"  \t4", 14},  {"  1 ", 11},   {"  4\t", 14},
  };
  for (const Row& row : rows) {
    EXPECT_EQ("00001000,a(" + std::to_string(row.code) + "),0\r\n",
              list_of("  _a\n" + data_line("00001000", row.size), settings))
        << "size \"" << row.size << "\"";
  }
  // Only columns 48 to 51 are read: a digit in column 47 does not count.
  std::string line = data_line("00001000", "0002");
  line[47] = '1';
  EXPECT_EQ("00001000,a(12),0\r\n", list_of("  _a\n" + line, settings));
}

TEST(ScanMapTest, Exclusion) {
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
    EXPECT_EQ(row.listed, lines_in(list_of(map, {}, row.exclusions)))
        << "exclusions \"" << row.exclusions << "\"";
  }
  // The whole rest of the name line counts, also past the written name.
  const std::string tabbed = "  _foo\tbar\n" + data_line("00001000", "0002");
  EXPECT_EQ("00001000,foo(2),0\r\n", list_of(tabbed, {}, "foo\n"));
  EXPECT_EQ("", list_of(tabbed, {}, "foo\tbar\n"));
}

// --- The map read through buffers of every size --------------------------

Outcome plain_convert(const std::string& map, const ConversionSettings& settings,
                      const std::string& exclusions) {
  std::set<std::string> excluded;
  for (std::string entry : test::reference_texts(exclusions)) {
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    excluded.insert(entry);
  }
  const std::vector<std::string> lines = test::reference_texts(map);
  if (lines.size() >= settings.line_limit) return {Status::kTooManyLines, ""};
  std::string out;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() < 62 || find_text(line, "data ,g") != 55) continue;
    const uint32_t address = number_internal::read_unsigned_general(line.substr(34, 8), 16);
    if (address < settings.window_start || address > settings.window_end) continue;
    const std::string name =
        lines[i - 1].substr(lines[i - 1].find_first_not_of(' ') == std::string::npos
                                ? lines[i - 1].size()
                                : lines[i - 1].find_first_not_of(' '));
    if (name.size() >= 2 && excluded.count(name.substr(1, name.size() - 2))) continue;
    const uint32_t size = number_internal::read_unsigned_general(line.substr(48, 4), 16);
    const int code = size == 1   ? settings.type_code_1
                     : size == 2 ? settings.type_code_2
                     : size == 4 ? settings.type_code_4
                                 : settings.type_code_other;
    char address_text[16];
    std::snprintf(address_text, sizeof(address_text), "%08x,", address);
    out += address_text;
    for (size_t k = 1; k < name.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(name[k]);
      if (c < 0x20 || c > 0x7F) break;
      out += name[k];
    }
    out += "(" + std::to_string(code) + "),0\r\n";
  }
  return {Status::kOk, out};
}

// Maps with lines of every length around the buffer sizes below, CR LF and
// lone CRs at every position, 1A bytes, long name lines and long blanks, and
// names with a byte at the edges of what is written.
std::string random_map(std::mt19937* random) {
  std::string map;
  const int lines = static_cast<int>((*random)() % 12);
  for (int i = 0; i < lines; ++i) {
    switch ((*random)() % 6) {
      case 0:
      case 1: {
        // Addresses of digits, of letters of either case, or of other bytes.
        std::string address = "0000" + std::to_string(1000 + (*random)() % 9000);
        if ((*random)() % 2) address[(*random)() % 8] = "aAfFgx -"[(*random)() % 8];
        std::string line = data_line(address, std::to_string((*random)() % 9).insert(0, 3, ' '));
        if ((*random)() % 3 == 0) line.insert(line.size() - 1, (*random)() % 200, 'r');
        map += line;
        break;
      }
      case 2: {
        std::string name = "_name_" + std::string((*random)() % 150, 'n');
        // A byte at either end of the printable range, or just outside it.
        if ((*random)() % 2) {
          name.insert(1 + (*random)() % name.size(), 1,
                      "\x00\t\x1f \x7e\x7f\x80\xff"[(*random)() % 8]);
        }
        map += std::string((*random)() % 100, ' ') + name + "\n";
        break;
      }
      case 3: map += "  _v\tcomment\r\n"; break;
      case 4: {
        std::string odd((*random)() % 90, 'x');
        for (char& c : odd) c = "ab \r\n\x80_"[(*random)() % 8];
        map += odd;
        break;
      }
      default: map += (*random)() % 2 ? "\r" : "\n"; break;
    }
  }
  if ((*random)() % 10 == 0) map.insert((*random)() % (map.size() + 1), "\x1a");
  return map;
}

TEST(ScanMapTest, EveryBufferSizeAgreesWithPlainReading) {
  std::mt19937 random(21);
  const size_t buffers[] = {64, 65, 66, 71, 100, 127, 128, 257, 4096};
  const size_t chunks[] = {1, 3, 64, SIZE_MAX};
  for (int round = 0; round < 600; ++round) {
    const std::string map = random_map(&random);
    ConversionSettings settings;
    settings.type_code_other = 9;
    settings.line_limit = round % 7 == 0 ? 5 : 20000;
    // A window that takes every address, or one that reads each.
    if (round % 4 == 1) settings.window_end = 0xFFFFFFFE;
    // Entries of the names the map may hold, longer ones too.
    std::string exclusions = round % 2 ? "v\tcomment\nname_nnn\n" : "";
    if (round % 3 == 0) exclusions += "name_" + std::string(100, 'n') + "\n";
    const Outcome expected = plain_convert(map, settings, exclusions);
    for (size_t buffer : buffers) {
      for (size_t chunk : chunks) {
        for (bool seekable : {true, false}) {
          // The list's buffer too small for most lines, and large enough for all.
          const size_t list_buffer = chunk == 3 ? 64 : VariableList::kDefaultBufferSize;
          const Outcome got =
              convert(map, settings, exclusions, buffer, chunk, seekable, list_buffer);
          ASSERT_EQ(expected.result, got.result)
              << "map \"" << map << "\" buffer " << buffer << " chunk " << chunk;
          // After a refusal the list is cut back: what it holds does not count.
          if (got.result != Status::kOk) continue;
          ASSERT_EQ(expected.list, got.list) << "map \"" << map << "\" buffer " << buffer
                                             << " chunk " << chunk << " seekable " << seekable;
        }
      }
    }
  }
}

// Maps of hundreds of data lines, whose look-ups wait in batches: batches
// cut by a refill of the buffer, by a name line that came in parts, by the
// map's end and by the line limit, each against the plain reading.
TEST(ScanMapTest, BatchesOfDataLinesAgreeWithPlainReading) {
  std::mt19937 random(23);
  for (int round = 0; round < 60; ++round) {
    std::string map = "*** Symbol List ***\n";
    std::string exclusions;
    const int symbols = 1 + static_cast<int>(random() % 300);
    for (int i = 0; i < symbols; ++i) {
      const std::string name = "g_var_" + std::to_string(i) + std::string(random() % 40, 'x');
      if (random() % 9 == 0) {
        map += random_map(&random);
      } else if (random() % 7 == 0) {
        map += std::string(random() % 3, ' ') + "\n";  // a name line without a name
      } else {
        map += "  _" + name + (random() % 2 ? "\r\n" : "\n");
      }
      map +=
          data_line("0000" + std::to_string(1000 + i % 9000), "   " + std::to_string(random() % 5));
      if (random() % 3 == 0) exclusions += name + "\n";
    }
    ConversionSettings settings;
    const uint32_t lines = 2 * static_cast<uint32_t>(symbols);
    settings.line_limit = round % 5 == 0 ? 1 + static_cast<uint32_t>(random() % lines) : 20000;
    if (round % 4 == 1) settings.window_end = 0xFFFFFFFE;
    const Outcome expected = plain_convert(map, settings, exclusions);
    for (size_t buffer : {64, 100, 257, 4096, 65536}) {
      const Outcome got = convert(map, settings, exclusions, buffer, SIZE_MAX, true,
                                  VariableList::kDefaultBufferSize);
      ASSERT_EQ(expected.result, got.result) << "round " << round << " buffer " << buffer;
      if (got.result != Status::kOk) continue;
      ASSERT_EQ(expected.list, got.list) << "round " << round << " buffer " << buffer;
    }
  }
}

// Boundaries placed on purpose: a CR at the end of one buffer and its LF at
// the start of the next, 1A right at a boundary, a name line and a data line
// each longer than the buffer.
TEST(ScanMapTest, LinesAcrossBufferBoundaries) {
  const std::string data = data_line("0000fe00", "0002");
  const std::string name_line = "  _counter\r\n";
  struct Row {
    std::string map;
    std::string list;
  } rows[] = {
      {name_line + data, "0000fe00,counter(2),0\r\n"},
      {name_line + data + "\x1a" + name_line + data, "0000fe00,counter(2),0\r\n"},
      {"  _" + std::string(5000, 'q') + "\n" + data,
       "0000fe00," + std::string(5000, 'q') + "(2),0\r\n"},
      {std::string(5000, ' ') + "_counter\n" + data, "0000fe00,counter(2),0\r\n"},
      {name_line + data.substr(0, data.size() - 1) + std::string(5000, 'z') + "\r\n",
       "0000fe00,counter(2),0\r\n"},
      {"  _a\r\r\n" + data, "0000fe00,a(2),0\r\n"},
  };
  for (const Row& row : rows) {
    // Every buffer size that puts a boundary inside the first 130 bytes.
    for (size_t buffer = kMinMapBufferSize; buffer < 130; ++buffer) {
      for (bool seekable : {true, false}) {
        const Outcome got = convert(row.map, {}, "", buffer, SIZE_MAX, seekable);
        ASSERT_EQ(row.list, got.list) << "map \"" << row.map.substr(0, 80) << "\" buffer " << buffer
                                      << " seekable " << seekable;
      }
    }
  }
}

// A name far longer than the buffer is written whole, read again from the
// source; remove.def entries longer than the buffer still exclude.
TEST(ScanMapTest, LongNames) {
  const std::string long_name(300000, 'n');
  const std::string map = "  _" + long_name + "\n" + data_line("0000fe00", "0004") + "  _" +
                          long_name + "x\r\n" + data_line("0000fe04", "0004");
  for (bool seekable : {true, false}) {
    const Outcome listed = convert(map, {}, "", 4096, SIZE_MAX, seekable);
    std::string expected = "0000fe00," + long_name;
    expected += "(6),0\r\n0000fe04," + long_name + "x(6),0\r\n";
    EXPECT_EQ(expected, listed.list);
    const Outcome excluded = convert(map, {}, long_name + "\n", 4096, SIZE_MAX, seekable);
    EXPECT_EQ("0000fe04," + long_name + "x(6),0\r\n", excluded.list);
  }
}

// --- The map as the run reads it --------------------------------------

// Converts |map| as the run does: its first four bytes peeked to tell it
// from an ELF file, then scanned through the peeked source. The map comes
// in reads of at most |chunk| bytes, the first |good_reads| of which work,
// from a source that can be read at offsets or, as a pipe, cannot.
Outcome convert_peeked(const std::string& map, const std::string& exclusions, size_t buffer_size,
                       size_t chunk, bool seekable, int good_reads = INT_MAX) {
  test::ExclusionFile list;
  test::read_exclusions(exclusions, &list);
  test::StringSink sink;
  VariableList variables(&sink);
  test::FailingSource file(map, good_reads, chunk, seekable);
  PeekedSource source;
  if (!source.peek(&file, 4)) return {Status::kReadMap, ""};
  LineReader reader(buffer_size);
  const ConversionSettings settings;
  const Status status =
      scan_map(&source, &reader, settings.line_limit, Selection(settings, list), &variables);
  EXPECT_TRUE(variables.finish());
  return {status.code(), sink.text};
}

// A read that fails at any call, the first or one after many good ones, is
// a read error, whether the map can be read at offsets or not.
TEST(ScanMapTest, ReadErrorAtAnyCall) {
  const std::string map = "header\n  _counter\n" + data_line("0000fe00", "0002") + "  _" +
                          std::string(300, 'n') + "\n" + data_line("0000fe02", "0001") +
                          "  _last\r\n" + data_line("0000fe04", "0004");
  for (size_t buffer : {kMinMapBufferSize, size_t{100}, LineReader::kDefaultBufferSize}) {
    for (size_t chunk : {size_t{7}, size_t{64}, SIZE_MAX}) {
      for (bool seekable : {true, false}) {
        const std::string what = "buffer " + std::to_string(buffer) + ", chunk " +
                                 std::to_string(chunk) + ", seekable " + std::to_string(seekable);
        int good_reads = 0;
        for (;; ++good_reads) {
          const Outcome got = convert_peeked(map, "", buffer, chunk, seekable, good_reads);
          if (got.result == Status::kOk) {
            EXPECT_EQ("0000fe00,counter(2),0\r\n0000fe02," + std::string(300, 'n') +
                          "(0),0\r\n0000fe04,last(6),0\r\n",
                      got.list)
                << what;
            break;
          }
          ASSERT_EQ(Status::kReadMap, got.result) << what << ", " << good_reads << " good reads";
          ASSERT_LT(good_reads, 1000) << what;
        }
        // Every read counts: each that brings bytes, and the one that finds
        // the end.
        EXPECT_GE(static_cast<size_t>(good_reads), map.size() / std::min(chunk, buffer) + 1)
            << what;
      }
    }
  }
}

// Name lines longer than the buffer, of every kind of content, as the run
// reads them: through the peeked source, from a file and from a pipe, which
// cannot give a name again and so keeps it whole. The list is the plain
// reading's, with the entries that name each line and those that do not.
TEST(ScanMapTest, LongNameLinesThroughThePeekedSource) {
  const std::string x(3000, 'x');
  const std::string blanks(3000, ' ');
  struct Row {
    const char* what;
    std::string name_line;  // without its line end
  } rows[] = {
      {"a long name", "  _" + x},
      {"blanks alone", blanks},
      {"blanks and one byte", blanks + "_"},
      {"blanks and a short name", blanks + "_ab"},
      {"a tab early, printable bytes after it", "  _ab\t" + x},
      {"a tab late", "  _ab" + x + "\tcomment"},
      {"a tab right after the skipped byte", "  _\t" + x},
      {"a tab as the skipped byte", "\t" + x},
      {"a control byte early", "  _ab\x01" + x},
      {"7F early, which is written", "  _ab\x7f" + x},
      {"80 late", "  _" + x + "\x80" + x},
      {"a lone CR early", "  _ab\r" + x},
      {"a NUL byte early", std::string("  _ab\0", 6) + x},
  };
  const std::string data = data_line("0000fe00", "0002");
  for (const Row& row : rows) {
    // The line without its blanks: the skipped byte, then the key.
    const std::string rest =
        row.name_line.substr(std::min(row.name_line.find_first_not_of(' '), row.name_line.size()));
    const std::string entries[] = {
        "",
        rest.empty() ? "" : rest.substr(1) + "\n",                          // the key
        rest.size() < 3 ? "ab\n" : rest.substr(1, rest.size() - 2) + "\n",  // a byte short
        "\n",                                                               // the empty entry
        rest.size() < 4 ? "" : rest.substr(1, 2) + "\n",  // the start of the name written
    };
    for (const char* line_end : {"\n", "\r\n"}) {
      std::string map = "header\n" + row.name_line;
      map.append(line_end).append(data).append("  _next\n").append(data);
      for (const std::string& exclusions : entries) {
        const Outcome expected = plain_convert(map, {}, exclusions);
        for (size_t buffer : {kMinMapBufferSize, size_t{100}, size_t{4096}}) {
          for (size_t chunk : {size_t{5}, size_t{64}, SIZE_MAX}) {
            for (bool seekable : {true, false}) {
              const Outcome got = convert_peeked(map, exclusions, buffer, chunk, seekable);
              ASSERT_EQ(Status::kOk, got.result) << row.what;
              ASSERT_EQ(expected.list, got.list)
                  << row.what << ", entries \"" << exclusions.substr(0, 20) << "\" of "
                  << exclusions.size() << " bytes, buffer " << buffer << ", chunk " << chunk
                  << ", seekable " << seekable;
            }
          }
        }
      }
    }
  }
}

// A long name's rest is read again for its length alone: should the file
// have changed since, and the name's place now hold a longer printable
// run, the name written is still as long as the one first read.
TEST(ScanMapTest, ALongNameReadAgainKeepsItsLength) {
  class Changed : public MemorySource {
   public:
    using MemorySource::MemorySource;
    bool read_at(uint64_t offset, char* out, size_t capacity, size_t* count) override {
      *count =
          offset < size_ ? static_cast<size_t>(std::min<uint64_t>(capacity, size_ - offset)) : 0;
      std::fill(out, out + *count, 'y');
      return true;
    }
    uint64_t size_ = 0;
  };
  const std::string data = data_line("0000fe00", "0004");
  for (const size_t length : {size_t{2000}, size_t{10000}}) {
    const std::string map = "  _" + std::string(length, 'n') + "\n" + data;
    Changed source(map);
    source.size_ = map.size() + 100000;
    const ExclusionList none;
    test::StringSink sink;
    VariableList variables(&sink);
    LineReader reader(1024);
    ASSERT_EQ(Status::kOk,
              scan_map(&source, &reader, 20000, Selection({}, none), &variables).code())
        << "name of " << length << " bytes";
    ASSERT_TRUE(variables.finish());
    const size_t comma = sink.text.find(',');
    const size_t paren = sink.text.find('(');
    ASSERT_NE(std::string::npos, paren) << "name of " << length << " bytes";
    EXPECT_EQ(length, paren - comma - 1) << "name of " << length << " bytes";
    EXPECT_EQ('y', sink.text[paren - 1]) << "name of " << length << " bytes";
  }
}

TEST(ScanMapTest, ReadErrorWhenALongNameCannotBeReadAgain) {
  // A source whose bytes end before the name, as a file cut short while it
  // was read.
  class Shrinking : public MemorySource {
   public:
    using MemorySource::MemorySource;
    bool read_at(uint64_t, char*, size_t, size_t* count) override {
      *count = 0;
      return true;
    }
  };
  const std::string name_line = "  _" + std::string(10000, 'n') + "\n";
  const std::string data = data_line("0000fe00", "0004");
  // The data line in the buffer, and one longer than the buffer, in parts.
  const std::string long_data = data.substr(0, data.size() - 1) + std::string(2000, 'x') + "\n";
  for (const std::string& map : {name_line + data, name_line + long_data}) {
    Shrinking source(map);
    const ExclusionList none;
    test::StringSink sink;
    VariableList variables(&sink);
    LineReader reader(1024);
    EXPECT_EQ(Status::kReadMap,
              scan_map(&source, &reader, 20000, Selection({}, none), &variables).code())
        << "map of " << map.size() << " bytes";
  }
}

}  // namespace
}  // namespace varloom
