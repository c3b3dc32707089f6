#include "defs/conversion_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

TEST(ReadSettingsTest, DefaultsWhenNothingIsRead) {
  const ConversionSettings s;
  EXPECT_EQ(0, s.type_code_1);
  EXPECT_EQ(2, s.type_code_2);
  EXPECT_EQ(6, s.type_code_4);
  EXPECT_EQ(0, s.type_code_other);
  EXPECT_EQ(0u, s.window_start);
  EXPECT_EQ(0xFFFFFFFFu, s.window_end);
}

TEST(ReadSettingsTest, ReadsAllSixValues) {
  ConversionSettings s;
  std::string error;
  ASSERT_TRUE(read_settings(
      std::string_view("1:3\n2:5 bytes\n4:9\nX:A\nS:1000\nE:1fff\nanything\n"), &s, &error));
  EXPECT_EQ(3, s.type_code_1);
  EXPECT_EQ(5, s.type_code_2);
  EXPECT_EQ(9, s.type_code_4);
  EXPECT_EQ(17, s.type_code_other);
  EXPECT_EQ(0x1000u, s.window_start);
  EXPECT_EQ(0x1FFFu, s.window_end);
}

TEST(ReadSettingsTest, LowerCaseKeysAndNoFinalLineFeed) {
  ConversionSettings s;
  std::string error;
  ASSERT_TRUE(read_settings(std::string_view("1:0\n2:2\n4:6\nx:3\ns:1000\ne:1fff"), &s, &error));
  EXPECT_EQ(3, s.type_code_other);
  EXPECT_EQ(0x1000u, s.window_start);
  EXPECT_EQ(0x1FFFu, s.window_end);
}

TEST(ReadSettingsTest, TypeCodeValues) {
  struct Row {
    std::string value_line;
    int code;
  } rows[] = {
      {"1:0\n", 0},       {"1:9\n", 9},       {"1:A\n", 17},      {"1:-\n", -3},
      {"1:\n", -38},      {"1:\r\n", -38},    {"1:\r\r\n", -35},  {"1:\x7f\n", 79},
      {"1:\x80\n", -176}, {"1:\xaf\n", -129}, {"1:\xb0\n", -128}, {"1:\xff\n", -49},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    std::string error;
    const std::string text = row.value_line + "2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n";
    ASSERT_TRUE(read_settings(std::string_view(text), &s, &error))
        << "line \"" << row.value_line << "\"";
    EXPECT_EQ(row.code, s.type_code_1) << "line \"" << row.value_line << "\"";
  }
}

TEST(ReadSettingsTest, WindowValues) {
  struct Row {
    std::string start_line;
    uint32_t start;
  } rows[] = {
      {"S: 0x0000FE00\n", 0xFE00},   {"S:\n", 0},
      {"S:123456789\n", 0xFFFFFFFF}, {"S:000000001\n", 1},
      {"S:-1\n", 0xFFFFFFFF},        {"S:zz\n", 0},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    std::string error;
    const std::string text = "1:0\n2:2\n4:6\nX:0\n" + row.start_line + "E:FFFFFFFF\n";
    ASSERT_TRUE(read_settings(std::string_view(text), &s, &error))
        << "line \"" << row.start_line << "\"";
    EXPECT_EQ(row.start, s.window_start) << "line \"" << row.start_line << "\"";
  }
}

TEST(ReadSettingsTest, FormatErrorsNameTheFirstBadLine) {
  struct Row {
    std::string text;
    int line;
  } rows[] = {
      {"", 1},
      {"\n", 1},
      {"x:0\n2:2\n4:6\nX:0\nS:0\nE:0\n", 1},
      {"1 :0\n2:2\n4:6\nX:0\nS:0\nE:0\n", 1},
      {"1\n", 1},
      {"1", 1},
      {" 1:0\n", 1},
      {"1:0\n", 2},
      {"1:0\n2;2\n4:6\nX:0\nS:0\nE:0\n", 2},
      {"1:0\n2:2\n3:6\nX:0\nS:0\nE:0\n", 3},
      {"1:0\n2:2\n4:6\nY:0\nS:0\nE:0\n", 4},
      {"1:0\n2:2\n4:6\nX:0\n5:0\nE:0\n", 5},
      {"1:0\n2:2\n4:6\nX:0\nS:0\n", 6},
      {"1:0\n2:2\n4:6\nX:0\nS:0\nE\n", 6},
      {"1:0\n2:2\n4:6\nX:0\nS:0\n\nE:0\n", 6},
      {"1:0\n2:2\n3:6\nY:0\n", 3},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    std::string error;
    EXPECT_FALSE(read_settings(std::string_view(row.text), &s, &error))
        << "text \"" << row.text << "\"";
    EXPECT_EQ("varloom.def line " + std::to_string(row.line) + " format error.\n", error)
        << "text \"" << row.text << "\"";
  }
}

}  // namespace
}  // namespace varloom
