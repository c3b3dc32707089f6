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

// The padded form against the plain one: every number of blanks before
// every length of text, with blanks and other bytes in the padding after it.
TEST(CopyWithoutLeadingBlanksTest, PaddedAgreesWithThePlainForm) {
  for (size_t blanks = 0; blanks <= 40; ++blanks) {
    for (size_t rest = 0; rest <= 3; ++rest) {
      for (const char padding : {' ', 'x'}) {
        const std::string text = std::string(blanks, ' ') + std::string(rest, 'a');
        // The text, then 16 bytes that are not part of it.
        const std::string buffer = text + std::string(16, padding);
        const std::string_view view(buffer.data(), text.size());
        const std::string_view plain = copy_without_leading_blanks(view);
        const std::string_view padded = copy_without_leading_blanks_padded(view);
        EXPECT_EQ(plain.data(), padded.data()) << blanks << " blanks, then " << rest;
        EXPECT_EQ(plain.size(), padded.size()) << blanks << " blanks, then " << rest;
      }
    }
  }
}

}  // namespace
}  // namespace varloom
