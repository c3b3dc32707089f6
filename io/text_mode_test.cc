#include "io/text_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace varloom {
namespace {

// A copy of |text| in an allocation of exactly its size, so that the
// sanitizers see any read past its end.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size()]);
  std::memcpy(bytes.get(), text.data(), text.size());
  return bytes;
}

std::vector<std::string> lines_of(const std::string& raw) {
  const std::unique_ptr<char[]> bytes = exact_copy(raw);
  std::vector<std::string> out;
  EXPECT_TRUE(for_each_text_line(bytes.get(), raw.size(), [&](std::string_view line) {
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

// The text-mode rules written plainly, a byte at a time.
std::vector<std::string> reference_lines(const std::string& raw) {
  std::string text = raw.substr(0, raw.find('\x1a'));
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i];
    if (text[i] == '\n') {
      out.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// Long texts cross the blocks that the scan reads at once, with line feeds,
// carriage returns and 1A at every position.
TEST(ForEachTextLineTest, AgreesWithPlainReading) {
  std::mt19937 random(3);
  const std::string alphabet = "ab \r\n\n\r\n";
  for (int round = 0; round < 5000; ++round) {
    std::string raw(random() % 300, 'x');
    for (char& c : raw) c = alphabet[random() % alphabet.size()];
    if (round % 5 == 0 && !raw.empty()) raw[random() % raw.size()] = '\x1a';
    EXPECT_EQ(reference_lines(raw), lines_of(raw)) << "raw \"" << raw << "\"";
  }
}

// The count of lines that sizes the exclusion index, against the lines
// found: texts of lines of one length, which put a line feed in the same
// byte of every block for thousands of blocks, and random ones.
TEST(CountTextLinesTest, AgreesWithTheLinesFound) {
  std::mt19937 random(19);
  std::vector<std::string> texts;
  for (size_t length = 1; length <= 70; ++length) {
    std::string line(length - 1, 'k');
    line += '\n';
    std::string text;
    for (int i = 0; i < 20000 / static_cast<int>(length) + 300; ++i) text += line;
    texts.push_back(text);
    texts.push_back(text + "last");
  }
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 5000, 'x');
    for (char& c : text) c = "ab\r\n\n"[random() % 5];
    if (round % 7 == 0 && !text.empty()) text[random() % text.size()] = '\x1a';
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::unique_ptr<char[]> bytes = exact_copy(text);
    char* const data = bytes.get();
    const size_t count = count_text_lines(data, text_end(data, text.size()));
    EXPECT_EQ(lines_of(text).size(), count) << "text of " << text.size() << " bytes";
  }
}

TEST(ForEachTextLineTest, StopsWhenAsked) {
  std::string raw = "a\nb\nc\n" + std::string(100, 'x') + "\n";
  int calls = 0;
  EXPECT_FALSE(
      for_each_text_line(&raw[0], raw.size(), [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(2, calls);
}

}  // namespace
}  // namespace varloom
