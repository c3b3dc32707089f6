#include "io/text_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

TEST(ApplyTextModeTest, Table) {
  struct Row {
    std::string raw, text;
  } rows[] = {
      {"", ""},
      {"a\nb\n", "a\nb\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r\r\n", "a\r\n"},
      {"a\rb\n", "a\rb\n"},
      {"a\r", "a\r"},
      {"\r", "\r"},
      {"\r\n\r\n", "\n\n"},
      {"a\nb\x1a"
       "c\n",
       "a\nb"},
      {"\x1a"
       "abc",
       ""},
      {"a\r\x1a\n", "a\r"},
      {std::string("a\0\r\nb", 5), std::string("a\0\nb", 4)},
  };
  for (const Row& row : rows) {
    std::string bytes = row.raw;
    apply_text_mode(&bytes);
    EXPECT_EQ(row.text, bytes) << "raw \"" << row.raw << "\"";
  }
}

}  // namespace
}  // namespace varloom
