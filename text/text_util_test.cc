#include "text/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varloom {
namespace {

TEST(FindTextTest, Positions) {
  struct Row {
    std::string text, pattern;
    std::ptrdiff_t pos;
  } rows[] = {
      {"abc data ,g data ,g", "data ,g", 4},
      {"data ,", "data ,g", -1},
      {"xdata ,g", "data ,g", 1},
      {"", "", 0},
      {"abc", "", 0},
      {"", "a", -1},
      {"ab", "abc", -1},
      {std::string("a\0data ,g", 9), "data ,g", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.pos, find_text(row.text, row.pattern))
        << "text \"" << row.text << "\" pattern \"" << row.pattern << "\"";
  }
}

TEST(CopyWithoutLeadingBlanksTest, StripsOnlyBlanks) {
  EXPECT_EQ("_counter\n", copy_without_leading_blanks("   _counter\n"));
  EXPECT_EQ("\t_counter\n", copy_without_leading_blanks("\t_counter\n"));
  EXPECT_EQ("\n", copy_without_leading_blanks("    \n"));
  EXPECT_EQ("a b  \n", copy_without_leading_blanks("  a b  \n"));
  EXPECT_EQ("", copy_without_leading_blanks("   "));
  EXPECT_EQ("", copy_without_leading_blanks(""));
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  LineSplitter lines(text);
  std::string_view line;
  while (lines.next(&line)) out.emplace_back(line);
  return out;
}

TEST(LineSplitterTest, KeepsLineFeedsAndALastLineWithoutOne) {
  EXPECT_EQ((std::vector<std::string>{}), split(""));
  EXPECT_EQ((std::vector<std::string>{"\n"}), split("\n"));
  EXPECT_EQ((std::vector<std::string>{"a\n", "\n", "b"}), split("a\n\nb"));
  EXPECT_EQ((std::vector<std::string>{"a\r\n", "b\n"}), split("a\r\nb\n"));
  EXPECT_EQ((std::vector<std::string>{std::string("a\0b\n", 4)}), split(std::string("a\0b\n", 4)));
}

}  // namespace
}  // namespace varloom
