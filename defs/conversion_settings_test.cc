#include "defs/conversion_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

constexpr char kSixLines[] = "1:0\n2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n";

TEST(ReadSettingsTest, LineLimit) {
  struct Row {
    std::string seventh;
    uint32_t limit;  // 0: a line 7 format error
  } rows[] = {
      {"", 20000},
      {"L:20001\n", 20001},
      {"l:5", 5},
      {"L:   1000000000 lines\n", 1000000000},
      {"L:\t+42\n", 42},
      {"L:1000000001\n", 0},
      {"L:99999999999999999999\n", 0},
      {"L:0\n", 0},
      {"L:-1\n", 0},
      {"L:\n", 0},
      {"L:", 0},
      {"L:x5\n", 0},
      {"L:0x10\n", 0},  // read in base 10: 0, then x
      {"L5\n", 20000},  // not an L: line: ignored, as older converters do
      {"L\n", 20000},
      {"\n", 20000},
      {"anything\nL:5\n", 20000},
      {"M:5\n", 20000},
      {" L:5\n", 20000},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    std::string error;
    const bool ok = read_settings(kSixLines + row.seventh, &s, &error);
    EXPECT_EQ(row.limit != 0, ok) << "line 7 \"" << row.seventh << "\"";
    if (row.limit != 0) {
      EXPECT_EQ(row.limit, s.line_limit) << "line 7 \"" << row.seventh << "\"";
    } else {
      EXPECT_EQ("varloom.def line 7 format error.\n", error) << "line 7 \"" << row.seventh << "\"";
    }
  }
}

// A source that never ends, as /dev/zero: it must be read only as far as
// the lines that count.
class Endless : public ByteSource {
 public:
  Endless(std::string start, char fill) : start_(std::move(start)), fill_(fill) {}
  bool read(char* buffer, size_t capacity, size_t* count) override {
    size_t n = 0;
    for (; n < capacity && sent_ < start_.size(); ++n) buffer[n] = start_[sent_++];
    for (; n < capacity; ++n) buffer[n] = fill_;
    *count = n;
    total_ += n;
    if (total_ > (64u << 20)) ADD_FAILURE() << "read past 64 MiB";
    return total_ <= (64u << 20);
  }
  bool seekable() const override { return false; }
  bool read_at(uint64_t, char*, size_t, size_t*) override { return false; }

 private:
  std::string start_;
  char fill_;
  size_t sent_ = 0;
  size_t total_ = 0;
};

TEST(ReadSettingsTest, ReadsOnlyWhatCounts) {
  struct Row {
    std::string start;
    char fill;
    std::string error;
  } rows[] = {
      {"", '\0', "varloom.def line 1 format error.\n"},
      {std::string(kSixLines), 'x', ""},
      {std::string(kSixLines) + "L:7", 'z', ""},
      {std::string(kSixLines) + "L:7", '0', "varloom.def line 7 format error.\n"},
      {"1:5", '\n', "varloom.def line 2 format error.\n"},
  };
  for (const Row& row : rows) {
    Endless source(row.start, row.fill);
    LineReader reader(4096);
    ConversionSettings s;
    std::string error;
    const bool ok = read_settings(&source, &reader, &s, &error);
    EXPECT_EQ(row.error.empty(), ok) << "start \"" << row.start << "\" fill " << row.fill;
    EXPECT_EQ(row.error, error) << "start \"" << row.start << "\" fill " << row.fill;
  }
}

TEST(ReadSettingsTest, LongLinesAreReadNotStored) {
  ConversionSettings s;
  std::string error;
  const std::string text = "1:5" + std::string(100000, 'x') +
                           "\n2:2\n4:6\nX:0\nS:" + std::string(100000, ' ') +
                           "0x1000\nE:" + std::string(100000, '0') + "1fff" +
                           std::string(5000, ' ') + "\nL:" + std::string(70000, '0') + "30000\n";
  ASSERT_TRUE(read_settings(text, &s, &error)) << error;
  EXPECT_EQ(5, s.type_code_1);
  EXPECT_EQ(0x1000u, s.window_start);
  EXPECT_EQ(0x1FFFu, s.window_end);
  EXPECT_EQ(30000u, s.line_limit);
}

// Settings files read through buffers of every small size give the same
// settings and the same message as read at once: lines and values cut at
// every place.
TEST(ReadSettingsTest, EveryBufferSize) {
  std::mt19937 random(23);
  const char* const keys[] = {"1:", "2:", "4:", "X:", "s:", "E:", "L:"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int line = 0; line < 7; ++line) {
      text += random() % 20 == 0 ? "Q:" : keys[line];
      text += std::string(random() % 3, ' ');
      if (line < 4) {
        text += "0123A-:"[random() % 7];
      } else {
        text += std::to_string(random() % 70000);
      }
      text += std::string(random() % 4, 'z');
      text += random() % 2 ? "\r\n" : "\n";
    }
    text.resize(random() % (text.size() + 1));
    ConversionSettings whole;
    std::string whole_error;
    MemorySource source(text);
    LineReader reader;
    const bool whole_ok = read_settings(&source, &reader, &whole, &whole_error);
    for (size_t buffer = 2; buffer <= 24; ++buffer) {
      for (size_t chunk : {size_t{1}, size_t{5}, SIZE_MAX}) {
        ConversionSettings got;
        std::string error;
        MemorySource parts(text, chunk);
        LineReader small(buffer);
        ASSERT_EQ(whole_ok, read_settings(&parts, &small, &got, &error)) << text;
        ASSERT_EQ(whole_error, error) << text;
        ASSERT_EQ(whole.type_code_1, got.type_code_1) << text;
        ASSERT_EQ(whole.type_code_2, got.type_code_2) << text;
        ASSERT_EQ(whole.type_code_4, got.type_code_4) << text;
        ASSERT_EQ(whole.type_code_other, got.type_code_other) << text;
        ASSERT_EQ(whole.window_start, got.window_start) << text;
        ASSERT_EQ(whole.window_end, got.window_end) << text;
        ASSERT_EQ(whole.line_limit, got.line_limit) << text;
      }
    }
  }
}

TEST(ReadSettingsTest, ReadErrorBeforeTheLinesThatCount) {
  class Broken : public ByteSource {
   public:
    bool read(char*, size_t, size_t*) override { return false; }
    bool seekable() const override { return false; }
    bool read_at(uint64_t, char*, size_t, size_t*) override { return false; }
  } source;
  LineReader reader;
  ConversionSettings s;
  std::string error;
  EXPECT_FALSE(read_settings(&source, &reader, &s, &error));
  EXPECT_EQ("Fail to read varloom.def.\n", error);
}

}  // namespace
}  // namespace varloom
