#include "conversion/variable_list.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

std::string list_of(const std::string& name, uint32_t address, int type_code) {
  const ConversionSettings settings;
  const ExclusionList none;
  VariableList list(settings, none);
  list.add(address, name, type_code);
  return std::string(list.text());
}

TEST(VariableListTest, Lines) {
  struct Row {
    std::string name;  // as handed over: the name line without blanks and first byte
    uint32_t address;
    int type_code;
    std::string line;
  } rows[] = {
      {"counter\n", 0xFE00, 2, "0000fe00,counter(2),0\r\n"},
      {"counter", 0xFE00, 2, "0000fe00,counter(2),0\r\n"},
      {"\n", 0xFE00, 2, "0000fe00,(2),0\r\n"},
      {"", 0, 0, "00000000,(0),0\r\n"},
      {"my var  \n", 0xFFFFFFFF, 6, "ffffffff,my var  (6),0\r\n"},
      {"counter\t; comment\n", 0xABCDEF01, -3, "abcdef01,counter(-3),0\r\n"},
      {"a,\"b\"\n", 1, 79, "00000001,a,\"b\"(79),0\r\n"},
      {"ab\x7f"
       "c\n",
       1, -176,
       "00000001,ab\x7f"
       "c(-176),0\r\n"},
      {"ab\x80"
       "c\n",
       1, 0, "00000001,ab(0),0\r\n"},
      {"\xa9t\n", 1, 0, "00000001,(0),0\r\n"},
      {"a\rb\n", 1, 0, "00000001,a(0),0\r\n"},
      {std::string("a\0b\n", 4), 1, 0, "00000001,a(0),0\r\n"},
      {"a\x1f"
       "b\n",
       1, 0, "00000001,a(0),0\r\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.line, list_of(row.name, row.address, row.type_code))
        << "name \"" << row.name << "\"";
  }
}

// The name as written, by the rule written plainly.
std::string plain_name(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7F) break;
    out += c;
  }
  return out;
}

// Names of every length up to a few words, with every byte value at every
// position, against the rule written plainly.
TEST(VariableListTest, NamesOfEveryLengthAndByte) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string name;
        for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        name[at] = static_cast<char>(byte);
        ASSERT_EQ("00000001," + plain_name(name) + "(0),0\r\n", list_of(name, 1, 0))
            << "length " << length << ", byte " << byte << " at " << at;
      }
    }
  }
}

// A name in parts, split at every position, gives the line of the whole.
TEST(VariableListTest, NameInParts) {
  const ConversionSettings settings;
  const ExclusionList none;
  const std::string names[] = {"g_motor_state_speed_limit_max\n", "short", "ab\x80zzzzzzzzzzzz",
                               std::string(100, 'n') + "\t"};
  for (const std::string& name : names) {
    for (size_t split = 0; split <= name.size(); ++split) {
      VariableList list(settings, none);
      list.begin_line(0xFE00);
      const bool whole = list.add_name(name.substr(0, split));
      if (whole) list.add_name(name.substr(split));
      list.end_line(-12);
      EXPECT_EQ("0000fe00," + plain_name(name) + "(-12),0\r\n", list.text())
          << "name \"" << name << "\" split at " << split;
    }
  }
}

TEST(VariableListTest, TypeCodes) {
  struct Row {
    int code;
    std::string text;
  } rows[] = {
      {0, "(0)"},
      {9, "(9)"},
      {10, "(10)"},
      {79, "(79)"},
      {99, "(99)"},
      {100, "(100)"},
      {-1, "(-1)"},
      {-9, "(-9)"},
      {-10, "(-10)"},
      {-49, "(-49)"},
      {-101, "(-101)"},
      {-176, "(-176)"},
      {123456, "(123456)"},
      {-2147483647 - 1, "(-2147483648)"},
      {2147483647, "(2147483647)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ("0000fe00,counter" + row.text + ",0\r\n", list_of("counter\n", 0xFE00, row.code))
        << "type code " << row.code;
  }
}

TEST(VariableListTest, TypeCodeBySize) {
  ConversionSettings settings;
  settings.type_code_1 = 11;
  settings.type_code_2 = 12;
  settings.type_code_4 = 14;
  settings.type_code_other = -176;
  const ExclusionList none;
  const VariableList list(settings, none);
  struct Row {
    uint32_t size;
    int code;
  } rows[] = {
      {0, -176},   {1, 11},         {2, 12},         {3, -176},          {4, 14},
      {5, -176},   {6, -176},       {7, -176},       {8, -176},          {16, -176},
      {256, -176}, {0x10001, -176}, {0x10002, -176}, {0xFFFFFFFF, -176},
  };
  for (const Row& row : rows) EXPECT_EQ(row.code, list.type_code(row.size)) << "size " << row.size;
}

TEST(VariableListTest, Window) {
  ConversionSettings settings;
  settings.window_start = 0x1000;
  settings.window_end = 0x1FFF;
  const ExclusionList none;
  const VariableList list(settings, none);
  struct Row {
    uint32_t address;
    bool in;
  } rows[] = {{0, false},     {0xFFF, false},  {0x1000, true},     {0x1800, true},
              {0x1FFF, true}, {0x2000, false}, {0xFFFFFFFF, false}};
  for (const Row& row : rows) EXPECT_EQ(row.in, list.in_window(row.address)) << row.address;
}

TEST(VariableListTest, LinesInOrderAndNothingWithoutVariables) {
  const ConversionSettings settings;
  const ExclusionList none;
  VariableList list(settings, none);
  EXPECT_EQ("", list.text());
  list.add(0, "first\n", 0);
  list.add(0x10, "third\n", 0);
  EXPECT_EQ("00000000,first(0),0\r\n00000010,third(0),0\r\n", list.text());
}

// A list far larger than its first room grows without losing a byte.
// A list reserved to every small size, so that a line written past the room
// it asked for lands outside the allocation, where the sanitizers see it.
TEST(VariableListTest, EveryLineFormAfterEveryReserveSize) {
  const ConversionSettings settings;
  const ExclusionList none;
  for (size_t reserved = 1; reserved <= 80; ++reserved) {
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
      const std::string name(length, 'v');
      for (int code : {-176, 5, 207}) {
        const std::string line = "deadbeef," + name + "(" + std::to_string(code) + "),0\r\n";
        VariableList whole(settings, none);
        whole.reserve(reserved);
        whole.add(0xDEADBEEF, name + "\n", code);
        EXPECT_EQ(line, whole.text()) << "reserved " << reserved << ", length " << length;

        VariableList parts(settings, none);
        parts.reserve(reserved);
        parts.begin_line(0xDEADBEEF);
        parts.add_name(name);
        parts.end_line(code);
        EXPECT_EQ(line, parts.text()) << "reserved " << reserved << ", length " << length;
      }
    }
  }
}

TEST(VariableListTest, Grows) {
  const ConversionSettings settings;
  const ExclusionList none;
  VariableList list(settings, none);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "variable_" + std::string(static_cast<size_t>(i % 70), 'x');
    list.add(static_cast<uint32_t>(i), name + "\n", i % 13 - 6);
    char address[16];
    std::snprintf(address, sizeof(address), "%08x,", i);
    expected += address + name + "(" + std::to_string(i % 13 - 6) + "),0\r\n";
  }
  EXPECT_EQ(expected, list.text());
}

}  // namespace
}  // namespace varloom
