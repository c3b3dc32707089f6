/*
 * Checks substring search against a table of rows, and blank stripping by direct comparisons.
 */
#include "text/text_util.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

// The row with a zero byte gives its length, 9, because a string made from the bare literal would
// end at that byte.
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

// A leading tab stops the strip at once, and blanks after the first other byte stay.
TEST(CopyWithoutLeadingBlanksTest, StripsOnlyBlanks) {
  EXPECT_EQ("_counter\n", copy_without_leading_blanks("   _counter\n"));
  EXPECT_EQ("\t_counter\n", copy_without_leading_blanks("\t_counter\n"));
  EXPECT_EQ("\n", copy_without_leading_blanks("    \n"));
  EXPECT_EQ("a b  \n", copy_without_leading_blanks("  a b  \n"));
  EXPECT_EQ("", copy_without_leading_blanks("   "));
  EXPECT_EQ("", copy_without_leading_blanks(""));
}

}  // namespace
}  // namespace varloom
