#include "conversion/variable_list.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

std::string list_of(const std::string& name, uint32_t address, int type_code) {
  LineTable table;
  std::string error;
  EXPECT_TRUE(table.read(to_bytes("x\n"), &error));
  LineRecord& r = table.records()[0];
  r.name = name;
  r.address = address;
  r.type_code = type_code;
  r.selected = true;
  Bytes out;
  format_variable_list(table, &out);
  return std::string(view_of(out));
}

TEST(FormatVariableListTest, Lines) {
  struct Row {
    std::string name;
    uint32_t address;
    int type_code;
    std::string line;
  } rows[] = {
      {"_counter\n", 0xFE00, 2, "0000fe00,counter(2),0\r\n"},
      {"_counter", 0xFE00, 2, "0000fe00,counter(2),0\r\n"},
      {"_\n", 0xFE00, 2, "0000fe00,(2),0\r\n"},
      {"\n", 0, 0, "00000000,(0),0\r\n"},
      {"", 0, 0, "00000000,(0),0\r\n"},
      {"_my var  \n", 0xFFFFFFFF, 6, "ffffffff,my var  (6),0\r\n"},
      {"_counter\t; comment\n", 0xABCDEF01, -3, "abcdef01,counter(-3),0\r\n"},
      {"_a,\"b\"\n", 1, 79, "00000001,a,\"b\"(79),0\r\n"},
      {"_ab\x7f"
       "c\n",
       1, -176,
       "00000001,ab\x7f"
       "c(-176),0\r\n"},
      {"_ab\x80"
       "c\n",
       1, 0, "00000001,ab(0),0\r\n"},
      {"\xc3\xa9t\n", 1, 0, "00000001,(0),0\r\n"},
      {"\xe9t\n", 1, 0, "00000001,t(0),0\r\n"},
      {"_a\rb\n", 1, 0, "00000001,a(0),0\r\n"},
      {std::string("_a\0b\n", 5), 1, 0, "00000001,a(0),0\r\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.line, list_of(row.name, row.address, row.type_code))
        << "name \"" << row.name << "\"";
  }
}

// Names of every length up to a few words, with every byte value at every
// position, against the rule written plainly.
TEST(FormatVariableListTest, NamesOfEveryLengthAndByte) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string name;
        for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        name[at] = static_cast<char>(byte);
        std::string expected = "00000001,";
        for (size_t i = 1; i < name.size(); ++i) {
          const unsigned char c = static_cast<unsigned char>(name[i]);
          if (c < 0x20 || c > 0x7F) break;
          expected += name[i];
        }
        expected += "(0),0\r\n";
        ASSERT_EQ(expected, list_of(name, 1, 0))
            << "length " << length << ", byte " << byte << " at " << at;
      }
    }
  }
}

TEST(FormatVariableListTest, TypeCodes) {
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
    EXPECT_EQ("0000fe00,counter" + row.text + ",0\r\n", list_of("_counter\n", 0xFE00, row.code))
        << "type code " << row.code;
  }
}

TEST(FormatVariableListTest, OnlySelectedRecordsInTableOrder) {
  LineTable table;
  std::string error;
  ASSERT_TRUE(table.read(to_bytes("a\nb\nc\n"), &error));
  auto& records = table.records();
  records[0].name = "_first\n";
  records[0].selected = true;
  records[1].name = "_skipped\n";
  records[2].name = "_third\n";
  records[2].address = 0x10;
  records[2].selected = true;
  Bytes out;
  format_variable_list(table, &out);
  EXPECT_EQ("00000000,first(0),0\r\n00000010,third(0),0\r\n", view_of(out));

  for (auto& r : records) r.selected = false;
  out.clear();
  format_variable_list(table, &out);
  EXPECT_EQ("", view_of(out));
}

}  // namespace
}  // namespace varloom
