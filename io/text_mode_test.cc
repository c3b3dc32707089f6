#include "io/text_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varloom {
namespace {

std::vector<std::string> lines_of(std::string raw) {
  std::vector<std::string> out;
  EXPECT_TRUE(for_each_text_line(&raw[0], raw.size(), [&](std::string_view line) {
    out.emplace_back(line);
    return true;
  }));
  return out;
}

TEST(ForEachTextLineTest, Table) {
  using Lines = std::vector<std::string>;
  struct Row {
    std::string raw;
    Lines lines;
  } rows[] = {
      {"", {}},
      {"\n", {"\n"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\n\nb", {"a\n", "\n", "b"}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"\r\n\r\n", {"\n", "\n"}},
      {"a\r\r\n", {"a\r\n"}},
      {"a\rb\n", {"a\rb\n"}},
      {"a\r", {"a\r"}},
      {"\r", {"\r"}},
      {"a\nb\x1a"
       "c\n",
       {"a\n", "b"}},
      {"\x1a"
       "abc\n",
       {}},
      {"a\r\x1a\n", {"a\r"}},
      {"a\n\x1a", {"a\n"}},
      {std::string("a\0\r\nb", 5), {std::string("a\0\n", 3), "b"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.lines, lines_of(row.raw)) << "raw \"" << row.raw << "\"";
  }
}

}  // namespace
}  // namespace varloom
