#include "io/text_mode.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace varloom {
namespace {

// The lines of |text| (no 1A in it), each without its line end, from a copy
// of exactly its size.
std::vector<std::string> lines_of(const std::string& text) {
  const std::unique_ptr<char[]> bytes = test::exact_copy(text);
  std::vector<std::string> out;
  EXPECT_TRUE(
      for_each_text_line(std::string_view(bytes.get(), text.size()), [&](std::string_view line) {
        out.emplace_back(line);
        return true;
      }));
  return out;
}

// The reference's lines without their line feeds.
std::vector<std::string> reference_keys(const std::string& text) {
  std::vector<std::string> out = test::reference_texts(text);
  for (std::string& line : out) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
  }
  return out;
}

TEST(ForEachTextLineTest, Table) {
  using Lines = std::vector<std::string>;
  struct Row {
    std::string text;
    Lines lines;
  } rows[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"a\r", {"a\r"}},
      {"\r", {"\r"}},
      {std::string("a\0\r\nb", 5), {std::string("a\0", 2), "b"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.lines, lines_of(row.text)) << "text \"" << row.text << "\"";
  }
}

// A text that starts with its line feed, inside bytes whose byte before it
// is a carriage return, as a part of a file read into memory is: that byte
// is none of the text's, and the first line is empty.
TEST(ForEachTextLineTest, ALineFeedAtTheTextsStart) {
  using Lines = std::vector<std::string>;
  const std::string bytes = "\r\n\nab\r\n";
  const struct Row {
    size_t start;
    Lines lines;
  } rows[] = {{1, {"", "", "ab"}}, {2, {"", "ab"}}};
  for (const Row& row : rows) {
    Lines lines;
    EXPECT_TRUE(
        for_each_text_line(std::string_view(bytes).substr(row.start), [&](std::string_view line) {
          lines.emplace_back(line);
          return true;
        }));
    EXPECT_EQ(row.lines, lines) << "from byte " << row.start;
  }
}

// Long texts cross the blocks that the scan reads at once, with line feeds
// and carriage returns at every position.
TEST(ForEachTextLineTest, AgreesWithPlainReading) {
  std::mt19937 random(3);
  const std::string alphabet = "ab \r\n\n\r\n";
  for (int round = 0; round < 5000; ++round) {
    std::string text(random() % 300, 'x');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    EXPECT_EQ(reference_keys(text), lines_of(text)) << "text \"" << text << "\"";
  }
  // Lines of one length put a line feed in the same byte of every block.
  for (size_t length = 1; length <= 70; ++length) {
    std::string text;
    for (int i = 0; i < 3000 / static_cast<int>(length) + 70; ++i) {
      text += std::string(length - 1, 'k') + "\n";
    }
    EXPECT_EQ(reference_keys(text), lines_of(text)) << "lines of " << length;
  }
}

TEST(ForEachTextLineTest, StopsWhenAsked) {
  const std::string text = "a\nb\nc\n" + std::string(100, 'x') + "\n";
  int calls = 0;
  EXPECT_FALSE(for_each_text_line(text, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(2, calls);
}

// Sources that end their text early, late or never: read up to the first
// 1A, in reads of every size, whatever size the file claims.
TEST(ReadTextTest, UpToTheFirst1A) {
  struct Row {
    std::string raw;
    std::string text;
  } rows[] = {
      {"", ""},
      {"flags\n", "flags\n"},
      {"flags\n\x1a", "flags\n"},
      {"flags\n\x1a"
       "after\n",
       "flags\n"},
      {"\x1a", ""},
      {"a\r\nb", "a\r\nb"},  // bytes as they are: the lines' rules come later
      {std::string(200000, 'z') + "\x1a" + "more", std::string(200000, 'z')},
  };
  for (const Row& row : rows) {
    for (size_t chunk : {size_t{1}, size_t{7}, SIZE_MAX}) {
      for (uint64_t hint :
           {uint64_t{0}, uint64_t{3}, uint64_t{row.raw.size()}, uint64_t{1} << 40}) {
        if (chunk == 1 && row.raw.size() > 1000) continue;
        MemorySource source(row.raw, chunk);
        Bytes text;
        ASSERT_TRUE(read_text(&source, hint, &text));
        EXPECT_EQ(row.text, std::string(view_of(text)))
            << "raw of " << row.raw.size() << " bytes, chunk " << chunk << ", hint " << hint;
      }
    }
  }
}

// A source that never ends, as /dev/urandom or a FIFO whose writer stays:
// read no further than the read that brings its 1A.
TEST(ReadTextTest, StopsAtThe1AOfAnEndlessSource) {
  class Endless : public ByteSource {
   public:
    bool read(char* buffer, size_t capacity, size_t* count) override {
      const std::string start = "flags\n\x1a";
      size_t n = 0;
      for (; n < capacity; ++n, ++sent) buffer[n] = sent < start.size() ? start[sent] : 'x';
      *count = n;
      ++reads;
      return true;
    }
    bool seekable() const override { return false; }
    bool read_at(uint64_t, char*, size_t, size_t*) override { return false; }
    size_t sent = 0;
    int reads = 0;
  } source;
  Bytes text;
  ASSERT_TRUE(read_text(&source, 0, &text));
  EXPECT_EQ("flags\n", std::string(view_of(text)));
  EXPECT_EQ(1, source.reads);
}

TEST(ReadTextTest, ReadError) {
  const std::string content(100, 'a');  // outlives the source, which keeps a view of it
  for (int good_reads : {0, 1, 5}) {
    test::FailingSource source(content, good_reads, 10);
    Bytes text;
    EXPECT_FALSE(read_text(&source, 100, &text)) << good_reads << " good reads";
  }
}

}  // namespace
}  // namespace varloom
