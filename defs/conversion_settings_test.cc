#include "defs/conversion_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/testutil.h"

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
  // The text " bytes" is skipped because a type code is complete after one byte. "A" is 65, and 65
  // - 48 gives 17. The seventh line has "n" where a colon would have to be, so it ends the reading
  // without an error.
  ASSERT_TRUE(
      test::read_settings_text("1:3\n2:5 bytes\n4:9\nX:A\nS:1000\nE:1fff\nanything\n", &s).ok());
  EXPECT_EQ(3, s.type_code_1);
  EXPECT_EQ(5, s.type_code_2);
  EXPECT_EQ(9, s.type_code_4);
  EXPECT_EQ(17, s.type_code_other);
  EXPECT_EQ(0x1000u, s.window_start);
  EXPECT_EQ(0x1FFFu, s.window_end);
}

// With no line feed at the end, the window's end is stored when the file's end closes the line.
// That also counts the sixth line as read, without which the file would be refused as lacking it.
TEST(ReadSettingsTest, LowerCaseKeysAndNoFinalLineFeed) {
  ConversionSettings s;
  ASSERT_TRUE(test::read_settings_text("1:0\n2:2\n4:6\nx:3\ns:1000\ne:1fff", &s).ok());
  EXPECT_EQ(3, s.type_code_other);
  EXPECT_EQ(0x1000u, s.window_start);
  EXPECT_EQ(0x1FFFu, s.window_end);
}

// Bytes from 0x80 up count as negative: 0x80 is -128, and -128 - 48 gives -176, while 0xff is -1
// and gives -49. An empty value takes the line feed itself, 10 - 48 = -38. One carriage return
// before the line feed belongs to the line's end, so "\r\n" gives -38 too; with two of them the
// first is the value, 13 - 48 = -35.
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
    const std::string text = row.value_line + "2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n";
    ASSERT_TRUE(test::read_settings_text(text, &s).ok()) << "line \"" << row.value_line << "\"";
    EXPECT_EQ(row.code, s.type_code_1) << "line \"" << row.value_line << "\"";
  }
}

// No value makes a window line an error. Nine significant hex digits do not fit 32 bits and give
// the largest value, while leading zeros do not count towards that. "-1" wraps round to
// 0xFFFFFFFF, and text without digits gives 0.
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
    const std::string text = "1:0\n2:2\n4:6\nX:0\n" + row.start_line + "E:FFFFFFFF\n";
    ASSERT_TRUE(test::read_settings_text(text, &s).ok()) << "line \"" << row.start_line << "\"";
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
      // Keys that a case rule misapplied would take: a digit plus the
      // distance from "A" to "a" (Q, R, T), lower-case letters where only a
      // digit counts, and a letter minus that distance (8, 3, %).
      {"Q:0\n2:2\n4:6\nX:0\nS:0\nE:0\n", 1},
      {"q:0\n2:2\n4:6\nX:0\nS:0\nE:0\n", 1},
      {"1:0\nR:2\n4:6\nX:0\nS:0\nE:0\n", 2},
      {"1:0\nr:2\n4:6\nX:0\nS:0\nE:0\n", 2},
      {"1:0\n2:2\nT:6\nX:0\nS:0\nE:0\n", 3},
      {"1:0\n2:2\nt:6\nX:0\nS:0\nE:0\n", 3},
      {"1:0\n2:2\n4:6\n8:0\nS:0\nE:0\n", 4},
      {"1:0\n2:2\n4:6\nX:0\n3:0\nE:0\n", 5},
      {"1:0\n2:2\n4:6\nX:0\nS:0\n%:0\n", 6},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    const Status status = test::read_settings_text(row.text, &s);
    EXPECT_EQ(Status::kSettingsFormat, status.code()) << "text \"" << row.text << "\"";
    EXPECT_EQ(row.line, status.line()) << "text \"" << row.text << "\"";
  }
}

// These lines repeat the default type codes and window, so a change seen after parsing comes from
// the text appended to them.
constexpr char kSixLines[] = "1:0\n2:2\n4:6\nX:0\nS:0\nE:FFFFFFFF\n";

// Option lines: a line limit and an element count, in either order.
TEST(ReadSettingsTest, OptionalLines) {
  // In rows with an error line the last three columns are fillers and are not compared. The
  // 20-digit count cannot overflow: the limit is checked after each digit, so the parser gives up
  // on the first digit that takes the value above 1000000000.
  struct Row {
    std::string optional;
    int error_line;  // 0: accepted
    uint32_t limit;
    bool members;
    uint32_t max_elements;
  } rows[] = {
      {"", 0, 20000, false, 0},
      {"L:20001\n", 0, 20001, false, 0},
      {"l:5", 0, 5, false, 0},
      {"L:   1000000000 lines\n", 0, 1000000000, false, 0},
      {"L:\t42\n", 0, 42, false, 0},
      {"L:0042\n", 0, 42, false, 0},
      {"L:1000000001\n", 7, 0, false, 0},
      {"L:99999999999999999999\n", 7, 0, false, 0},
      {"L:0\n", 7, 0, false, 0},
      {"L:-1\n", 7, 0, false, 0},
      {"L:-4294966296\n", 7, 0, false, 0},  // a sign is no digit
      {"L:+5\n", 7, 0, false, 0},
      {"L: +5\n", 7, 0, false, 0},
      {"L:\n", 7, 0, false, 0},
      {"L:", 7, 0, false, 0},
      {"L:x5\n", 7, 0, false, 0},
      {"L:0x10\n", 7, 0, false, 0},     // read in base 10: 0, then x
      {"L:5 and 9\n", 0, 5, false, 0},  // digits after the count's end are text
      {"L:12x34\n", 0, 12, false, 0},
      {"L:7\t8\r\n", 0, 7, false, 0},
      {"L5\n", 0, 20000, false, 0},  // not an L: line: ignored, as older converters do
      {"L\n", 0, 20000, false, 0},
      {"\n", 0, 20000, false, 0},
      {"anything\nL:5\n", 0, 20000, false, 0},
      {" L:5\n", 0, 20000, false, 0},
      {"M:5\n", 0, 20000, true, 5},
      {"m:0\n", 0, 20000, true, 0},
      {"M:65535\n", 0, 20000, true, 65535},
      {"M:  000016 elements\r\n", 0, 20000, true, 16},
      {"M:65536\n", 7, 0, false, 0},
      {"M:\n", 7, 0, false, 0},
      {"M:-1\n", 7, 0, false, 0},
      {"M:+1\n", 7, 0, false, 0},
      {"M:x\n", 7, 0, false, 0},
      {"M5\n", 0, 20000, false, 0},
      {"M:5 and 9\n", 0, 20000, true, 5},
      {"L:30000 9\nM:8 9\n", 0, 30000, true, 8},
      // Keys next to L and M, and each minus the distance from "A" to "a"
      // (",", "-"): no count line, so ignored.
      {",:5\n", 0, 20000, false, 0},
      {"-:5\n", 0, 20000, false, 0},
      {"K:5\n", 0, 20000, false, 0},
      {"N:5\n", 0, 20000, false, 0},
      {"L:30000\n-:5\n", 0, 30000, false, 0},
      {"M:8\n,:5\n", 0, 20000, true, 8},
      {"L:30000\nM:8\n", 0, 30000, true, 8},
      {"M:8\nl:30000", 0, 30000, true, 8},
      {"L:30000\nL:5\n", 8, 0, false, 0},  // the same key twice
      {"M:8\nm:9\n", 8, 0, false, 0},
      {"L:30000\nM:65536\n", 8, 0, false, 0},
      {"L:30000\nM:\n", 8, 0, false, 0},
      {"M:8\nL:0\n", 8, 0, false, 0},
      {"L:30000\nanything\nM:8\n", 0, 30000, false, 0},  // line 8 ignored
      {"L:30000\n\nM:8\n", 0, 30000, false, 0},
      {"L:30000\nM8\n", 0, 30000, false, 0},
      {"anything\nM:8\n", 0, 20000, false, 0},              // line 7 ignored: no line 8
      {"L:30000\nM:8\nM:9\nL:1\nrubbish", 9, 0, false, 0},  // M: again, on line 9
      {"L:30000\nM:8\nrubbish\nM:9\n", 0, 30000, true, 8},
      {"L:30000 rubbish\nM:8 rubbish\n", 0, 30000, true, 8},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    const Status status = test::read_settings_text(kSixLines + row.optional, &s);
    // Refused rows check the status alone, since a failure does not undo earlier lines: after
    // "L:30000\nM:65536\n" the limit of 30000 is still stored.
    if (row.error_line == 0) {
      ASSERT_TRUE(status.ok()) << "lines \"" << row.optional << "\"";
      EXPECT_EQ(row.limit, s.line_limit) << "lines \"" << row.optional << "\"";
      EXPECT_EQ(row.members, s.list_members) << "lines \"" << row.optional << "\"";
      EXPECT_EQ(row.max_elements, s.max_elements) << "lines \"" << row.optional << "\"";
    } else {
      EXPECT_EQ(Status::kSettingsFormat, status.code()) << "lines \"" << row.optional << "\"";
      EXPECT_EQ(row.error_line, status.line()) << "lines \"" << row.optional << "\"";
    }
  }
}

// Option lines of type codes by kind: F: and D: one byte, I: three, each
// read as the type codes of lines 1 to 4 are, and each there in full.
TEST(ReadSettingsTest, KindCodeLines) {
  // A signed byte minus 48 lies between -176 and 79, so 1000 can't be mistaken for a code that was
  // read.
  constexpr int kUnset = 1000;
  struct Row {
    std::string optional;
    int error_line;  // 0: accepted
    int float_4, float_8, signed_1, signed_2, signed_4;
  } rows[] = {
      {"", 0, kUnset, kUnset, kUnset, kUnset, kUnset},
      {"F:8\n", 0, 8, kUnset, kUnset, kUnset, kUnset},
      {"f:8", 0, 8, kUnset, kUnset, kUnset, kUnset},
      {"D:9 doubles\n", 0, kUnset, 9, kUnset, kUnset, kUnset},
      {"d:A\n", 0, kUnset, 17, kUnset, kUnset, kUnset},
      {"I:137\n", 0, kUnset, kUnset, 1, 3, 7},
      {"i:137", 0, kUnset, kUnset, 1, 3, 7},
      {"I:-\x80\xff and more\n", 0, kUnset, kUnset, -3, -176, -49},
      {"I: 13\n", 0, kUnset, kUnset, -16, 1, 3},  // the third byte is the first code
      {"F:\r\r\n", 0, -35, kUnset, kUnset, kUnset, kUnset},
      {"F:\n", 7, 0, 0, 0, 0, 0},  // no byte before the line's end
      {"F:\r\n", 7, 0, 0, 0, 0, 0},
      {"F:", 7, 0, 0, 0, 0, 0},
      {"D:\n", 7, 0, 0, 0, 0, 0},
      {"I:13\n", 7, 0, 0, 0, 0, 0},
      {"I:13", 7, 0, 0, 0, 0, 0},
      {"I:\n", 7, 0, 0, 0, 0, 0},
      {"F8\n", 0, kUnset, kUnset, kUnset, kUnset, kUnset},  // no colon: ignored, the end
      {" F:8\n", 0, kUnset, kUnset, kUnset, kUnset, kUnset},
      {"G:8\n", 0, kUnset, kUnset, kUnset, kUnset, kUnset},
      {"L:5\nF:8\nM:2\nI:123\nD:4\n", 0, 8, 4, 1, 2, 3},
      {"I:123\nD:4\nm:2\nf:8\nl:5\n", 0, 8, 4, 1, 2, 3},
      {"L:5\nF:8\nM:2\nI:123\nD:4\nF:9\n", 0, 8, 4, 1, 2, 3},  // nothing after five
      {"F:8\nf:9\n", 8, 0, 0, 0, 0, 0},                        // a key twice
      {"F:8\nD:4\nd:5\n", 9, 0, 0, 0, 0, 0},
      {"I:123\nL:5\nM:2\nF:8\ni:456\n", 11, 0, 0, 0, 0, 0},
      {"F:8\nD:\n", 8, 0, 0, 0, 0, 0},
      {"F:8\nrubbish\nD:4\n", 0, 8, kUnset, kUnset, kUnset, kUnset},
      {"F:8\n\nD:4\n", 0, 8, kUnset, kUnset, kUnset, kUnset},
  };
  for (const Row& row : rows) {
    ConversionSettings s;
    const Status status = test::read_settings_text(kSixLines + row.optional, &s);
    if (row.error_line != 0) {
      EXPECT_EQ(Status::kSettingsFormat, status.code()) << "lines \"" << row.optional << "\"";
      EXPECT_EQ(row.error_line, status.line()) << "lines \"" << row.optional << "\"";
      continue;
    }
    ASSERT_TRUE(status.ok()) << "lines \"" << row.optional << "\"";
    const int expected[] = {row.float_4, row.float_8, row.signed_1, row.signed_2, row.signed_4};
    const KindCode got[] = {s.float_4, s.float_8, s.signed_1, s.signed_2, s.signed_4};
    for (size_t i = 0; i < 5; ++i) {
      // The flag is compared first, because an absent line leaves the code at 0, which a line such
      // as "F:0" could also give.
      EXPECT_EQ(expected[i] != kUnset, got[i].set)
          << "lines \"" << row.optional << "\", code " << i;
      if (got[i].set) {
        EXPECT_EQ(expected[i], got[i].code) << "lines \"" << row.optional << "\", code " << i;
      }
    }
    // One I: line sets all three signed codes, so signed_1 stands for them here. The rows have no
    // column for M:, so its part is taken from the parsed settings.
    EXPECT_EQ(
        row.float_4 != kUnset || row.float_8 != kUnset || row.signed_1 != kUnset || s.list_members,
        s.reads_debug_information())
        << "lines \"" << row.optional << "\"";
  }
}

// A source that never ends, as /dev/zero: it must be read only as far as
// the lines that count.
class Endless : public ByteSource {
 public:
  Endless(std::string start, char fill) : start_(std::move(start)), fill_(fill) {}
  // Fills the whole buffer on each call, so a short or empty read never hints at an end. The
  // position in the start text is kept between calls, which lets that text span several reads
  // before the fill begins.
  bool read(char* buffer, size_t capacity, size_t* count) override {
    size_t n = 0;
    for (; n < capacity && sent_ < start_.size(); ++n) buffer[n] = start_[sent_++];
    for (; n < capacity; ++n) buffer[n] = fill_;
    *count = n;
    total_ += n;
    // Without this cap a parser that failed to stop would hang the test. Past 64 MiB the test is
    // marked as failed, and the false result reports a read error.
    if (total_ > (64u << 20)) ADD_FAILURE() << "read past 64 MiB";
    return total_ <= (64u << 20);
  }
  // With seeking and positioned reads both refused, the settings must be parsed from forward reads
  // alone.
  bool seekable() const override { return false; }
  bool read_at(uint64_t, char*, size_t, size_t*) override { return false; }

 private:
  std::string start_;
  char fill_;
  // Next byte of start_ to hand out; it stays at the text's length once the fill has begun.
  size_t sent_ = 0;
  // Bytes handed out so far, start text and fill together.
  size_t total_ = 0;
};

// The fill decides how each text goes on. After "L:7" zeros make the count grow until 7000000000
// passes the limit, and after "M:" the fifth 9 makes 99999, above 65535. Line feeds close a
// finished line, and the empty line after it ends the reading. When all five options are there,
// the last code byte ends it before any fill is looked at.
TEST(ReadSettingsTest, ReadsOnlyWhatCounts) {
  struct Row {
    std::string start;
    char fill;
    int error_line;  // 0: accepted
  } rows[] = {
      {"", '\0', 1},
      {std::string(kSixLines), 'x', 0},
      {std::string(kSixLines) + "L:7\n", 'z', 0},
      {std::string(kSixLines) + "L:7\nM:3\nF:1\nD:2\nI:345", 'x', 0},
      {std::string(kSixLines) + "I:345\nM:3\nd:2\nL:7\nf:1", ' ', 0},
      {std::string(kSixLines) + "L:7\nM:3", '\n', 0},
      {std::string(kSixLines) + "F:1", '\n', 0},
      {std::string(kSixLines) + "L:7", '0', 7},
      {std::string(kSixLines) + "L:7\nM:", '9', 8},
      {std::string(kSixLines) + "L:7\nM:3\nF:1\nD:2\nI:", '\n', 11},
      {"1:5", '\n', 2},
  };
  for (const Row& row : rows) {
    Endless source(row.start, row.fill);
    LineReader reader(4096);
    ConversionSettings s;
    const Status status = read_settings(&source, &reader, &s);
    EXPECT_EQ(row.error_line == 0 ? Status::kOk : Status::kSettingsFormat, status.code())
        << "start \"" << row.start << "\" fill " << row.fill;
    // An accepted file is expected to carry line number 0, which is why 0 can mark acceptance in
    // the rows.
    EXPECT_EQ(row.error_line, status.line()) << "start \"" << row.start << "\" fill " << row.fill;
  }
}

// Each long run sits where the parser has to keep its state across many parts: text after a value,
// white space before a number, and leading zeros. The 70000 zeros before 30000 leave the count at
// 0, so they never reach the limit.
TEST(ReadSettingsTest, LongLinesAreReadNotStored) {
  ConversionSettings s;
  const std::string text = "1:5" + std::string(100000, 'x') +
                           "\n2:2\n4:6\nX:0\nS:" + std::string(100000, ' ') +
                           "0x1000\nE:" + std::string(100000, '0') + "1fff" +
                           std::string(5000, ' ') + "\nL:" + std::string(70000, '0') + "30000" +
                           std::string(70000, ' ') + "\nm:" + std::string(70000, ' ') + "7\n";
  ASSERT_TRUE(test::read_settings_text(text, &s).ok());
  EXPECT_EQ(5, s.type_code_1);
  EXPECT_EQ(0x1000u, s.window_start);
  EXPECT_EQ(0x1FFFu, s.window_end);
  EXPECT_EQ(30000u, s.line_limit);
  EXPECT_EQ(7u, s.max_elements);
}

// Settings files read through buffers of every small size give the same
// settings and the same message as read at once: lines and values cut at
// every place.
TEST(ReadSettingsTest, EveryBufferSize) {
  // The fixed seed builds the same texts on each run, so a failure can be repeated.
  std::mt19937 random(23);
  const char* const keys[] = {"1:", "2:", "4:", "X:", "s:", "E:"};
  const char* const options[] = {"L:", "m:", "F:", "d:", "I:"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Six required lines and as many option lines as there are option keys.
    for (int line = 0; line < 11; ++line) {
      // Option lines in any order, some keys twice.
      const char* key = line < 6 ? keys[line] : options[random() % 5];
      // One line in twenty gets a key that nothing accepts. Among the first six that is a format
      // error; later it ends the reading quietly, so both ways of stopping are compared.
      text += random() % 20 == 0 ? "Q:" : key;
      // Spaces are skipped before a number, but on a type code line the first one is the code
      // itself.
      text += std::string(random() % 3, ' ');
      // The letters are compared as spelled in options, so changing the case of a key there needs
      // the same change here.
      if (line < 4 || key[0] == 'F' || key[0] == 'd' || key[0] == 'I') {
        text += std::string(random() % 4, "0123A-:"[random() % 7]);
      } else {
        // Values go up to 69999, so some M: counts exceed 65535 and are refused. On the window
        // lines the same digits are read as hexadecimal.
        text += std::to_string(random() % 70000);
      }
      text += std::string(random() % 4, 'z');
      text += random() % 2 ? "\r\n" : "\n";
    }
    // Cuts the text at any place, even inside a key or between a carriage return and its line
    // feed. The + 1 lets a text also stay whole.
    text.resize(random() % (text.size() + 1));
    ConversionSettings whole;
    const Status whole_status =
        test::read_settings_text(text, &whole, LineReader::kDefaultBufferSize);
    // Each text is parsed 23 * 3 = 69 more times. A difference would mean that the column, the
    // digits or the partial number was lost where one part of a line ends and the next begins.
    for (size_t buffer = 2; buffer <= 24; ++buffer) {
      for (size_t chunk : {size_t{1}, size_t{5}, SIZE_MAX}) {
        ConversionSettings got;
        const Status status = test::read_settings_text(text, &got, buffer, chunk);
        ASSERT_EQ(whole_status.code(), status.code()) << text;
        ASSERT_EQ(whole_status.line(), status.line()) << text;
        // The fields are compared for refused texts as well, because whatever was stored before
        // the error must not depend on the buffer either.
        ASSERT_EQ(whole.type_code_1, got.type_code_1) << text;
        ASSERT_EQ(whole.type_code_2, got.type_code_2) << text;
        ASSERT_EQ(whole.type_code_4, got.type_code_4) << text;
        ASSERT_EQ(whole.type_code_other, got.type_code_other) << text;
        ASSERT_EQ(whole.window_start, got.window_start) << text;
        ASSERT_EQ(whole.window_end, got.window_end) << text;
        ASSERT_EQ(whole.line_limit, got.line_limit) << text;
        ASSERT_EQ(whole.list_members, got.list_members) << text;
        ASSERT_EQ(whole.max_elements, got.max_elements) << text;
        for (const auto field : {&ConversionSettings::float_4, &ConversionSettings::float_8,
                                 &ConversionSettings::signed_1, &ConversionSettings::signed_2,
                                 &ConversionSettings::signed_4}) {
          ASSERT_EQ((whole.*field).set, (got.*field).set) << text;
          ASSERT_EQ((whole.*field).code, (got.*field).code) << text;
        }
      }
    }
  }
}

TEST(ReadSettingsTest, ReadErrorBeforeTheLinesThatCount) {
  struct Row {
    std::string text;
    int good_reads;
    Status::Code code;
  } rows[] = {
      {kSixLines, 0, Status::kReadSettings},
      {kSixLines, 3, Status::kReadSettings},  // in line 2, read 8 bytes at a time
      {std::string(kSixLines) + "L:5\nM:2\n", 4, Status::kReadSettings},
      {"1:0\n2;2\n" + std::string(100, 'x'), 1, Status::kSettingsFormat},  // the bad line first
      {std::string(kSixLines) + "Q:5\n" + std::string(100, 'x'), 5, Status::kOk},
  };
  for (const Row& row : rows) {
    test::FailingSource source(row.text, row.good_reads, 8);
    LineReader reader;
    ConversionSettings s;
    EXPECT_EQ(row.code, read_settings(&source, &reader, &s).code())
        << "text \"" << row.text << "\", " << row.good_reads << " good reads";
  }
}

}  // namespace
}  // namespace varloom
